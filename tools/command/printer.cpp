// SPDX-License-Identifier: MIT
// printer.cpp - reports, progress and totals as a run prints them.
#include "printer.hpp"

#include "file_writer.hpp"
#include "summary.hpp"
#include "term.hpp"
#include "utf8.hpp"

#include <sys/ioctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace igrp::command {

int Printer::write_out(const std::vector<std::string> &pieces, bool separated, std::string &failed)
{
    return write_out(std::vector<std::string_view>(pieces.begin(), pieces.end()), separated, failed);
}

int Printer::write_out(const std::vector<std::string_view> &pieces, bool separated, std::string &failed)
{
    if (pieces.empty())
        return exit_ok;
    if (!stdout_ok_)
        return exit_usage;
    try {
        for (std::size_t k = 0; k < pieces.size(); ++k) {
            const bool first_block = k == 0 && separated && blocks_ == 0;
            files::write_stdout(pieces[k].substr(first_block ? 1 : 0));
        }
    } catch (const files::Error &e) {
        stdout_ok_ = false;  // said once
        failed = error_lines(batch_ ? e.message + "; the conversions go on, their summaries are not printed"
                                    : e.message);
        return exit_usage;
    }
    ++blocks_;  // only whether any was written counts
    return exit_ok;
}

void Printer::ahead(const std::vector<std::string> &pieces, bool separated)
{
    std::string failed;
    const int status = write_out(std::vector<std::string_view>(pieces.begin(), pieces.end()), separated, failed);
    ahead_status_ = worse(ahead_status_, status);
    ahead_failed_ += failed;
}

int Printer::print(const Report &r)
{
    std::string failed = std::move(ahead_failed_);
    std::string head, tail;
    const int status = worse(worse(r.status, ahead_status_),
                             json_ ? write_out(report_json_pieces(r, check_, head, tail), false, failed)
                                   : write_out(r.out, r.separated, failed));
    ahead_status_ = exit_ok;
    ahead_failed_.clear();
    if (!failed.empty() || !r.err.empty()) {
        std::fputs(failed.c_str(), stderr);
        std::fputs(r.err.c_str(), stderr);
        std::fflush(stderr);
    }
    return status;
}

// A text of the report as a JSON string: what the terminal would show
// escaped (controls, DEL, bidirectional controls, line separators) as a
// \uXXXX escape, which a JSON reader decodes to the same text, so that the
// report can be read on a terminal; bytes that are not UTF-8 as U+FFFD.
namespace {

// For each byte, whether a report string shows it as it is: printable
// ASCII but for '"' and '\'.
struct PlainInReport {
    bool bits[256] = {};
    constexpr PlainInReport()
    {
        for (int c = 0x20; c < 0x7f; ++c)
            bits[c] = c != '"' && c != '\\';
    }
};
constexpr PlainInReport plain_in_report;

}  // namespace

void append_report_string(std::string &out, std::string_view text)
{
    static const char hex[] = "0123456789abcdef";
    out += '"';
    for (std::size_t i = 0; i < text.size();) {
        // A run of printable ASCII that needs no escape, appended at once.
        std::size_t plain = i;
        while (plain < text.size() && plain_in_report.bits[static_cast<unsigned char>(text[plain])])
            ++plain;
        if (plain > i) {
            out.append(text, i, plain - i);
            i = plain;
            continue;
        }
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            (out += '\\') += static_cast<char>(c);
            ++i;
            continue;
        }
        const std::size_t n = igrp::text::utf8_length(text, i);
        const std::uint32_t code = n ? igrp::text::utf8_code(text, i, n) : 0xfffd;
        if (n && !term::unprintable(code)) {
            out.append(text.substr(i, n));
        } else if (!n) {
            out += "\xef\xbf\xbd";
        } else {
            out += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4)
                out += hex[(code >> shift) & 15];
        }
        i += n ? n : 1;
    }
    out += '"';
}

namespace {

// Whether text is valid UTF-8 throughout.
bool valid_utf8(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = igrp::text::utf8_length(text, i);
        if (!n)
            return false;
        i += n;
    }
    return true;
}

// The path's bytes as lowercase hexadecimal, two digits a byte: how the
// report gives a path that is not UTF-8, which no JSON string holds.
std::string hex_bytes(std::string_view bytes)
{
    static const char hex[] = "0123456789abcdef";
    std::string s;
    for (const char ch : bytes) {
        const unsigned char c = static_cast<unsigned char>(ch);
        s += hex[c >> 4];
        s += hex[c & 15];
    }
    return s;
}

// A text member, null when empty.
void text_or_null(std::string &out, const char *key, const std::string &text)
{
    out += ", \"";
    out += key;
    out += "\": ";
    if (text.empty())
        out += "null";
    else
        append_report_string(out, text);
}

}  // namespace

std::vector<std::string_view> report_json_pieces(const Report &r, bool check, std::string &head, std::string &tail)
{
    const char *status = !r.skipped.empty() ? "skipped"
                         : !r.converted     ? "failed"
                         : !r.changed       ? "unchanged"
                         : check            ? "would change"
                                            : "changed";
    std::string &s = head;
    s = "{\"path\": ";
    append_report_string(s, r.path);
    s += ", \"path_bytes\": ";
    s += valid_utf8(r.path) ? "null" : "\"" + hex_bytes(r.path) + "\"";
    s += ", \"status\": \"";
    s += status;
    s += "\"";
    text_or_null(s, "skipped", r.skipped);
    s += ", \"exit\": " + std::to_string(r.status);
    text_or_null(s, "layout_before", r.layout_before);
    text_or_null(s, "layout_after", r.layout_after);
    s += ", \"objects\": " + std::to_string(r.objects);
    if (check)
        s += r.partial ? ", \"partial\": true" : ", \"partial\": false";
    s += ", \"warnings\": [";
    for (std::size_t i = 0; i < r.warning_texts.size(); ++i) {
        s += i ? ", " : "";
        append_report_string(s, r.warning_texts[i]);
    }
    s += "], \"changes\": [";
    tail = "]";
    text_or_null(tail, "error", r.error);
    tail += "}\n";
    std::vector<std::string_view> pieces{head};
    pieces.insert(pieces.end(), r.changes.begin(), r.changes.end());
    pieces.push_back(tail);
    return pieces;
}

std::string report_json(const Report &r, bool check)
{
    std::string head, tail, line;
    for (const std::string_view piece : report_json_pieces(r, check, head, tail))
        line += piece;
    return line;
}

int Printer::print_totals(const Totals &t, int status)
{
    const std::string line = "{\"totals\": {\"files\": " + std::to_string(t.files) +
                             ", \"converted\": " + std::to_string(t.converted) +
                             (check_ ? ", \"would_change\": " : ", \"changed\": ") + std::to_string(t.changed) +
                             ", \"unchanged\": " + std::to_string(t.converted - t.changed) +
                             ", \"failed\": " + std::to_string(t.failed) +
                             ", \"skipped\": " + std::to_string(t.skipped) + ", \"objects\": " +
                             std::to_string(t.objects) + ", \"warnings\": " + std::to_string(t.warnings) +
                             (check_ ? ", \"partial\": " + std::to_string(t.partial) : std::string()) +
                             ", \"exit\": " + std::to_string(status) + "}}\n";
    std::string failed;
    const int written = write_out(std::vector<std::string>{line}, false, failed);
    std::fputs(failed.c_str(), stderr);
    return worse(status, written);
}

namespace {

// Set by SIGWINCH: the terminal's width is asked again at the next draw.
volatile std::sig_atomic_t resized = 0;

// Only sets a flag of the type a signal handler may write; the ioctl is left to draw.
extern "C" void on_resize(int) { resized = 1; }

std::size_t columns(int fd)
{
    struct winsize ws {};
    return ioctl(fd, TIOCGWINSZ, &ws) == 0 ? ws.ws_col : 0;
}

}  // namespace

Progress::Progress(bool on, int fd, Clock clock) : on_(on), fd_(fd), clock_(std::move(clock))
{
    if (!on_)
        return;
    // The handler is process-wide and installed only when progress is on. SA_RESTART keeps a
    // resize from interrupting restartable system calls with EINTR.
    struct sigaction sa {};
    sa.sa_handler = on_resize;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &sa, nullptr);
    width_ = columns(fd_);
}

void Progress::draw(std::size_t done, std::size_t total, std::size_t objects, std::size_t failed, double seconds)
{
    if (!on_ || total < 2)
        return;
    const auto now = clock_();
    // The bound holds across clears: a redraw after each file's output
    // waits its turn too.
    if (drawn_ && now - last_ < std::chrono::milliseconds(100))
        return;
    // Unlike shown_, this is not reset by clear, which is what keeps the time bound across clears.
    drawn_ = true;
    last_ = now;
    if (resized) {
        // Reset before the width is asked, so a resize arriving in between sets it again and is
        // seen at the next draw.
        resized = 0;
        width_ = columns(fd_);
    }
    char text[160];
    std::snprintf(text, sizeof text, "%zu/%zu files, %zu objects, %zu failed, %.1f s", done, total, objects,
                  failed, seconds);
    // Back to the first column, then erase to the end of the line, so a shorter text leaves no
    // remains of a longer one.
    std::string line = "\r\033[K";
    std::string_view shown(text);
    // One column short of the width: a line that fills it would wrap on
    // some terminals.
    if (width_ > 1 && shown.size() >= width_)
        shown = shown.substr(0, width_ - 1);
    line += shown;
    (void)!write(fd_, line.data(), line.size());
    shown_ = true;
}

void Progress::clear()
{
    // Writes nothing when no line is showing, so repeated calls are harmless.
    if (shown_)
        (void)!write(fd_, "\r\033[K", 4);
    shown_ = false;
}

void Totals::add(const Report &r)
{
    ++files;
    if (!r.skipped.empty()) {
        ++skipped;
    } else if (r.converted) {
        ++converted;
        changed += r.changed;
        objects += r.objects;
        warnings += r.warnings;
        partial += r.partial;
    } else {
        ++failed;
    }
}

std::string total_line(const Totals &t, bool check)
{
    return plural(t.files, "file", "files") + ": " + std::to_string(t.converted) + " converted (" +
           std::to_string(t.changed) + (check ? " would change, " : " changed, ") +
           std::to_string(t.converted - t.changed) + " unchanged), " + std::to_string(t.failed) + " failed" +
           (t.skipped ? ", " + std::to_string(t.skipped) + " skipped; " : "; ") +
           plural(t.objects, "object", "objects") + ", " + plural(t.warnings, "warning", "warnings") + "\n";
}

}  // namespace igrp::command
