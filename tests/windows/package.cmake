# SPDX-License-Identifier: MIT
# What a Windows host integrator takes: installs the build into a scratch
# prefix, checks its layout (bin/ the DLLs, lib/ their import libraries,
# include/ the headers), then builds the host project of tests/package
# against it with the same cross compiler and runs it under Wine, with the
# DLLs copied beside it as a host application ships them.
#   cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DWORK_DIR=... -DTOOLCHAIN=...
#         [-DRUN=wine-run] -P package.cmake
file(REMOVE_RECURSE ${WORK_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK_DIR}/prefix
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(rc)
  message(FATAL_ERROR "install failed: ${rc}")
endif()
foreach(f bin/igrp_network_attr_conv.dll bin/velkobj.dll bin/velkmsg.dll
          lib/libigrp_network_attr_conv.dll.a lib/libvelkobj.dll.a lib/libvelkmsg.dll.a
          lib/cmake/igrp_network_attr_conv/igrp_network_attr_conv-config.cmake
          include/igrp_network_attr_conv/host_interface.h
          include/igrp_network_attr_conv/igrp_network_attr_conv.h
          include/igrp_network_attr_conv/ip_protocol.h
          include/igrp_network_attr_conv/igrp_api.h)
  if(NOT EXISTS ${WORK_DIR}/prefix/${f})
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()
file(GLOB stray ${WORK_DIR}/prefix/lib/*.dll)
if(stray)
  message(FATAL_ERROR "DLLs under lib/: ${stray}")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/build -G Ninja
                        -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN}
                        -DCMAKE_FIND_ROOT_PATH=${WORK_DIR}/prefix
                        -DCMAKE_PREFIX_PATH=${WORK_DIR}/prefix
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(rc)
  message(FATAL_ERROR "configuring the host project failed: ${rc}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK_DIR}/build RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "building the host project failed: ${rc}")
endif()
file(GLOB dlls ${WORK_DIR}/prefix/bin/*.dll)
file(COPY ${dlls} DESTINATION ${WORK_DIR}/build)
# RUN: the emulator (wine-run) of a cross build, empty on Windows itself.
execute_process(COMMAND ${RUN} ${WORK_DIR}/build/consumer.exe RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "the host project's program failed: ${rc}")
endif()
