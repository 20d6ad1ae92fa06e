// SPDX-License-Identifier: MIT
// summary.cpp - the heading and the last lines of a file's summary.
#include "summary.hpp"

namespace igrp::command {

std::string plural(std::size_t n, const char *one, const char *many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string block_heading(const std::string &file) { return "\n==> " + file + " <==\n"; }

namespace {

// The summary's last lines: the steps skipped, the total of the chain run
// (or that there was nothing to run), the layout's change.
std::string summary_total(const FileSteps &steps, const SummaryTotal &t)
{
    std::string s;
    for (const std::string &skip : steps.skipped)
        s += "skipped " + skip + "\n";
    if (steps.chain.steps.empty())
        s += t.after.empty() || t.after == t.before
                 ? "nothing to do: already at layout " + t.after + "\n"
                 : "nothing to convert; the file now records layout " + t.after + "\n";
    else
        s += "converted " + plural(t.objects, "object", "objects") + " with " + steps.chain.name + ": " +
             std::to_string(t.changed) + " changed, " + plural(t.warnings, "warning", "warnings") + "\n";
    // A named step on a file that records no layout says nothing more than
    // the step's name does.
    if (!steps.chain.steps.empty() && !t.after.empty() && t.after != t.before && (!t.before.empty() || t.named_layout))
        s += "layout " + (t.before.empty() ? std::string("(not recorded)") : t.before) + " -> " + t.after + "\n";
    return s;
}

}  // namespace

void Summary::begin(const std::string &file, bool batch)
{
    if (batch)
        pieces_.push_back(block_heading(file));
}

std::string &Summary::text()
{
    // A new piece past a megabyte, between two objects' blocks, while the
    // summary is held: a summary of tens of megabytes grows a piece at a
    // time, never copied whole to grow.  Printed ahead, the one piece
    // there is is reused.
    if (pieces_.empty() || (!streaming_ && pieces_.back().size() >= hold)) {
        held_before_last_ = held();
        pieces_.emplace_back().reserve(hold + hold / 4);
    }
    return pieces_.back();
}

void Summary::block_done()
{
    if (!ahead_ || dropped_ || held() < offer_at_)
        return;
    if (!ahead_->write(pieces_, separated_)) {
        offer_at_ = held() + hold;  // not this file's turn yet: held, and offered again a megabyte on
        return;
    }
    streaming_ = true;
    offer_at_ = hold;
    // The last piece's buffer is kept for the blocks to come.
    std::string last = std::move(pieces_.back());
    last.clear();
    pieces_.clear();
    pieces_.push_back(std::move(last));
    held_before_last_ = 0;
}

void Summary::drop()
{
    dropped_ = true;
    pieces_.clear();
    pieces_.shrink_to_fit();
    held_before_last_ = 0;
}

void Summary::end(const FileSteps &steps, const SummaryTotal &t)
{
    if (dropped_)
        return;
    if (!pieces_.empty() && pieces_.back().empty())
        pieces_.pop_back();  // the buffer of a summary printed ahead
    pieces_.push_back(summary_total(steps, t));
}

}  // namespace igrp::command
