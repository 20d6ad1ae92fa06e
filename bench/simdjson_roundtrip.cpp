// SPDX-License-Identifier: MIT
// simdjson_roundtrip - reads a JSON file with simdjson's On-Demand parser
// and writes it straight back out as it walks it, in the layout model
// files use (two-space indent), into one buffer written at the end: no
// model kept.  The plain round trip that the converter tool's end-to-end
// time is compared with.
//   simdjson_roundtrip IN OUT
#include <simdjson.h>

#include <cstdio>
#include <string>
#include <string_view>

namespace od = simdjson::ondemand;

namespace {

void indent(std::string &out, int depth) { out.append(1, '\n').append(static_cast<std::size_t>(depth) * 2, ' '); }

void quoted(std::string &out, std::string_view s)
{
    out += '"';
    for (const char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", static_cast<unsigned>(c));
            out += esc;
        } else {
            out += c;
        }
    }
    out += '"';
}

void value(std::string &out, od::value v, int depth)
{
    switch (v.type()) {
    case od::json_type::object: {
        out += '{';
        bool first = true;
        for (auto field : v.get_object()) {
            out += first ? "" : ",";
            first = false;
            indent(out, depth + 1);
            quoted(out, field.unescaped_key().value());
            out += ": ";
            value(out, field.value(), depth + 1);
        }
        if (!first)
            indent(out, depth);
        out += '}';
        break;
    }
    case od::json_type::array: {
        out += '[';
        bool first = true;
        for (auto element : v.get_array()) {
            out += first ? "" : ",";
            first = false;
            indent(out, depth + 1);
            value(out, element.value(), depth + 1);
        }
        if (!first)
            indent(out, depth);
        out += ']';
        break;
    }
    case od::json_type::string:
        quoted(out, v.get_string().value());
        break;
    default: {  // numbers, true, false, null: their text as it stands
        std::string_view token = v.raw_json_token();
        while (!token.empty() && (token.back() == ' ' || token.back() == '\n' || token.back() == '\r' ||
                                  token.back() == '\t'))
            token.remove_suffix(1);
        out += token;
    }
    }
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: simdjson_roundtrip IN OUT\n");
        return 1;
    }
    try {
        const simdjson::padded_string text = simdjson::padded_string::load(argv[1]);
        od::parser parser;
        od::document doc = parser.iterate(text);
        std::string out;
        out.reserve(text.size() + text.size() / 8);
        value(out, doc.get_value(), 0);
        out += '\n';
        std::FILE *file = std::fopen(argv[2], "wb");
        const bool written = file && std::fwrite(out.data(), 1, out.size(), file) == out.size();
        if (!file || std::fclose(file) != 0 || !written) {
            std::fprintf(stderr, "simdjson_roundtrip: cannot write %s\n", argv[2]);
            return 1;
        }
    } catch (const simdjson::simdjson_error &e) {
        std::fprintf(stderr, "simdjson_roundtrip: %s: %s\n", argv[1], e.what());
        return 1;
    }
    return 0;
}
