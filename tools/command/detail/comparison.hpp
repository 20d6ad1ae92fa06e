// SPDX-License-Identifier: MIT
// comparison.hpp - what a conversion changed in each object, and the
// summary's block of each: made from the host's journal of what the
// conversion wrote, on the converting thread.
#ifndef IGRP_TOOLS_COMPARISON_HPP
#define IGRP_TOOLS_COMPARISON_HPP

#include "model_diff.hpp"
#include "velk/host.hpp"

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace igrp::command {

class Summary;

// Whether the converted objects changed, and with summary the summary's
// block of each, appended to it as each object is compared (its heading,
// then a line for each attribute path the chain added, changed or
// removed, in colour when color is true; or "no change"), worked out from the host's journal, which records each write
// of the conversion with the value it replaced (a conversion writes only
// its target): nothing but the values written is held twice, nor the
// changes beside their lines.
struct Comparison {
    Summary *summary = nullptr;  // null: only whether any changed
    std::string from;            // " from SOURCE", or ""
    bool color = false;
    bool changed = false;
    std::size_t changed_objects = 0;
    // When given: for --report=json, each changed object's name and the
    // paths that changed (as the host spells them, nothing escaped), as
    // the elements of the report's "changes" array, {"object": NAME,
    // "paths": [PATH, ...]}, ", " between two: appended as each object is
    // compared, a new piece past a megabyte, so that no path is held but
    // in the text printed.
    std::vector<std::string> *paths = nullptr;

    // Object id, converted, against what the host's journal recorded of
    // its conversion (its entries for other objects are passed over).
    void object(const velk::Host &host, velk::ObjectId id);

private:
    // Kept from one object to the next.
    model_diff::Scratch scratch_;
    std::vector<std::string> changed_paths_;
};

}  // namespace igrp::command

#endif  // IGRP_TOOLS_COMPARISON_HPP
