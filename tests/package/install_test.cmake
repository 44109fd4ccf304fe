# Installs the build into a fresh prefix, then builds a small outside project against it twice:
# with find_package(velMonthPicker) and with pkg-config; each must create and open a control.
# Also runs the installed velmonth-host, which finds the library beside its bin folder.
# With QT=ON it builds the example form under EXAMPLE_DIR against the installed Qt widget too.
#   cmake -DBUILD_DIR=... -DOUTSIDE_DIR=... -DWORK_DIR=... -DCXX=... -DSANITIZE=ON|OFF
#         [-DQT=ON -DDESIGNER=ON|OFF -DEXAMPLE_DIR=...] -P this
foreach(var BUILD_DIR OUTSIDE_DIR WORK_DIR CXX)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}\n${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
run("install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

file(GLOB_RECURSE library ${prefix}/libvelMonthPicker.so)
file(GLOB_RECURSE pc_file ${prefix}/velMonthPicker.pc)
foreach(f library pc_file)
  if(NOT ${f})
    message(FATAL_ERROR "the install has no ${f}")
  endif()
endforeach()
foreach(f include/velmonth/com.hpp include/velmonth/velmonth.hpp include/velmonth/headless.hpp
    bin/velmonth-host)
  if(NOT EXISTS ${prefix}/${f})
    message(FATAL_ERROR "the install has no ${f}")
  endif()
endforeach()
# Only the public headers are installed, and each of them stands on its own.
file(GLOB installed_headers LIST_DIRECTORIES false RELATIVE ${prefix}/include/velmonth
  ${prefix}/include/velmonth/*)
foreach(h ${installed_headers})
  file(WRITE ${WORK_DIR}/header_check.cpp "#include <velmonth/${h}>\n")
  run("the installed header ${h} on its own" ${CXX} -std=c++20 -fsyntax-only
    -I${prefix}/include ${WORK_DIR}/header_check.cpp)
endforeach()
get_filename_component(libdir ${library} DIRECTORY)
get_filename_component(pc_dir ${pc_file} DIRECTORY)

set(flags "")
if(SANITIZE)
  set(flags "-fsanitize=address,undefined")
endif()
set(expected "DroppedDown True 2500x2500\nDllCanUnloadNow 0\n")

# find_package, from a project whose compiler default is below C++20: the targets carry it.
run("configure the outside project" ${CMAKE_COMMAND} -S ${OUTSIDE_DIR} -B ${WORK_DIR}/build
  -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_CXX_STANDARD=17
  "-DCMAKE_CXX_FLAGS=${flags}")
run("build the outside project" ${CMAKE_COMMAND} --build ${WORK_DIR}/build)
run("run the outside project" ${WORK_DIR}/build/outside)
if(NOT run_output STREQUAL expected)
  message(FATAL_ERROR "the outside project printed:\n${run_output}")
endif()

# pkg-config
# The pkg-config file is tried, never passed over: the project installs pkg-config.
find_program(PKG_CONFIG pkg-config)
if(NOT PKG_CONFIG)
  message(FATAL_ERROR "pkg-config is not installed: scripts/install-deps installs it")
endif()
run("pkg-config" ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${pc_dir}
  ${PKG_CONFIG} --cflags --libs velMonthPicker)
string(STRIP "${run_output}" pc_flags)
separate_arguments(pc_flags UNIX_COMMAND "${pc_flags}")
separate_arguments(extra UNIX_COMMAND "${flags}")
# The compiler asked for C++17 first: the pkg-config flags carry C++20.
run("compile with pkg-config" ${CXX} -std=c++17 ${extra} ${OUTSIDE_DIR}/main.cpp ${pc_flags}
  -Wl,-rpath,${libdir} -o ${WORK_DIR}/outside-pc)
run("run the pkg-config build" ${WORK_DIR}/outside-pc)
if(NOT run_output STREQUAL expected)
  message(FATAL_ERROR "the pkg-config build printed:\n${run_output}")
endif()

# The installed host, with an empty registry, falls back to the installed library.
run("the installed host" ${CMAKE_COMMAND} -E env VELMONTH_REGISTRY=${WORK_DIR}/no-registry
  ${prefix}/bin/velmonth-host --typelib)
if(NOT run_output MATCHES "^library velmonthPicker ")
  message(FATAL_ERROR "the installed host printed:\n${run_output}")
endif()
# The Qt widget: its header, library and Designer plugin, and the example form built against
# the installed package alone (it sets no C++ standard of its own) and run once offscreen.
if(QT)
  foreach(f include/velmonth/qt/month_picker.hpp)
    if(NOT EXISTS ${prefix}/${f})
      message(FATAL_ERROR "the install has no ${f}")
    endif()
  endforeach()
  file(GLOB_RECURSE designer_plugin ${prefix}/libvelmonth_designer.so)
  if(DESIGNER AND NOT designer_plugin)
    message(FATAL_ERROR "the install has no Designer plugin")
  endif()
  run("configure the example" ${CMAKE_COMMAND} -S ${EXAMPLE_DIR} -B ${WORK_DIR}/example
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_CXX_COMPILER=${CXX} "-DCMAKE_CXX_FLAGS=${flags}")
  run("build the example" ${CMAKE_COMMAND} --build ${WORK_DIR}/example)
  run("run the example" ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
    ${WORK_DIR}/example/month_form --screenshot ${WORK_DIR}/example.png)
  if(NOT EXISTS ${WORK_DIR}/example.png)
    message(FATAL_ERROR "the example wrote no screenshot")
  endif()
endif()
message(STATUS "installed package works")
