// SPDX-License-Identifier: MIT
// model_json.hpp - network model files: JSON text <-> the in-memory host.
//
// A model file is {"layout": ..., "objects": [{"name": ..., "model": ...,
// "attributes": {...}}, ...]}; "layout", which may be left out, is the
// attribute layout that the model is in (one of layouts.hpp's).  An object's "name" and "model" become its text attributes
// of those names; each entry of "attributes" becomes one attribute, in file
// order.  Attribute values:
//
//   JSON integer               integer (32-bit)
//   number with . or exponent  real
//   string                     text
//   {"symbol": "Enabled"}      symbol
//   [row, ...]                 table of child kind 31; a row is an object of
//                              attributes, null a missing row
//   {"kind": K, "rows": [...]} table of child kind K
//
// Attributes that the conversions read with a fixed type must hold that
// type (place_rules.hpp): "IGRP Start Time" a number (loaded as a real,
// also when written as an integer), "Process Tag" an integer or a symbol,
// and the tables read as table values tables.
//
// A host that holds a loaded model also needs the attribute definitions
// these rules fix (define_attributes), so that what a conversion creates
// keeps to them.
//
// The reader parses the text with simdjson's On-Demand parser and builds
// the host's model as it goes: no document is kept beside the model.
// Anything else than a model is bad input, reported with the JSON path of
// the offending value.  Writing a loaded model gives the same JSON, in the
// layout of write_model.
//
// Each call uses a parser of its own: calls on different threads, each
// with its own host, run at the same time.
#ifndef IGRP_TOOLS_MODEL_JSON_HPP
#define IGRP_TOOLS_MODEL_JSON_HPP

#include "velk/host.hpp"
#include "velk/model.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace igrp::model_json {

// Content that is not a valid model: where (a JSON path such as
// $.objects[0].attributes["IGRP Start Time"]) and what is wrong.
class BadInput : public std::runtime_error {
public:
    BadInput(std::string path, const std::string &message)
        : std::runtime_error(message), path_(std::move(path)) {}
    const std::string &path() const { return path_; }
    // "<path>: <message>"
    std::string describe() const { return path_ + ": " + what(); }

private:
    std::string path_;
};

// A file that cannot be read: "cannot read: <why>".
class InputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// JSON text followed by the zeroed slack that the parser reads past its
// end, so that a file is parsed where it was read.
class PaddedText {
public:
    static constexpr std::size_t padding = 64;

    PaddedText() { resize(0); }
    explicit PaddedText(std::string_view text);
    PaddedText(PaddedText &&other) noexcept;
    PaddedText &operator=(PaddedText &&other) noexcept;
    PaddedText(const PaddedText &) = delete;
    PaddedText &operator=(const PaddedText &) = delete;
    ~PaddedText();

    std::string_view view() const { return {data_, size_}; }
    std::size_t size() const { return size_; }
    char *data() { return data_; }
    // Keeps the first min(size, n) bytes; bytes after them up to n are
    // for the caller to fill (they are not cleared), the slack after n is
    // zero.
    void resize(std::size_t n);
    void reserve(std::size_t n);

private:
    char *data_ = nullptr;  // size_ bytes of text, then the slack; malloc'd
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;  // bytes of data_ before the slack
};

constexpr int max_depth = 256;

// The most a pipe, a device or standard input may deliver (regular files
// are read whole), unless the caller names another limit.
constexpr std::size_t default_stream_limit = std::size_t(1) << 30;
// The most any model file may hold: the parser's limit.
constexpr std::size_t max_file_size = 0xFFFFFFFFu;

// Where a text read from a regular file can be read again: the file, open
// (fd, which the caller keeps open), the offset its text was read from,
// and what fstat said of it before and after the read, when both said the
// same.  A load given it may give the system back the memory of the text
// behind what it loads, and reads that part back from the file before it
// refuses the text (a refusal's message walks the whole text): see
// load_model.
struct TextSource {
    // What fstat says of a file that tells it, as it was, from another or
    // from itself changed.
    struct State {
        std::uint64_t dev = 0, ino = 0, size = 0;
        std::int64_t mtime_sec = 0, mtime_nsec = 0, ctime_sec = 0, ctime_nsec = 0;
        bool operator==(const State &o) const
        {
            return dev == o.dev && ino == o.ino && size == o.size && mtime_sec == o.mtime_sec &&
                   mtime_nsec == o.mtime_nsec && ctime_sec == o.ctime_sec && ctime_nsec == o.ctime_nsec;
        }
    };
    int fd = -1;  // -1: none (a pipe, a device, a file that changed while read)
    std::uint64_t offset = 0;
    State state;  // after the read, as before it
    bool usable() const { return fd >= 0; }
};

// Reads a model file.  Text that plainly is not JSON (a NUL byte, a first
// byte other than whitespace that cannot begin a JSON value) is refused
// as BadInput as soon as it is read, without reading the rest; a stream
// longer than stream_limit is refused too.  InputError when the file
// cannot be read.  path "-" reads standard input.
PaddedText read_model_file(const std::string &path, std::size_t stream_limit = default_stream_limit);
// The same from fd, open for reading, which stays open.  When source is
// given it is set to where the text can be read again (left unusable for
// anything but a regular file that did not change while it was read).
PaddedText read_model_fd(int fd, std::size_t stream_limit = default_stream_limit, TextSource *source = nullptr);

// Adds the model's objects to host in file order and returns their ids;
// the layout that the file records ("layout", one of layouts.hpp's) goes
// to *layout when given, left as it was when the file records none.  A
// UTF-8 byte-order mark before the text is passed over.  Throws BadInput;
// the host may then hold part of the model.
std::vector<velk::ObjectId> load_model(const PaddedText &text, velk::Host &host, std::string *layout = nullptr);
// The same, giving the system back the memory of the text behind the
// object being loaded, a few megabytes at a time, when source is usable
// (the text is source's, as read_model_fd read it): the loader copies
// whatever it keeps, so a model loaded takes less memory at its peak.
// What was given back reads as zero bytes afterwards: the text is only
// for the load.  A text to be refused is read back from source whole
// first, so that the message is the same; InputError when that read
// fails or finds the file changed since it was read.
std::vector<velk::ObjectId> load_model(PaddedText &text, velk::Host &host, std::string *layout,
                                       const TextSource &source);
// The same for text without slack (it is copied once).
std::vector<velk::ObjectId> load_model(std::string_view text, velk::Host &host, std::string *layout = nullptr);

// Declares to host the attribute definitions that the type rules above
// fix: "Process Tag" is created as a symbol by a text write (the OSPF
// conversion writes a tag as a text, also into a row that had none), so a
// converted model loads again.  Call it on every host made for a model.
void define_attributes(velk::Host &host);

// The objects ids of host as a model file, in the tool's layout: two-space
// indent, one member or element per line, symbols and empty containers
// on one line, a final newline.  A layout, when not empty, is recorded
// first ("layout"), before "objects".  An object's "name" and "model" are
// its text attributes of those names; its other attributes follow in order.
std::string write_model(const velk::Host &host, const std::vector<velk::ObjectId> &ids,
                        std::string_view layout = {});
// Appends the same to out (which the caller may have reserved).
void append_model(std::string &out, const velk::Host &host, const std::vector<velk::ObjectId> &ids,
                  std::string_view layout = {});
// Hands the same to sink in pieces of about a megabyte, in order, never
// holding the text whole.  before_each, when given, is called with the
// index in ids of each object before it is written (it may wait for the
// object, say).  What the sink or before_each throws ends the writing.
using Sink = std::function<void(std::string_view)>;
void write_model(const velk::Host &host, const std::vector<velk::ObjectId> &ids, const Sink &sink,
                 const std::function<void(std::size_t)> &before_each = {}, std::string_view layout = {});

}  // namespace igrp::model_json

#endif  // IGRP_TOOLS_MODEL_JSON_HPP
