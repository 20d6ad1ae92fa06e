# SPDX-License-Identifier: MIT
# Installs the build tree into a scratch prefix, then configures, builds and
# runs the consumer project against it, from its build tree and installed,
# with no LD_LIBRARY_PATH.
#   cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DWORK_DIR=... -P run.cmake
# (With -DPREFIX=DIR it builds against DIR, such as /usr, and installs
# nothing of the build tree.)
include(${CMAKE_CURRENT_LIST_DIR}/install.cmake)
if(PREFIX)
  file(REMOVE_RECURSE ${WORK_DIR})
else()
  igrp_install_into_scratch(include/igrp_network_attr_conv/host_interface.h
                            include/igrp_network_attr_conv/igrp_network_attr_conv.h
                            include/igrp_network_attr_conv/ip_protocol.h
                            include/igrp_network_attr_conv/igrp_api.h)
  set(PREFIX ${WORK_DIR}/prefix)
endif()
function(step what)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH ${ARGN} RESULT_VARIABLE rc)
  if(rc)
    message(FATAL_ERROR "${what} failed: ${rc}")
  endif()
endfunction()
step("configuring the consumer" ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/build -G Ninja
     -DCMAKE_PREFIX_PATH=${PREFIX} -DCMAKE_INSTALL_PREFIX=${WORK_DIR}/consumer)
step("building the consumer" ${CMAKE_COMMAND} --build ${WORK_DIR}/build)
step("the consumer in its build tree" ${WORK_DIR}/build/consumer)
step("installing the consumer" ${CMAKE_COMMAND} --install ${WORK_DIR}/build)
step("the installed consumer" ${WORK_DIR}/consumer/bin/consumer)
