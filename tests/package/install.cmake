# SPDX-License-Identifier: MIT
# For the package scripts (run.cmake, tests/windows/package.cmake), run
# with -P: igrp_install_into_scratch(FILE...) empties WORK_DIR, installs
# the build tree BUILD_DIR into WORK_DIR/prefix, and fails unless each
# FILE (a path under the prefix) is there.
function(igrp_install_into_scratch)
  file(REMOVE_RECURSE ${WORK_DIR})
  execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK_DIR}/prefix
                  RESULT_VARIABLE rc OUTPUT_QUIET)
  if(rc)
    message(FATAL_ERROR "install failed: ${rc}")
  endif()
  foreach(f ${ARGN})
    if(NOT EXISTS ${WORK_DIR}/prefix/${f})
      message(FATAL_ERROR "not installed: ${f}")
    endif()
  endforeach()
endfunction()
