// model_json.hpp - network model files: JSON text <-> the in-memory host.
//
// A model file is {"objects": [{"name": ..., "model": ..., "attributes":
// {...}}, ...]}.  An object's "name" and "model" become its text attributes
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
// type: "IGRP Start Time" a number (loaded as a real, also when written as
// an integer), "Process Tag" an integer or a symbol, and the tables read as
// table values ("IGRP Parameters", the "Timers" and "Interface
// Information" of its first row, the OSPF redistribution table of each
// process) tables.
//
// Anything else is bad input, reported with the JSON path of the offending
// value.  Writing a loaded model gives the same JSON, in the layout of
// write_model.
#ifndef IGRP_TOOLS_MODEL_JSON_HPP
#define IGRP_TOOLS_MODEL_JSON_HPP

#include "velk/host.hpp"
#include "velk/model.hpp"

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace igrp::model_json {

using json = nlohmann::ordered_json;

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

// Parses JSON text strictly: malformed text, duplicate keys, integers too
// large for any number type and nesting deeper than max_depth are
// BadInput.
constexpr int max_depth = 256;
json parse_json(std::string_view text);

// Adds the model's objects to host in file order and returns their ids.
// Throws BadInput; the host may then hold part of the model.
std::vector<velk::ObjectId> load_document(const json &doc, velk::Host &host);
// parse_json, then load_document.
std::vector<velk::ObjectId> load_model(std::string_view text, velk::Host &host);

// The objects ids of host as a model file, in the tool's layout: two-space
// indent, one member or element per line, symbols and empty containers
// on one line, a final newline.  An object's "name" and "model" are its
// text attributes of those names; its other attributes follow in order.
std::string write_model(const velk::Host &host, const std::vector<velk::ObjectId> &ids);

// A JSON string literal of text; bytes that are not UTF-8 become U+FFFD.
std::string quote(std::string_view text);
// A real as a JSON number, always with a fraction or an exponent.
std::string real_text(double value);

// A path segment appended to a JSON path: .key, ["odd key"] or [index].
std::string path_key(std::string_view key);
std::string path_index(std::size_t index);

}  // namespace igrp::model_json

#endif  // IGRP_TOOLS_MODEL_JSON_HPP
