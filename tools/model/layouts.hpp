// SPDX-License-Identifier: MIT
// layouts.hpp - the attribute layouts a model file may record, in order.
//
// This table is the one place that knows the layouts: the reader accepts
// only the layouts named here, --to and --from take them, and each layout
// step of the conversions' table names the layout it brings a model to.
#ifndef IGRP_TOOLS_LAYOUTS_HPP
#define IGRP_TOOLS_LAYOUTS_HPP

#include <cstddef>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

namespace igrp::layouts {

struct Layout {
    const char *name;  // as a file records it: "12.0"
};

// The layouts, oldest first.  The conversion that brings a model to each
// one from the one before names it (conversion::table); a layout that no
// conversion names changes nothing of IGRP: a model reaches it unchanged.
inline constexpr Layout table[] = {
    {"7.0"},
    {"8.0"},
    {"11.5"},  // the layouts from 8.0 to 11.5 change nothing of IGRP
    {"12.0"},
};
constexpr std::size_t count = std::size(table);

// The position of name in table; nullopt when it is no layout.
constexpr std::optional<std::size_t> find(std::string_view name)
{
    for (std::size_t i = 0; i < count; ++i)
        if (name == table[i].name)
            return i;
    return std::nullopt;
}

// The position of the latest layout.
constexpr std::size_t latest = count - 1;

// The layouts, "7.0, 8.0, 11.5, 12.0".
std::string names();

}  // namespace igrp::layouts

#endif  // IGRP_TOOLS_LAYOUTS_HPP
