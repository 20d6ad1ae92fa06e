// SPDX-License-Identifier: MIT
// json_path.hpp - the JSON path of the value being read, kept as segments
// and spelt out ($.objects[0].attributes["IGRP Start Time"]) only for a
// message.  The model's reader and the syntax check keep theirs in one of
// these, so that both name a key the same way: as the parser unescaped it.
#ifndef IGRP_TOOLS_JSON_PATH_HPP
#define IGRP_TOOLS_JSON_PATH_HPP

#include "json_text.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace igrp::json_text {

class Path {
public:
    // Room for depth segments; a walk pushes no more than that.
    explicit Path(std::size_t depth) : segments_(depth) {}

    // The key must outlive its segment (a view of the parser's string
    // buffer or of the text does).
    void push_key(std::string_view key) { segments_[size_++] = {key, 0, false}; }
    void push_index(std::size_t index) { segments_[size_++] = {{}, index, true}; }
    void pop() { --size_; }
    std::size_t size() const { return size_; }

    // "$" and the segments: .key, ["odd key"], [index]; of the first n
    // segments only, when given.
    std::string text() const { return text(size_); }
    std::string text(std::size_t n) const
    {
        std::string p = "$";
        for (std::size_t i = 0; i < n; ++i)
            p += segments_[i].is_index ? path_index(segments_[i].index) : path_key(segments_[i].key);
        return p;
    }

    // A segment for the life of one of these.
    struct Key {
        Key(Path &p, std::string_view key) : p(p) { p.push_key(key); }
        ~Key() { p.pop(); }
        Key(const Key &) = delete;
        Key &operator=(const Key &) = delete;
        Path &p;
    };
    struct Index {
        Index(Path &p, std::size_t index) : p(p) { p.push_index(index); }
        ~Index() { p.pop(); }
        Index(const Index &) = delete;
        Index &operator=(const Index &) = delete;
        Path &p;
    };

private:
    struct Segment {
        std::string_view key;  // a member, unless is_index
        std::size_t index;
        bool is_index;
    };
    std::vector<Segment> segments_;
    std::size_t size_ = 0;
};

}  // namespace igrp::json_text

#endif  // IGRP_TOOLS_JSON_PATH_HPP
