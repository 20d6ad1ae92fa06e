// SPDX-License-Identifier: MIT
// layouts.hpp - the attribute layouts a model file may record, in order,
// and the conversion step that brings a model from one to the next.
//
// This table is the one place that knows the layouts: the reader accepts
// only the layouts named here, --to and --from take them, and a named
// conversion's source and target layouts come from here.  A layout whose
// step is null changes nothing of IGRP: a model reaches it unchanged.
#ifndef IGRP_TOOLS_LAYOUTS_HPP
#define IGRP_TOOLS_LAYOUTS_HPP

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace igrp::layouts {

struct Layout {
    const char *name;  // as a file records it: "12.0"
    const char *step;  // the entry point that brings the layout before to this one, or null
};

extern const Layout table[4];
constexpr std::size_t count = sizeof table / sizeof table[0];

// The position of name in table; nullopt when it is no layout.
std::optional<std::size_t> find(std::string_view name);

// The position of the latest layout.
constexpr std::size_t latest = count - 1;

// The position of the layout that the step entry brings a model to;
// nullopt when entry is no layout step (ospf-tags).
std::optional<std::size_t> target_of(std::string_view entry);

// True when a step that changes IGRP lies after layout from, up to and
// including layout to: a model at from is then not at to as far as the
// conversions go.
bool steps_between(std::size_t from, std::size_t to);

// The layouts, "7.0, 8.0, 11.5, 12.0".
std::string names();

}  // namespace igrp::layouts

#endif  // IGRP_TOOLS_LAYOUTS_HPP
