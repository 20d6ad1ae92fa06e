/* SPDX-License-Identifier: MIT */
/*
 * igrp_api.h - marks the library's exported entry points; everything else
 * in it has hidden visibility.
 *
 * On Windows the mark exports the entry points from
 * igrp_network_attr_conv.dll while the library itself is built (its build
 * defines IGRP_BUILDING_LIBRARY) and imports them for a program that links
 * the DLL's import library.  A host that loads the DLL with LoadLibraryA
 * and finds the entry points with GetProcAddress uses only the types.
 */
#ifndef IGRP_API_H
#define IGRP_API_H

#ifndef IGRP_API
#if defined(_WIN32) && defined(IGRP_BUILDING_LIBRARY)
#define IGRP_API __declspec(dllexport)
#elif defined(_WIN32)
#define IGRP_API __declspec(dllimport)
#elif defined(__GNUC__)
#define IGRP_API __attribute__((visibility("default")))
#else
#define IGRP_API
#endif
#endif

#endif /* IGRP_API_H */
