# Cross-compiling for Windows with Debian's mingw-w64. Included by the per-architecture
# toolchain files, which set KORVAN_MINGW_TRIPLE and CMAKE_SYSTEM_PROCESSOR.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_VERSION 6.1)

# The win32 threading flavour: the posix one links winpthreads, which takes a TLS slot that it
# never gives back (one lost on every unload of the DLL) and imports functions of Windows Vista.
# Nothing here needs std::thread or std::mutex.
set(CMAKE_C_COMPILER ${KORVAN_MINGW_TRIPLE}-gcc-win32)
set(CMAKE_CXX_COMPILER ${KORVAN_MINGW_TRIPLE}-g++-win32)
set(CMAKE_RC_COMPILER ${KORVAN_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${KORVAN_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
