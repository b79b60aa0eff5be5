# Cross-builds the programs for 64-bit Windows with Debian's g++-mingw-w64-x86-64-posix:
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake && cmake --build build-win
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(mingw_prefix x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${mingw_prefix}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw_prefix}-g++-posix)
set(CMAKE_RC_COMPILER ${mingw_prefix}-windres)

# Libraries and headers come from the cross tree only, programs from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${mingw_prefix})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every program of the tree links statically, so that an .exe runs without the compiler's
# runtime DLLs beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

# The tests run the programs through POSIX calls and need GoogleTest for the build machine;
# the Windows programs are checked by .ci/windows under wine instead.
set(BUILD_TESTING OFF CACHE BOOL "Build the unit and program tests")
