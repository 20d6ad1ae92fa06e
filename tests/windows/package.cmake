# SPDX-License-Identifier: MIT
# What a Windows host integrator takes: installs the build into a scratch
# prefix, checks its layout (bin/ the DLLs, stripped of their debug
# information and COFF symbol tables, both kept beside them in
# NAME.dll.debug; lib/ their import libraries,
# MinGW's .dll.a and MSVC's .lib, and their .def files; include/ the
# headers), then builds the host project of tests/package
# against it with the same cross compiler and runs it under Wine, with the
# DLLs copied beside it as a host application ships them.
#   cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DWORK_DIR=... -DTOOLCHAIN=...
#         -DOBJDUMP=... [-DRUN=wine-run] -P package.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../package/install.cmake)
igrp_install_into_scratch(bin/igrp_network_attr_conv.dll bin/velkobj.dll bin/velkmsg.dll
                          lib/libigrp_network_attr_conv.dll.a lib/libvelkobj.dll.a lib/libvelkmsg.dll.a
                          lib/cmake/igrp_network_attr_conv/igrp_network_attr_conv-config.cmake
                          include/igrp_network_attr_conv/host_interface.h
                          include/igrp_network_attr_conv/igrp_network_attr_conv.h
                          include/igrp_network_attr_conv/ip_protocol.h
                          include/igrp_network_attr_conv/igrp_api.h)
foreach(dll igrp_network_attr_conv velkobj velkmsg)
  foreach(f lib/${dll}.def lib/${dll}.lib bin/${dll}.dll.debug)
    if(NOT EXISTS ${WORK_DIR}/prefix/${f})
      message(FATAL_ERROR "not installed: ${f}")
    endif()
  endforeach()
  # The DLL has no DWARF of its own and names its debug file; the debug
  # file has the DWARF.
  execute_process(COMMAND ${OBJDUMP} -h ${WORK_DIR}/prefix/bin/${dll}.dll OUTPUT_VARIABLE sections)
  execute_process(COMMAND ${OBJDUMP} -h ${WORK_DIR}/prefix/bin/${dll}.dll.debug OUTPUT_VARIABLE debug_sections)
  if(sections MATCHES "\\.debug_info" OR NOT sections MATCHES "\\.gnu_debuglink"
     OR NOT debug_sections MATCHES "\\.debug_info")
    message(FATAL_ERROR "${dll}.dll keeps its debug information or has no debug link:\n${sections}")
  endif()
  # Nor its COFF symbol table (the loader reads the export table).
  execute_process(COMMAND ${OBJDUMP} -t ${WORK_DIR}/prefix/bin/${dll}.dll OUTPUT_VARIABLE symbols)
  if(NOT symbols MATCHES "SYMBOL TABLE:\nno symbols")
    message(FATAL_ERROR "${dll}.dll keeps its COFF symbol table")
  endif()
  file(READ ${WORK_DIR}/prefix/lib/${dll}.def def)
  if(NOT def MATCHES "^EXPORTS\n")
    message(FATAL_ERROR "lib/${dll}.def is no export list: ${def}")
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
