# Cross build for x86_64 Windows (32-bit: i686, 64-bit: x86_64).
set(VELMONTH_MINGW_PROCESSOR x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)
