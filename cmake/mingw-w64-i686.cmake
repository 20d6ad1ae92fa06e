# SPDX-License-Identifier: MIT
# Cross build for 32-bit Windows with MinGW-w64 (Debian's
# g++-mingw-w64-i686-posix): the same DLLs as the 64-bit build, for 32-bit
# hosts (the windows-i686 preset builds them, without the tests; the
# windows preset's windows.i686_dll checks their exports).  The entry
# points and host functions use the C calling convention (__cdecl), so
# their exports carry no decoration.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(_mingw i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
