# SPDX-License-Identifier: MIT
# What both MinGW-w64 cross builds share, once _mingw names the target
# triplet: the posix-threading compilers and the binutils of that target;
# headers, libraries and packages of the target only (the MinGW-w64 root,
# and whatever -DCMAKE_FIND_ROOT_PATH names, such as an installed copy of
# this project); programs of the build machine.
set(CMAKE_C_COMPILER ${_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${_mingw}-windres)
set(CMAKE_OBJDUMP ${_mingw}-objdump)
set(CMAKE_DLLTOOL ${_mingw}-dlltool)
set(CMAKE_OBJCOPY ${_mingw}-objcopy)

list(APPEND CMAKE_FIND_ROOT_PATH /usr/${_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
