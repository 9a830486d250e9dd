# Cross build of the Windows module (XActorRadiusCheck.dll) and its tests with Debian's MinGW-w64
# compiler; the test programs run under wine.
#
# The -posix compilers use the POSIX thread model, which std::thread and std::mutex (and so GoogleTest)
# need; the default win32 one cannot build them.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(XARC_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${XARC_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${XARC_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${XARC_MINGW_TRIPLE}-windres)

# Look for libraries and headers in the MinGW tree only; programs come from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${XARC_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The GCC, C++ and thread runtimes are linked in, so the DLL and the test programs need nothing
# beside the system DLLs. (A missing runtime DLL makes wine fail without a message, exit code 53.)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")
# The static runtime libraries carry debug information of their own; a release DLL ships without it.
set(CMAKE_SHARED_LINKER_FLAGS_RELEASE_INIT "-s")

# Programs built here run under wine: CTest and GoogleTest's test discovery go through this.
# WINEDEBUG=-all silences wine's own diagnostics, and without winedbg an unhandled breakpoint ends
# the process with its exception code instead of starting wine's debugger. The wine prefix lives in
# the build folder (its first start takes a few seconds and some 700 MB) unless WINEPREFIX names one.
if(DEFINED ENV{WINEPREFIX} AND NOT "$ENV{WINEPREFIX}" STREQUAL "")
  set(XARC_WINEPREFIX "$ENV{WINEPREFIX}")
else()
  set(XARC_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix")
endif()
find_program(XARC_WINE NAMES wine wine64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR
  env "WINEPREFIX=${XARC_WINEPREFIX}" "WINEDEBUG=-all" "WINEDLLOVERRIDES=winedbg.exe=d" ${XARC_WINE})
