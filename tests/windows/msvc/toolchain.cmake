# SPDX-License-Identifier: MIT
# An MSVC-style build on Linux (Debian's clang and lld): objects of the
# x86_64-pc-windows-msvc target, linked by lld-link.  Debian has no MSVC C
# runtime, so the compiler is not test-linked (its programs link no CRT).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(CMAKE_C_COMPILER clang)
set(CMAKE_C_COMPILER_TARGET x86_64-pc-windows-msvc)
set(CMAKE_LINKER lld-link)
set(CMAKE_C_COMPILER_WORKS TRUE)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
# Nor the SDK's default libraries (kernel32.lib and the rest, none here).
set(CMAKE_C_STANDARD_LIBRARIES "" CACHE STRING "Libraries linked into every program")
