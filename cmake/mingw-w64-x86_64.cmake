# SPDX-License-Identifier: MIT
# Cross build for 64-bit Windows with MinGW-w64 (Debian's
# g++-mingw-w64-x86-64-posix: the posix threading model, which std::thread
# in the tests needs; the host keeps its per-thread state in fiber-local
# storage on Windows, see host/src/per_thread.hpp).  The programs
# built run here under Wine: see tests/windows/wine-run.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${_mingw}-windres)
set(CMAKE_OBJDUMP ${_mingw}-objdump)
set(CMAKE_DLLTOOL ${_mingw}-dlltool)
set(CMAKE_OBJCOPY ${_mingw}-objcopy)

# Headers, libraries and packages of the target only (the MinGW-w64 root,
# and whatever -DCMAKE_FIND_ROOT_PATH names, such as an installed copy of
# this project); programs of the build machine.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
