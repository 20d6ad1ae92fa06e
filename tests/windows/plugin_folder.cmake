# SPDX-License-Identifier: MIT
# The plugin-folder case: plugin_host.exe in WORK/app/, the three DLLs in
# WORK/app/plugins/, run from WORK (neither folder the current one).  A
# plain LoadLibraryExA of the plugin's path fails with error 126 (the DLLs
# it imports are searched from the application's folder); with
# LOAD_WITH_ALTERED_SEARCH_PATH, and with AddDllDirectory and
# LOAD_LIBRARY_SEARCH_DEFAULT_DIRS, it loads, runs, and is unloaded before
# the program ends (which must end cleanly: nothing left of the DLLs is
# called once they are gone).
#   cmake -DHOST=plugin_host.exe -DDLLS=a.dll;b.dll -DWORK_DIR=... [-DRUN=wine-run]
#         -P plugin_folder.cmake
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/app/plugins)
file(COPY ${HOST} DESTINATION ${WORK_DIR}/app)
file(COPY ${DLLS} DESTINATION ${WORK_DIR}/app/plugins)
get_filename_component(_host ${HOST} NAME)
foreach(_case "plain|1|plain: not loaded: error 126"
              "altered|0|altered: loaded, converted, unloaded"
              "dll-directory|0|dll-directory: loaded, converted, unloaded")
  string(REPLACE "|" ";" _case "${_case}")
  list(GET _case 0 _mode)
  list(GET _case 1 _status)
  list(GET _case 2 _said)
  execute_process(COMMAND ${RUN} ${WORK_DIR}/app/${_host} ${_mode}
                  WORKING_DIRECTORY ${WORK_DIR}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  string(REPLACE "\r" "" out "${out}")
  if(NOT rc STREQUAL _status OR NOT out STREQUAL _said)
    message(FATAL_ERROR "plugin_host ${_mode}: status ${rc} (expected ${_status}), "
                        "said \"${out}\" (expected \"${_said}\") ${err}")
  endif()
  message(STATUS "${out}")
endforeach()
