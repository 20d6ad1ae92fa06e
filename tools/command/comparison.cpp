// SPDX-License-Identifier: MIT
// comparison.cpp - an object's summary block, and the thread that copies
// and compares a large model's objects.
#include "comparison.hpp"

#include "model_diff.hpp"
#include "term.hpp"

#include <deque>

namespace igrp::command {

namespace {

constexpr std::size_t summary_piece = std::size_t(1) << 20;

// The summary's lines as the terminal shows them: names made safe to
// print (term::attribute_name), each line in its kind's colour when color
// is true.
// A symbol shows bare when it can, else as it is written in a file, its
// text escaped as a name's.
std::string symbol_value(std::string_view symbol)
{
    return term::shows_bare(symbol) ? std::string(symbol) : "{\"symbol\": " + term::quote(symbol) + "}";
}

model_diff::Presentation presentation(bool color)
{
    model_diff::Presentation how;
    how.attribute_name = term::attribute_name;
    // Values escaped as names are: C0 and C1 controls, bidirectional
    // controls, line separators, invalid UTF-8 as \xHH.
    how.text_value = term::quote;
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

void Comparison::object(const velk::Host &host, velk::ObjectId id, const velk::Row &before)
{
    const velk::Row &after = host.attributes(id);
    std::size_t lines = 0;
    if (summary) {
        // A new piece past a megabyte, between two objects' blocks.
        if (summary->empty() || summary->back().size() >= summary_piece)
            summary->emplace_back().reserve(summary_piece + summary_piece / 4);
        std::string &text = summary->back();
        // Names show as term::name and term::attribute_name make them
        // safe to print.
        text += term::name(host.name(id));
        text += " (";
        text += term::name(host.model(id));
        text += ')';
        text += from;
        text += ":\n";
        const std::size_t heading = text.size();
        lines = model_diff::append_lines(text, before, after, presentation(color));
        if (lines) {
            ++changed_objects;
        } else {
            text.resize(heading - 2);
            text += ": no change\n";
        }
    }
    if (paths) {
        std::vector<std::string> changed_paths;
        model_diff::Presentation plain;
        plain.paths = &changed_paths;
        std::string unused;
        const std::size_t n = model_diff::append_lines(unused, before, after, plain);
        lines = lines ? lines : n;
        if (n)
            paths->emplace_back(host.name(id), std::move(changed_paths));
    }
    // An object with lines changed; one without may still differ (in
    // the order of its attributes, say).
    changed = changed || lines || before != after;
}

void BackgroundComparison::run(const velk::Host &host, const std::vector<velk::ObjectId> &targets,
                           Comparison &comparison)
{
    const std::size_t n = targets.size();
    std::deque<velk::Row> copies;  // of the targets compared .. copied
    std::size_t compared = 0, copied = 0;
    try {
        while (compared < n) {
            std::size_t converted;
            {
                std::unique_lock<std::mutex> hold(lock_);
                // Room to copy ahead, a few more converted, or the end.
                const auto work = [&] {
                    return stop_ || (copied < n && copied < converted_ + ahead) ||
                           compared + batch <= converted_ || (all_converted_ && compared < converted_);
                };
                if (!work()) {
                    wanted_ = compared + batch;
                    thread_waits_ = true;
                    thread_side_.wait(hold, work);
                    thread_waits_ = false;
                }
                if (stop_)
                    return;
                converted = converted_;
            }
            // Copies first: the converting thread may wait for one.
            while (copied < n && copied < converted + ahead) {
                copies.push_back(host.attributes(targets[copied]));
                bool wake;
                {
                    const std::lock_guard<std::mutex> hold(lock_);
                    copied_ = ++copied;
                    wake = converter_waits_;
                }
                if (wake)
                    converter_side_.notify_one();
            }
            for (; compared < converted; ++compared) {
                comparison.object(host, targets[compared], copies.front());
                copies.pop_front();  // freed on this thread, where it was made
            }
        }
    } catch (...) {
        const std::lock_guard<std::mutex> hold(lock_);
        error_ = std::current_exception();
        failed_ = true;
    }
    converter_side_.notify_all();
}

}  // namespace igrp::command
