# SPDX-License-Identifier: MIT
# The 32-bit DLLs (cmake/mingw-w64-i686.cmake), for 32-bit Windows hosts.
#   MODE=dll: builds the library and the in-memory host for i686 (no tests)
#     into WORK_DIR/build, installs them into WORK_DIR/prefix, and checks
#     each DLL: 32-bit, its COFF symbol table stripped, and the library's
#     export table exactly the entry points (EXPORTS), undecorated: a
#     __stdcall slip would show as _name@8.
#   MODE=run: under 32-bit Wine, where this machine has it (otherwise it
#     says "no 32-bit Wine here" and CTest counts it skipped), builds the
#     host project of tests/package against WORK_DIR/prefix and runs it
#     beside the DLLs.
#   cmake -DMODE=dll|run -DSOURCE_DIR=... -DWORK_DIR=... -DEXPORTS=a,b,...
#         [-DRUN=wine-run] -P i686.cmake
set(toolchain ${SOURCE_DIR}/cmake/mingw-w64-i686.cmake)
set(objdump i686-w64-mingw32-objdump)
function(run_step what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(rc)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}")
  endif()
endfunction()

if(MODE STREQUAL "dll")
  file(REMOVE_RECURSE ${WORK_DIR})
  run_step("configuring the i686 build" ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/build -G Ninja
           -DCMAKE_TOOLCHAIN_FILE=${toolchain} -DCMAKE_BUILD_TYPE=RelWithDebInfo
           -DCMAKE_COMPILE_WARNING_AS_ERROR=ON -DIGRP_BUILD_TESTS=OFF)
  run_step("the i686 build" ${CMAKE_COMMAND} --build ${WORK_DIR}/build)
  run_step("installing the i686 build" ${CMAKE_COMMAND} --install ${WORK_DIR}/build --prefix ${WORK_DIR}/prefix)
  foreach(dll igrp_network_attr_conv velkobj velkmsg)
    set(file ${WORK_DIR}/prefix/bin/${dll}.dll)
    foreach(f ${file} ${WORK_DIR}/prefix/lib/${dll}.lib ${WORK_DIR}/prefix/lib/${dll}.def)
      if(NOT EXISTS ${f})
        message(FATAL_ERROR "not installed: ${f}")
      endif()
    endforeach()
    execute_process(COMMAND ${objdump} -f -t ${file} OUTPUT_VARIABLE header)
    if(NOT header MATCHES "file format pei-i386")
      message(FATAL_ERROR "${dll}.dll is not a 32-bit DLL:\n${header}")
    endif()
    if(NOT header MATCHES "SYMBOL TABLE:\nno symbols")
      message(FATAL_ERROR "${dll}.dll keeps its COFF symbol table")
    endif()
  endforeach()
  execute_process(COMMAND ${objdump} -p ${WORK_DIR}/prefix/bin/igrp_network_attr_conv.dll OUTPUT_VARIABLE dump)
  string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n([^\n]+\n)+" table "${dump}")
  string(REGEX MATCHALL "\\[ *[0-9]+\\] [^\n]+" names "${table}")
  list(TRANSFORM names REPLACE "^.*] " "")
  list(SORT names)
  string(REPLACE "," ";" want "${EXPORTS}")
  list(SORT want)
  if(NOT names STREQUAL want)
    message(FATAL_ERROR "the 32-bit DLL exports [${names}], not [${want}]")
  endif()
  foreach(name ${names})
    if(NOT name MATCHES "^[a-z][a-z0-9_]*$")
      message(FATAL_ERROR "the 32-bit DLL's export ${name} is decorated")
    endif()
  endforeach()
  message(STATUS "i686 igrp_network_attr_conv.dll exports: ${names}")
elseif(MODE STREQUAL "run")
  # Can this Wine start a 32-bit program at all?
  file(MAKE_DIRECTORY ${WORK_DIR}/probe)
  file(WRITE ${WORK_DIR}/probe/probe.c "#include <stdio.h>\nint main(void) { puts(\"probe\"); return 0; }\n")
  run_step("building the 32-bit probe" i686-w64-mingw32-gcc-posix -static -o ${WORK_DIR}/probe/probe.exe
           ${WORK_DIR}/probe/probe.c)
  execute_process(COMMAND ${RUN} ${WORK_DIR}/probe/probe.exe TIMEOUT 120
                  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT out STREQUAL "probe\n")
    message(STATUS "no 32-bit Wine here (a 32-bit program does not start: ${rc}); not run")
    return()
  endif()
  run_step("configuring the 32-bit host project" ${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/package
           -B ${WORK_DIR}/host -G Ninja -DCMAKE_TOOLCHAIN_FILE=${toolchain}
           -DCMAKE_FIND_ROOT_PATH=${WORK_DIR}/prefix -DCMAKE_PREFIX_PATH=${WORK_DIR}/prefix)
  run_step("building the 32-bit host project" ${CMAKE_COMMAND} --build ${WORK_DIR}/host)
  file(GLOB dlls ${WORK_DIR}/prefix/bin/*.dll)
  file(COPY ${dlls} DESTINATION ${WORK_DIR}/host)
  run_step("the 32-bit host under Wine" ${RUN} ${WORK_DIR}/host/consumer.exe)
else()
  message(FATAL_ERROR "MODE is dll or run")
endif()
