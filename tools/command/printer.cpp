// SPDX-License-Identifier: MIT
// printer.cpp - reports, progress and totals as a run prints them.
#include "printer.hpp"

#include "file_writer.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string_view>

namespace igrp::command {

namespace {

int rank(int status)
{
    switch (status) {
    case exit_ok: return 0;
    case exit_would_change: return 1;
    case exit_changed_meanwhile: return 2;
    case exit_usage: return 3;
    case exit_bad_input: return 4;
    default: return 5;
    }
}

}  // namespace

int worse(int a, int b) { return rank(b) > rank(a) ? b : a; }

int Printer::print(const Report &r)
{
    int status = r.status;
    std::string failed;
    if (!r.out.empty() && stdout_ok_) {
        try {
            for (std::size_t k = 0; k < r.out.size(); ++k) {
                const bool first_block = k == 0 && r.separated && blocks_ == 0;
                files::write_stdout(std::string_view(r.out[k]).substr(first_block ? 1 : 0));
            }
        } catch (const files::Error &e) {
            stdout_ok_ = false;  // said once
            failed = error_lines(e.message);
            status = worse(status, exit_usage);
        }
        ++blocks_;
    } else if (!r.out.empty()) {
        status = worse(status, exit_usage);
    }
    if (!failed.empty() || !r.err.empty()) {
        std::fputs(failed.c_str(), stderr);
        std::fputs(r.err.c_str(), stderr);
        std::fflush(stderr);
    }
    return status;
}

void Progress::draw(std::size_t done, std::size_t total, std::size_t objects, std::size_t failed, double seconds)
{
    if (!on_ || total < 2)
        return;
    const auto now = std::chrono::steady_clock::now();
    if (shown_ && now - last_ < std::chrono::milliseconds(100))
        return;
    last_ = now;
    char line[160];
    std::snprintf(line, sizeof line, "\r\033[K%zu/%zu files, %zu objects, %zu failed, %.1f s", done, total,
                  objects, failed, seconds);
    (void)!write(2, line, std::strlen(line));
    shown_ = true;
}

void Progress::clear()
{
    if (shown_)
        (void)!write(2, "\r\033[K", 4);
    shown_ = false;
}

void Totals::add(const Report &r)
{
    ++files;
    if (r.converted) {
        ++converted;
        changed += r.changed;
        objects += r.objects;
        warnings += r.warnings;
    } else {
        ++failed;
    }
}

std::string total_line(const Totals &t, bool check, double seconds)
{
    char time[32];
    std::snprintf(time, sizeof time, "%.2f s", seconds);
    return plural(t.files, "file", "files") + ": " + std::to_string(t.converted) + " converted (" +
           std::to_string(t.changed) + (check ? " would change, " : " changed, ") +
           std::to_string(t.converted - t.changed) + " unchanged), " + std::to_string(t.failed) + " failed; " +
           plural(t.objects, "object", "objects") + ", " + plural(t.warnings, "warning", "warnings") + "; " +
           time + "\n";
}

}  // namespace igrp::command
