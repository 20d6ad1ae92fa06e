// SPDX-License-Identifier: MIT
// text_release.hpp - the memory of a model file's text given back to the
// system behind the object being loaded, and the text read back from its
// file before it is refused.  Not part of the library's interface.
#ifndef IGRP_TOOLS_TEXT_RELEASE_HPP
#define IGRP_TOOLS_TEXT_RELEASE_HPP

#include "model_json.hpp"

#include <cstddef>
#include <string>
#include <vector>

namespace igrp::model_json {

// The whole pages of a text that lie before the point the load has
// passed, given back a step at a time (madvise MADV_DONTNEED: the pages
// of private memory read as zeros afterwards), and read back from the
// text's file on demand.
class TextRelease {
public:
    // text: source's text, byte 0 read from source.offset; step: the
    // least given back at once, in bytes, rounded up to whole pages.
    TextRelease(PaddedText &text, const TextSource &source, std::size_t step);
    TextRelease(const TextRelease &) = delete;
    TextRelease &operator=(const TextRelease &) = delete;

    // The load reads nothing before `before` any more: the whole pages
    // before it are given back once they add up to a step.
    void release_before(const char *before);
    // Reads what was given back from the file again, once, and gives
    // nothing back after it; InputError when the file changed since its
    // read or cannot be read.
    void restore();

private:
    char *base_;          // the text's first byte
    char *begin_;         // its first whole page
    char *done_;          // the end of what was given back
    char *end_;           // the end of the text's last whole page
    TextSource source_;
    std::size_t page_;
    std::size_t step_;    // whole pages
    bool stopped_ = false;
};

// The step the tool gives its texts back in: a megabyte, about 50 calls
// for a 50 MB text, which cost nothing that shows in its load's time, and
// at most about a megabyte of the text held behind the load.
constexpr std::size_t default_release_step = std::size_t(1) << 20;

// load_model(text, host, layout, source) giving the text back in steps
// of step bytes (a test's small text: a page at a time).
std::vector<velk::ObjectId> load_model_releasing(PaddedText &text, velk::Host &host, std::string *layout,
                                                 const TextSource &source, std::size_t step);

}  // namespace igrp::model_json

#endif  // IGRP_TOOLS_TEXT_RELEASE_HPP
