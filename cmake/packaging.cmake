# SPDX-License-Identifier: MIT
# The Debian packages, made by CPack's DEB generator from the install rules'
# components (scripts/package configures, builds and runs it, then adds
# what CPack cannot write: see scripts/package):
#
#   component    package                          what
#   runtime      libigrp-network-attr-conv0       libigrp_network_attr_conv.so.0
#   host         igrp-velk                        the in-memory host's
#                                                 libvelkobj.so, libvelkmsg.so
#                                                 in /usr/lib/<triplet>/igrp-velk/
#   development  libigrp-network-attr-conv-dev    headers, .so link, CMake and
#                                                 pkg-config files, man page (3)
#   tool         igrp-convert                     the converter, its man pages
#                                                 (1, 5) and bash completion
# and a -dbgsym package of each one that holds binaries, with their debug
# information (found by build ID).
#
# Versions are the project's (a native package: no Debian revision); the
# dependencies on system libraries come from dpkg-shlibdeps, those between
# the packages are exact.  The runtime package depends on no host: the host
# application provides libvelkobj.so and libvelkmsg.so, which the library
# records as needed.  The in-memory host stands in for them for the
# converter and for tests, from a folder of its own that the loader does
# not search, so it neither shadows nor clashes with the real ones.
# packaging/changelog's first entry must name the project's version.
#
# lintian --pedantic reports nothing on them (tests/package/deb_test.sh
# fails on any tag), so they ship no overrides.

set(IGRP_PACKAGE_MAINTAINER "igrp_network_attr_conv developers <igrp-network-attr-conv@example.org>"
    CACHE STRING "Maintainer field of the Debian packages")

# The changelog is the record of releases; it must have one for this version.
file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/changelog _igrp_changelog_top LIMIT_COUNT 1)
if(NOT _igrp_changelog_top MATCHES "^igrp-network-attr-conv \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog starts with \"${_igrp_changelog_top}\"; "
                      "add an entry for version ${PROJECT_VERSION} at its top")
endif()
find_program(IGRP_GZIP gzip REQUIRED)
execute_process(COMMAND ${IGRP_GZIP} -9 -n -c ${PROJECT_SOURCE_DIR}/packaging/changelog
                OUTPUT_FILE ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
                RESULT_VARIABLE _igrp_rc)
if(_igrp_rc)
  message(FATAL_ERROR "gzip of packaging/changelog failed: ${_igrp_rc}")
endif()

set(_igrp_packages
  runtime     libigrp-network-attr-conv${PROJECT_VERSION_MAJOR}
  host        igrp-velk
  development libigrp-network-attr-conv-dev
  tool        igrp-convert)
while(_igrp_packages)
  list(POP_FRONT _igrp_packages _component _package)
  string(TOUPPER ${_component} _COMPONENT)
  set(CPACK_DEBIAN_${_COMPONENT}_PACKAGE_NAME ${_package})
  set(IGRP_PACKAGE_${_COMPONENT} ${_package})
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${_package}
          PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
          COMPONENT ${_component})
endwhile()

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime host development tool)
set(CPACK_PACKAGE_NAME igrp-network-attr-conv)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${IGRP_PACKAGE_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
# CPack strips the binaries itself, keeping their debug information in a
# -dbgsym package each (objcopy --only-keep-debug, a debug link, the file
# under /usr/lib/debug/.build-id/).
set(CPACK_STRIP_FILES OFF)
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE igrp-network-attr-conv)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# dpkg-shlibdeps finds the in-memory host's libraries in the host package's
# staging tree (scripts/package runs cpack -B build/package/cpack); the
# package holding them is named by the exact dependencies below.  The
# conversion library's needed velkobj and velkmsg are the host
# application's: no package is named for them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
    ${CMAKE_CURRENT_BINARY_DIR}/cpack/_CPack_Packages/Linux/DEB/igrp-network-attr-conv-${PROJECT_VERSION}-Linux/host${CMAKE_INSTALL_PREFIX}/${IGRP_HOST_LIBDIR})

set(_igrp_exact "(= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "${IGRP_PACKAGE_RUNTIME} ${_igrp_exact}")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SHLIBDEPS OFF)
# The tool loads the library with dlopen, so no ELF dependency names it.
set(CPACK_DEBIAN_TOOL_PACKAGE_DEPENDS
    "${IGRP_PACKAGE_RUNTIME} ${_igrp_exact}, ${IGRP_PACKAGE_HOST} ${_igrp_exact}")
set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION net)
set(CPACK_DEBIAN_TOOL_PACKAGE_RECOMMENDS bash-completion)
# ldconfig runs through dpkg's trigger, once per dpkg run, for the runtime
# package (the only one with a library on the loader's search path);
# scripts/package removes the postinst and postrm that CPack writes to call
# it as well.  The runtime package also lists the library's exported names (the five entry points,
# each there since this version) for dpkg-shlibdeps of packages built
# against it.
set(_igrp_symbols "libigrp_network_attr_conv.so.${PROJECT_VERSION_MAJOR} ${IGRP_PACKAGE_RUNTIME} #MINVER#\n")
string(APPEND _igrp_symbols "* Build-Depends-Package: ${IGRP_PACKAGE_DEVELOPMENT}\n")
foreach(_name IN LISTS IGRP_EXPORTS)
  string(APPEND _igrp_symbols " ${_name}@Base ${PROJECT_VERSION}\n")
endforeach()
file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/packaging/symbols CONTENT "${_igrp_symbols}")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/packaging/triggers ${CMAKE_CURRENT_BINARY_DIR}/packaging/symbols)

# The first line of each is the package's synopsis, the rest its extended
# description; an empty summary keeps CPack from putting the project's
# description in front of them all.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
"IGRP router attribute layout conversions for a network-modelling host
The shared library that a network-modelling host application loads to bring
IGRP router objects from older attribute layouts to newer ones: 7.0 to 8.0
(the separate IGRP attributes into IGRP Parameters), 11.5 to 12.0 (route
maps to route policies) and the OSPF redistribution process tags.
.
A host loads libigrp_network_attr_conv.so.${PROJECT_VERSION_MAJOR} by file name and finds
the entry points by name; the library keeps no state and allocates nothing.")
set(CPACK_COMPONENT_HOST_DESCRIPTION
"in-memory stand-in network-modelling host for igrp_network_attr_conv
The libraries velkobj (objects, typed attributes, tables, rows and a ledger
of the ownership contract) and velkmsg (warnings), which implement the host
functions that the IGRP conversion library calls, over a model held in
memory. The converter igrp-convert and host tests use them.
.
They carry the names of a host application's own libraries, so they are
kept in a private folder, /usr/lib/<triplet>/igrp-velk/, that the loader
does not search; programs that use them name it in their run path.")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
"IGRP router attribute layout conversions - development files
The headers of the IGRP conversion library and of the host interface, the
in-memory host's C++ API, the link libigrp_network_attr_conv.so, a CMake
package (find_package(igrp_network_attr_conv)), pkg-config files
(igrp_network_attr_conv, igrp_velk) and the manual page
igrp_network_attr_conv(3): the entry points, the ownership rules and how a
host loads the library.")
set(CPACK_COMPONENT_TOOL_DESCRIPTION
"convert the IGRP router objects of a network model file
igrp-convert runs a conversion of the IGRP attribute library over a network
model file (JSON) as the host application does, and shows what changed (in
colour on a terminal), the warnings the host received and any breach of the
calling contract, or writes the converted model.")

include(CPack)
