# SPDX-License-Identifier: MIT
# igrp_windows_dll(TARGET COMPONENT): what a Windows host integrator needs of
# one of the project's DLLs, beside the MinGW import library (lib*.dll.a):
#   - NAME.def, the DLL's export list as the linker writes it;
#   - NAME.lib, an import library in the form an MSVC-built host links
#     (made by dlltool from the .def);
#   - the DLL stripped of its DWARF debug information and its COFF symbol
#     table (the export table, which the loader reads, stays), both kept in
#     NAME.dll.debug beside it (objcopy --only-keep-debug), named in the
#     DLL's .gnu_debuglink section so that a debugger finds it.
# The .def and .lib are installed into lib/ with the import library, the
# .debug file into bin/ with the DLL.
find_program(IGRP_DLLTOOL NAMES ${CMAKE_DLLTOOL} REQUIRED)
find_program(IGRP_OBJCOPY NAMES ${CMAKE_OBJCOPY} REQUIRED)

function(igrp_windows_dll target component)
  get_target_property(_prefix ${target} PREFIX)
  if(NOT _prefix)
    set(_prefix "")
  endif()
  set(_name ${_prefix}${target})
  set(_dir ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
  set(_def ${_dir}/${_name}.def)
  target_link_options(${target} PRIVATE -Wl,--output-def,${_def})
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${IGRP_DLLTOOL} --input-def ${_name}.def --dllname ${_name}.dll
            --output-lib ${_name}.lib
    COMMAND ${IGRP_OBJCOPY} --only-keep-debug ${_name}.dll ${_name}.dll.debug
    COMMAND ${IGRP_OBJCOPY} --strip-all --add-gnu-debuglink=${_name}.dll.debug ${_name}.dll
    WORKING_DIRECTORY ${_dir}
    BYPRODUCTS ${_def} ${_dir}/${_name}.lib ${_dir}/${_name}.dll.debug
    COMMENT "${_name}.dll: .def, MSVC import library, debug information apart"
    VERBATIM)
  install(FILES ${_def} ${_dir}/${_name}.lib
          DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT ${component})
  install(FILES ${_dir}/${_name}.dll.debug
          DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${component})
endfunction()
