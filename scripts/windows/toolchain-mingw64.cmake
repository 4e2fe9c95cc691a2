# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (the POSIX threads variant, which
# gives std::thread and std::async). Libraries are looked up in the project's prefix of
# cross-built libraries (NUVRA_WIN_PREFIX) and in MinGW's own tree, never in the host's.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_ASM_COMPILER x86_64-w64-mingw32-gcc-posix)

if(NOT DEFINED NUVRA_WIN_PREFIX AND DEFINED ENV{NUVRA_WIN_PREFIX})
    set(NUVRA_WIN_PREFIX "$ENV{NUVRA_WIN_PREFIX}")
endif()
set(CMAKE_FIND_ROOT_PATH ${NUVRA_WIN_PREFIX} /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Tests and tools built for Windows run under Wine on this machine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
