// SPDX-License-Identifier: MIT
// export.hpp - the mark of the host libraries' C functions, the only
// names they export besides the C++ API of velk/.  Not installed.
#ifndef VELK_SRC_EXPORT_HPP
#define VELK_SRC_EXPORT_HPP

#define VELK_EXPORT extern "C" __attribute__((visibility("default")))

#endif  // VELK_SRC_EXPORT_HPP
