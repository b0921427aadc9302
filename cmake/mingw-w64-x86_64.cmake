# 64-bit Windows (x64), for 64-bit host processes, which cannot load a 32-bit DLL.
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(KORVAN_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
