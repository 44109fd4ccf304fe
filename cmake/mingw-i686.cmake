# Cross build for i686 Windows (32-bit: i686, 64-bit: x86_64).
set(VELMONTH_MINGW_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)
