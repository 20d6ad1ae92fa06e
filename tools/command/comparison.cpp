// SPDX-License-Identifier: MIT
// comparison.cpp - an object's summary block.
#include "comparison.hpp"

#include "model_diff.hpp"
#include "report.hpp"
#include "summary.hpp"
#include "term.hpp"


namespace igrp::command {

namespace {

constexpr std::size_t summary_piece = std::size_t(1) << 20;

// The summary's lines as the terminal shows them: names made safe to
// print (term::attribute_name), each line in its kind's colour when color
// is true.
// A symbol shows bare when it can, else as it is written in a file, its
// text escaped as a name's.
void symbol_value(std::string &out, std::string_view symbol)
{
    if (term::shows_bare(symbol)) {
        out += symbol;
        return;
    }
    out += "{\"symbol\": ";
    term::append_quote(out, symbol);
    out += '}';
}

model_diff::Presentation presentation(bool color)
{
    model_diff::Presentation how;
    how.attribute_name = term::append_attribute_name;
    // Values escaped as names are: C0 and C1 controls, bidirectional
    // controls, line separators, invalid UTF-8 as \xHH.
    how.text_value = term::append_quote;
    how.symbol_value = symbol_value;
    if (color) {
        how.added = term::sgr(term::Style::added);
        how.changed = term::sgr(term::Style::changed);
        how.removed = term::sgr(term::Style::removed);
        how.end = term::sgr_reset;
    }
    return how;
}

}  // namespace

void Comparison::object(const velk::Host &host, velk::ObjectId id)
{
    const velk::Row &after = host.attributes(id);
    const std::vector<velk::JournalEntry> &journal = host.journal();
    bool differs = false;
    if (summary) {
        std::string &text = summary->text();
        // Names show as term::name and term::attribute_name make them
        // safe to print.
        term::append_name(text, host.name(id));
        text += " (";
        term::append_name(text, host.model(id));
        text += ')';
        text += from;
        text += ":\n";
        const std::size_t heading = text.size();
        const model_diff::Written w =
            model_diff::append_written_lines(&text, journal, id, after, presentation(color), scratch_);
        differs = w.differs;
        if (w.changes) {
            ++changed_objects;
        } else {
            text.resize(heading - 2);
            text += ": no change\n";
        }
        summary->block_done();
    }
    if (paths) {
        std::vector<std::string> &changed_paths = changed_paths_;
        changed_paths.clear();
        // The paths as they are spelled, with no terminal's escapes or
        // colour.
        model_diff::Presentation as_spelled;
        as_spelled.paths = &changed_paths;
        std::string unused;
        const model_diff::Written w =
            model_diff::append_written_lines(&unused, journal, id, after, as_spelled, scratch_);
        differs = w.differs;
        if (w.changes) {
            const bool first = paths->empty();
            if (first || paths->back().size() >= summary_piece)
                paths->emplace_back().reserve(summary_piece + summary_piece / 4);
            std::string &text = paths->back();
            text += first ? "{\"object\": " : ", {\"object\": ";
            append_report_string(text, host.name(id));
            text += ", \"paths\": [";
            for (std::size_t k = 0; k < changed_paths.size(); ++k) {
                if (k)
                    text += ", ";
                append_report_string(text, changed_paths[k]);
            }
            text += "]}";
        }
    }
    if (!summary && !paths)
        differs = model_diff::append_written_lines(nullptr, journal, id, after, {}, scratch_).differs;
    // An object with lines differs; one without may still differ (in the
    // order of its attributes, say).
    changed = changed || differs;
}

}  // namespace igrp::command
