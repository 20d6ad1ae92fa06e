# SPDX-License-Identifier: MIT
# Installs the build into a scratch prefix, builds the MSVC-style host
# project msvc/ against it (clang for x86_64-pc-windows-msvc, lld-link, the
# CMake package's MSVC import libraries), checks that the link named the
# .lib files, and runs the program beside the installed DLLs.
#   cmake -DBUILD_DIR=... -DSOURCE_DIR=tests/windows/msvc -DWORK_DIR=...
#         -DMSVCRT_LIB=... [-DRUN=wine-run] -P msvc_link.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../package/install.cmake)
igrp_install_into_scratch(lib/igrp_network_attr_conv.lib lib/velkobj.lib)
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/build -G Ninja
                        -DCMAKE_TOOLCHAIN_FILE=${SOURCE_DIR}/toolchain.cmake
                        -DCMAKE_BUILD_TYPE=Release
                        -DCMAKE_PREFIX_PATH=${WORK_DIR}/prefix
                        -DMSVCRT_LIB=${MSVCRT_LIB}
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(rc)
  message(FATAL_ERROR "configuring the MSVC-style host project failed: ${rc}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK_DIR}/build -v
                OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "building the MSVC-style host project failed: ${rc}\n${out}")
endif()
# The link line names the MSVC import libraries, not MinGW's.
foreach(lib igrp_network_attr_conv velkobj)
  if(NOT out MATCHES "prefix/lib/${lib}\\.lib" OR out MATCHES "lib${lib}\\.dll\\.a")
    message(FATAL_ERROR "the link did not take ${lib}.lib:\n${out}")
  endif()
endforeach()
file(GLOB dlls ${WORK_DIR}/prefix/bin/*.dll)
file(COPY ${dlls} DESTINATION ${WORK_DIR}/build)
execute_process(COMMAND ${RUN} ${WORK_DIR}/build/msvc_host.exe
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(rc OR NOT out STREQUAL "igrp_parameters_11_5_to_12_0_convert returned 1\n")
  message(FATAL_ERROR "the MSVC-style host failed (${rc}): ${out}")
endif()
message(STATUS "the MSVC-style host linked the .lib import libraries and ran: ${out}")
