// model_json.cpp - reading and writing network model files.
#include "model_json.hpp"

#include <climits>
#include <cstdint>
#include <memory>
#include <unordered_set>
#include <utility>

namespace igrp::model_json {

namespace {

// Tells whether a key can follow a dot in a path. The ranges are spelled out so that the locale
// has no say; "IGRP Parameters" fails because of its space.
bool identifier(std::string_view key)
{
    if (key.empty())
        return false;
    for (std::size_t i = 0; i < key.size(); ++i) {
        const char c = key[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
        const bool digit = c >= '0' && c <= '9';
        // A digit may not come first: "x2" passes, "2x" does not.
        if (!letter && !(digit && i > 0))
            return false;
    }
    return true;
}

// --- parsing ---------------------------------------------------------------

// Builds the document from the parser's events, keeping the path of the
// value being read so that every refusal can say where it is.
class Builder {
public:
    using string_t = json::string_t;

    // The scalar events all go through put, which always returns true to keep the parser going. A
    // false from any event stops it.
    bool null() { return put(json(nullptr)); }
    bool boolean(bool v) { return put(json(v)); }
    bool number_integer(json::number_integer_t v) { return put(json(v)); }
    bool number_unsigned(json::number_unsigned_t v) { return put(json(v)); }
    // The lexeme is the number as written. 18446744073709551616 is refused here, while 1.0 and 1e3
    // pass as reals.
    bool number_float(json::number_float_t v, const string_t &lexeme)
    {
        // The parser turns an integer too large for 64 bits into a double;
        // such a number has neither fraction nor exponent.
        if (lexeme.find_first_of(".eE") == string_t::npos)
            return fail(value_path(), "integer " + lexeme + " is out of range");
        return put(json(v));
    }
    bool string(string_t &v) { return put(json(std::move(v))); }
    bool binary(json::binary_t &) { return fail(value_path(), "binary values are not JSON text"); }

    // The size is ignored, since JSON text does not announce how many members follow.
    bool start_object(std::size_t) { return open(json::object()); }
    bool key(string_t &k)
    {
        // A key event comes only inside an open object, so the stack cannot be empty and its top
        // is that object.
        Frame &f = stack_.back();
        const json::object_t &obj = f.value->get_ref<const json::object_t &>();
        bool seen = false;
        // Once the set exists it holds every key of this object, and the scan below is no longer
        // used.
        if (f.keys) {
            seen = !f.keys->insert(k).second;
        } else {
            for (const auto &item : obj)
                if (item.first == k) { seen = true; break; }
            // The first 16 keys are checked by scanning. The 17th is scanned too, then builds the
            // set that later keys use.
            if (!seen && obj.size() >= 16) {
                // Large objects switch to a set so that reading stays linear.
                f.keys = std::make_unique<std::unordered_set<std::string>>();
                for (const auto &item : obj)
                    f.keys->insert(item.first);
                // The new key goes in by hand, because it joins obj only when its value is placed.
                f.keys->insert(k);
            }
        }
        // Stored before the duplicate is refused, so that value_path ends in the offending key. k
        // is moved from here on and must not be read again.
        f.key = std::move(k);
        if (seen)
            return fail(value_path(), "duplicate key");
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(json::array()); }
    bool end_array() { return close(); }

    // Syntax errors are kept like any other refusal, with the library's own tag cut from the front
    // so that the text starts at "parse error".
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &ex)
    {
        std::string what = ex.what();
        // "[json.exception.parse_error.101] parse error at line 1, ..."
        const std::size_t close_bracket = what.find("] ");
        // rfind with position 0 tests for a prefix only, so a message of another shape is left
        // whole.
        if (what.rfind("[json.exception.", 0) == 0 && close_bracket != std::string::npos)
            what.erase(0, close_bracket + 2);
        return fail(container_path(), "malformed JSON: " + what);
    }

    // Call once, after parsing. A stored error is thrown before root_ is touched, so a half-built
    // document is never returned.
    json take()
    {
        if (error_)
            throw *error_;
        return std::move(root_);
    }

private:
    struct Frame {
        // Points into the tree under root_. It stays valid while the frame is open, because the
        // parent container gets no new element until this one closes.
        json *value = nullptr;
        std::size_t count = 0;  // elements or members placed so far
        std::string key;        // the member being read (objects)
        // Null until the object is large enough to need it.
        std::unique_ptr<std::unordered_set<std::string>> keys;
    };

    // The path of the value now being read, or of the innermost container
    // open around the parser's position.
    std::string path_upto(std::size_t frames, bool current) const
    {
        std::string p = "$";
        for (std::size_t i = 0; i < frames; ++i) {
            const Frame &f = stack_[i];
            const bool last = i + 1 == frames;
            // An array's count includes a child already placed, so an open child sits at count -
            // 1, while a value not yet placed will be at count. In [[1, 2, x the outer count is 1
            // and the inner 2, which gives $[0][2].
            if (f.value->is_array())
                p += path_index(last && current ? f.count : f.count - 1);
            else
                p += path_key(f.key);
        }
        return p;
    }
    std::string value_path() const { return path_upto(stack_.size(), true); }
    std::string container_path() const
    {
        // The innermost container is already placed in its parent, so its own frame is dropped and
        // false selects count - 1. The empty test keeps size() - 1 from wrapping around.
        return stack_.empty() ? "$" : path_upto(stack_.size() - 1, false);
    }

    // Keeps the first error only and returns false, so that an event can return the result
    // directly and stop the parser.
    bool fail(std::string path, const std::string &message)
    {
        if (!error_)
            error_ = std::make_unique<BadInput>(std::move(path), message);
        return false;
    }

    // Places v where the parser is and returns where it now lives.
    json *place(json &&v)
    {
        // Only the outermost value arrives with no frame open.
        if (stack_.empty()) {
            root_ = std::move(v);
            return &root_;
        }
        Frame &f = stack_.back();
        ++f.count;
        if (f.value->is_array()) {
            json::array_t &arr = f.value->get_ref<json::array_t &>();
            arr.push_back(std::move(v));
            // The address is needed by open, which fills the container in place.
            return &arr.back();
        }
        // Appended directly: the key was checked to be new, and the map's
        // own insertion would search it again.
        json::object_t &obj = f.value->get_ref<json::object_t &>();
        // Members keep the order of the text. The key is copied, not moved, because paths of
        // values inside v still need it.
        obj.emplace_back(f.key, std::move(v));
        return &obj.back().second;
    }
    bool put(json &&v)
    {
        place(std::move(v));
        return true;
    }
    bool open(json &&container)
    {
        // Checked before placing, so that value_path gives the index the container would have had.
        // The outermost container sees size 0, so exactly max_depth levels are accepted. The limit
        // also bounds the recursion of Loader on parsed text.
        if (static_cast<int>(stack_.size()) >= max_depth)
            return fail(value_path(), "nested deeper than " + std::to_string(max_depth) + " levels");
        json *where = place(std::move(container));
        stack_.emplace_back();
        stack_.back().value = where;
        return true;
    }
    bool close()
    {
        // The parent's frame is on top again, with its key and count unchanged.
        stack_.pop_back();
        return true;
    }

    json root_;
    std::vector<Frame> stack_;
    // Held here until take, so the exception is not thrown from within the parser's callbacks.
    std::unique_ptr<BadInput> error_;
};

// --- loading ---------------------------------------------------------------

const char *json_type(const json &j)
{
    // The names carry their article because they complete messages such as "must be a text, not an
    // integer".
    switch (j.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return "a boolean";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: return "an integer";
    case json::value_t::number_float: return "a real";
    case json::value_t::string: return "a text";
    case json::value_t::array: return "a table";
    case json::value_t::object:
        // An object is named by the keys it has, even if its contents are wrong. The symbol test
        // comes first, as in object_value.
        if (j.contains("symbol")) return "a symbol";
        if (j.contains("rows") || j.contains("kind")) return "a table";
        return "an object";
    default: return "a binary value";
    }
}

// Where an attribute is, as far as the fixed-type reads care: the places
// that the conversions reach through "IGRP Parameters".
enum class Place {
    // No fixed-type rule applies here.
    other,
    object,                  // an object's own attributes
    parameters,              // row 0 of "IGRP Parameters"
    process,                 // a row of its "Processes"
    process_parameters,      // row 0 of a process's "Process Parameters"
    redistribution,          // row 0 of its "Redistribution"
    routing_protocols,       // row 0 of its "Routing Protocols"
};

// One step of the way down: attribute name, found at place in, may have to be a table, and its
// rows then count as place rows.
struct PlaceRule {
    Place in;
    const char *name;
    bool table_required;  // read as a table value
    Place rows;           // what the rows of this table are
    bool first_row_only;  // rows applies to row 0 only
};

// Each row leads on to the next place. "IGRP Parameters" of an object makes its row 0 parameters;
// there "Processes" makes every one of its rows process. "Timers" in row 1 of "IGRP Parameters" is
// at other, so it need not be a table.
const PlaceRule place_rules[] = {
    {Place::object,             "IGRP Parameters",       true,  Place::parameters,         true},
    {Place::parameters,         "Timers",                true,  Place::other,              true},
    {Place::parameters,         "Interface Information", true,  Place::other,              true},
    {Place::parameters,         "Processes",             false, Place::process,            false},
    {Place::process,            "Process Parameters",    false, Place::process_parameters, true},
    {Place::process_parameters, "Redistribution",        false, Place::redistribution,     true},
    {Place::redistribution,     "Routing Protocols",     false, Place::routing_protocols,  true},
    {Place::routing_protocols,  "OSPF",                  true,  Place::other,              true},
};

// Null means that nothing is demanded of the value and that rows below it are at Place::other.
const PlaceRule *place_rule(Place in, std::string_view name)
{
    if (in == Place::other)
        return nullptr;
    for (const PlaceRule &r : place_rules)
        if (r.in == in && name == r.name)
            return &r;
    return nullptr;
}

// Checks the document and fills the host in a single walk. Every step down goes through at_key or
// at_index, so that fail can name the place; a check made outside them reports the enclosing
// value.
class Loader {
public:
    std::vector<velk::ObjectId> model(const json &doc, velk::Host &host)
    {
        if (!doc.is_object())
            fail("a model must be an object with \"objects\", not " + std::string(json_type(doc)));
        // Unknown keys come before the missing-key test, so a misspelled "object" is reported as
        // itself and not as a missing "objects".
        for (const auto &[k, v] : doc.items())
            if (k != "objects")
                at_key(k, [&] { fail("unknown key; a model has only \"objects\""); });
        const auto objects = doc.find("objects");
        if (objects == doc.end())
            fail("missing \"objects\"");
        std::vector<velk::ObjectId> ids;
        at_key("objects", [&] {
            if (!objects->is_array())
                fail("\"objects\" must be an array, not " + std::string(json_type(*objects)));
            // Shared by all objects of the document, to find a repeated name.
            std::unordered_set<std::string> names;
            ids.reserve(objects->size());
            // The ids come back in document order. Objects enter the host one by one, so a refusal
            // in a later object leaves the earlier ones there.
            for (std::size_t i = 0; i < objects->size(); ++i)
                at_index(i, [&] { ids.push_back(object((*objects)[i], host, names)); });
        });
        return ids;
    }

private:
    // The path is kept as segments and spelled out only for a refusal.
    struct Segment {
        // A view of a key in the document or of a literal. Both outlive the walk, so going down
        // copies no text.
        std::string_view key;  // a member, unless is_index
        std::size_t index;
        bool is_index;
    };

    // Always throws. Being noreturn, it lets value and object_value end in a refusal without a
    // return.
    [[noreturn]] void fail(const std::string &message)
    {
        std::string p = "$";
        for (const Segment &s : path_)
            p += s.is_index ? path_index(s.index) : path_key(s.key);
        throw BadInput(std::move(p), message);
    }

    // If f throws, the segment is not popped. That does no harm: the path is already spelled out,
    // and load_document uses a Loader for one document only.
    template <class F> void at_key(std::string_view key, F &&f)
    {
        path_.push_back({key, 0, false});
        f();
        path_.pop_back();
    }
    template <class F> void at_index(std::size_t i, F &&f)
    {
        path_.push_back({{}, i, true});
        f();
        path_.pop_back();
    }

    // Everything but the attributes is checked before add_object, so an object with a bad or
    // repeated name never reaches the host.
    velk::ObjectId object(const json &o, velk::Host &host, std::unordered_set<std::string> &names)
    {
        if (!o.is_object())
            fail("an object of the model must be a JSON object, not " + std::string(json_type(o)));
        for (const auto &[k, v] : o.items())
            if (k != "name" && k != "model" && k != "attributes")
                at_key(k, [&] { fail("unknown key; an object has \"name\", \"model\" and \"attributes\""); });
        std::string name, model;
        // The two keys are read alike, and the first letter of the key picks the variable that
        // receives the text.
        for (const char *key : {"name", "model"}) {
            const auto it = o.find(key);
            if (it == o.end())
                fail(std::string("missing \"") + key + "\"");
            at_key(key, [&] {
                if (!it->is_string())
                    fail(std::string("\"") + key + "\" must be a text, not " + json_type(*it));
            });
            (key[0] == 'n' ? name : model) = it->get<std::string>();
        }
        const auto attrs = o.find("attributes");
        if (attrs == o.end())
            fail("missing \"attributes\"");
        // insert reports false when the name is already in the set.
        if (!names.insert(name).second)
            at_key("name", [&] { fail("another object is named \"" + name + "\""); });

        const velk::ObjectId id = host.add_object(name, model);
        // The row is filled in place in the host. No other object is added while this reference is
        // in use.
        velk::Row &row = host.attributes(id);
        at_key("attributes", [&] {
            if (!attrs->is_object())
                fail("\"attributes\" must be an object, not " + std::string(json_type(*attrs)));
            for (const auto &[k, v] : attrs->items())
                at_key(k, [&] {
                    // Writer leaves these two names out of the attributes, so such a value would
                    // be lost on the next write.
                    if (k == "name" || k == "model")
                        fail("\"" + k + "\" is the object's own \"" + k + "\"; it cannot also be an attribute");
                    // Place::object starts the chain of place_rules; rows takes it further down.
                    row.set(k, value(v, k, Place::object));
                });
        });
        return id;
    }

    // Expects an integer. The unsigned case comes first because 18446744073709551615 read as
    // signed 64-bit would become -1 and pass.
    static bool integer_in_range(const json &j)
    {
        if (j.is_number_unsigned())
            return j.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT_MAX);
        const std::int64_t v = j.get<std::int64_t>();
        return v >= INT_MIN && v <= INT_MAX;
    }

    int integer(const json &j)
    {
        if (!integer_in_range(j))
            fail("integer " + j.dump() + " is out of range (32-bit)");
        // The range check makes this narrowing exact.
        return static_cast<int>(j.get<std::int64_t>());
    }

    // Looks at the shape only; object_value refuses extra keys and a symbol that is not a text.
    static bool is_symbol(const json &j) { return j.is_object() && j.contains("symbol"); }
    static bool is_table(const json &j)
    {
        // Either key is enough to count as a table here. A table with just one of them is then
        // refused by object_value with a more exact message.
        return j.is_array() || (j.is_object() && (j.contains("rows") || j.contains("kind")));
    }

    // The value of attribute name, found at place in.
    velk::Value value(const json &j, std::string_view name, Place in)
    {
        // Goes by name at any place in the model. An integer is accepted and stored as a real, so
        // 5 becomes 5.0.
        if (name == "IGRP Start Time") {
            if (!j.is_number())
                fail(std::string("\"IGRP Start Time\" must be a number (it is read as a real), not ") +
                     json_type(j));
            return velk::Value::real(j.get<double>());
        }
        // A value that passes is converted by the switch below like any other.
        if (name == "Process Tag" && !j.is_number_integer() && !is_symbol(j))
            fail(std::string("\"Process Tag\" must be an integer or a symbol, not ") + json_type(j));
        const PlaceRule *rule = place_rule(in, name);
        // Tested before conversion, so the message can say why a value that is valid elsewhere is
        // refused here.
        if (rule && rule->table_required && !is_table(j))
            fail("\"" + std::string(name) + "\" must be a table (it is read as one), not " + json_type(j));

        switch (j.type()) {
        // The parser gives non-negative integers as unsigned and negative ones as signed; both
        // become the same type.
        case json::value_t::number_integer:
        case json::value_t::number_unsigned:
            return velk::Value::integer(integer(j));
        case json::value_t::number_float:
            return velk::Value::real(j.get<double>());
        case json::value_t::string:
            return velk::Value::text(j.get<std::string>());
        case json::value_t::array:
            // A bare array is the short form of a table of the default kind, and Writer produces
            // it for such tables.
            return velk::Value::table(rows(j, velk::Table::default_kind, rule));
        case json::value_t::object:
            return object_value(j, rule);
        // A null row never gets here, since rows handles it; this null is an attribute's value.
        case json::value_t::null:
            fail("null is not a value; it stands only for a missing row of a table");
        case json::value_t::boolean:
            fail("a boolean is not a value of the model (use an integer or a symbol)");
        default:
            fail("not a value of the model");
        }
    }

    velk::Value object_value(const json &j, const PlaceRule *rule)
    {
        // With both "symbol" and "rows" present the value is taken for a symbol and refused for
        // its extra key.
        if (j.contains("symbol")) {
            if (j.size() != 1)
                fail("a symbol is {\"symbol\": TEXT} with nothing else");
            // operator[] on a const object needs the key to exist, which the contains test has
            // ensured.
            const json &s = j["symbol"];
            if (!s.is_string())
                at_key("symbol", [&] { fail(std::string("a symbol must be a text, not ") + json_type(s)); });
            return velk::Value::symbol(s.get<std::string>());
        }
        if (j.contains("kind") || j.contains("rows")) {
            for (const auto &[k, v] : j.items())
                if (k != "kind" && k != "rows")
                    at_key(k, [&] { fail("unknown key; a table is {\"kind\": K, \"rows\": [...]}"); });
            if (!j.contains("kind") || !j.contains("rows"))
                fail("a table is {\"kind\": K, \"rows\": [...]}, with both");
            const json &kind = j["kind"];
            // Set inside the callback, so that a wrong type or range is reported at the "kind"
            // key.
            int k = 0;
            at_key("kind", [&] {
                if (!kind.is_number_integer())
                    fail(std::string("\"kind\" must be an integer, not ") + json_type(kind));
                k = integer(kind);
            });
            // Replaced by the result of rows; it is declared out here because at_key returns
            // nothing.
            velk::Table t;
            at_key("rows", [&] {
                const json &r = j["rows"];
                if (!r.is_array())
                    fail(std::string("\"rows\" must be an array, not ") + json_type(r));
                t = rows(r, k, rule);
            });
            return velk::Value::table(std::move(t));
        }
        fail("an object value must be a symbol {\"symbol\": TEXT} or a table {\"kind\": K, \"rows\": [...]}");
    }

    // rule belongs to the attribute that holds this table, and may be null. It decides the place
    // of each row, which value uses to look up the next rule.
    velk::Table rows(const json &arr, int kind, const PlaceRule *rule)
    {
        velk::Table t(kind);
        t.rows.reserve(arr.size());
        for (std::size_t i = 0; i < arr.size(); ++i) {
            // For "Processes" every row gets the rule's place; where first_row_only is set, row 1
            // and later get Place::other.
            const Place place = rule && (i == 0 || !rule->first_row_only) ? rule->rows : Place::other;
            at_index(i, [&] {
                const json &r = arr[i];
                if (r.is_null()) {
                    // A missing row keeps its slot, so that the rows after it keep their index.
                    t.add_missing();
                    return;
                }
                if (!r.is_object())
                    fail(std::string("a row must be an object of attributes, or null for a missing row, not ") +
                         json_type(r));
                velk::Row row;
                for (const auto &[k, v] : r.items())
                    at_key(k, [&] { row.set(k, value(v, k, place)); });
                t.add(std::move(row));
            });
        }
        return t;
    }

    // The way from the document to the value being checked; empty at the start and again after a
    // successful load.
    std::vector<Segment> path_;
};

// --- writing ---------------------------------------------------------------

// Length of the UTF-8 sequence at s[i], or 0 when it is not one.
std::size_t utf8_length(std::string_view s, std::size_t i)
{
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    // The size test comes first, so a sequence cut off at the end of the text is refused without
    // reading past it.
    const auto cont = [&](std::size_t k, unsigned lo = 0x80, unsigned hi = 0xbf) {
        return k < s.size() && at(k) >= lo && at(k) <= hi;
    };
    const unsigned c = at(i);
    // Starts at 0xc2 because 0xc0 and 0xc1 could only encode ASCII in two bytes.
    if (c >= 0xc2 && c <= 0xdf)
        return cont(i + 1) ? 2 : 0;
    if (c >= 0xe0 && c <= 0xef) {
        // After 0xe0 a low second byte would be an overlong form, and after 0xed a high one would
        // be a surrogate.
        const unsigned lo = c == 0xe0 ? 0xa0 : 0x80, hi = c == 0xed ? 0x9f : 0xbf;
        return cont(i + 1, lo, hi) && cont(i + 2) ? 3 : 0;
    }
    if (c >= 0xf0 && c <= 0xf4) {
        // The same for four bytes: 0xf0 has its overlong forms cut off, and 0xf4 stops at
        // U+10FFFF.
        const unsigned lo = c == 0xf0 ? 0x90 : 0x80, hi = c == 0xf4 ? 0x8f : 0xbf;
        return cont(i + 1, lo, hi) && cont(i + 2) && cont(i + 3) ? 4 : 0;
    }
    // ASCII bytes end here too; append_quoted deals with those before it asks.
    return 0;
}

// Appends s as a JSON string. The result is valid UTF-8 whatever bytes s holds, so text with
// broken sequences does not come back unchanged.
void append_quoted(std::string &out, std::string_view s)
{
    static const char hex[] = "0123456789abcdef";
    out += '"';
    std::size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
            // Finds the end of a run of plain characters, so that ordinary text is appended in one
            // piece.
            std::size_t j = i + 1;
            while (j < s.size()) {
                const unsigned char d = static_cast<unsigned char>(s[j]);
                if (d < 0x20 || d >= 0x80 || d == '"' || d == '\\')
                    break;
                ++j;
            }
            out.append(s.data() + i, j - i);
            i = j;
            continue;
        }
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 15];
            } else if (const std::size_t n = utf8_length(s, i)) {
                // i has already moved past the whole sequence, so continue must skip the increment
                // at the end of the loop.
                out.append(s.data() + i, n);
                i += n;
                continue;
            } else {
                // One replacement for each bad byte: 0xe2 0x82 at the end of the text gives two.
                out += "\xef\xbf\xbd";  // U+FFFD
            }
        }
        ++i;
    }
    out += '"';
}

// Produces text that Loader accepts, built up in out. The caller of row, rows or value has already
// indented the current line; level is that line's depth and serves to align the closing bracket.
class Writer {
public:
    std::string out;

    void model(const velk::Host &host, const std::vector<velk::ObjectId> &ids)
    {
        // Handled apart so that the empty array stays on one line.
        if (ids.empty()) {
            out += "{\n  \"objects\": []\n}\n";
            return;
        }
        out += "{\n  \"objects\": [\n";
        for (std::size_t i = 0; i < ids.size(); ++i) {
            if (i)
                out += ",\n";
            const velk::ObjectId id = ids[i];
            out += "    {\n      \"name\": ";
            append_quoted(out, host.name(id));
            out += ",\n      \"model\": ";
            append_quoted(out, host.model(id));
            out += ",\n      \"attributes\": ";
            // Level 3 matches the six spaces before "attributes", so the closing brace lines up
            // with that key.
            row(host.attributes(id), 3, true);
            out += "\n    }";
        }
        out += "\n  ]\n}\n";
    }

private:
    void pad(int level) { out.append(static_cast<std::size_t>(level) * 2, ' '); }

    // A row as an object of its attributes; an object's own "name" and
    // "model" are left out.
    void row(const velk::Row &r, int level, bool object)
    {
        bool first = true;
        for (const auto &[name, v] : r.items()) {
            // model has written both already, from the host. In rows of a table these names are
            // ordinary attributes and are kept.
            if (object && (name == "name" || name == "model"))
                continue;
            // first picks the opening brace or a comma. If it is still true after the loop,
            // nothing was written, as when an object has only its name and model, and the row
            // becomes {}.
            out += first ? "{\n" : ",\n";
            first = false;
            pad(level + 1);
            append_quoted(out, name);
            out += ": ";
            value(v, level + 1);
        }
        if (first) {
            out += "{}";
            return;
        }
        out += '\n';
        pad(level);
        out += '}';
    }

    void rows(const velk::Table &t, int level)
    {
        if (t.rows.empty()) {
            out += "[]";
            return;
        }
        out += "[\n";
        for (std::size_t i = 0; i < t.rows.size(); ++i) {
            if (i)
                out += ",\n";
            pad(level + 1);
            // null is how Loader reads a missing row, while a row that exists but has no
            // attributes is {}.
            if (t.rows[i])
                row(*t.rows[i], level + 1, false);
            else
                out += "null";
        }
        out += '\n';
        pad(level);
        out += ']';
    }

    void value(const velk::Value &v, int level)
    {
        switch (v.type()) {
        case velk::Type::integer: out += std::to_string(v.as_integer()); return;
        case velk::Type::real: out += real_text(v.as_real()); return;
        case velk::Type::text: append_quoted(out, v.as_string()); return;
        case velk::Type::symbol:
            out += "{\"symbol\": ";
            append_quoted(out, v.as_string());
            out += '}';
            return;
        case velk::Type::table: break;
        }
        const velk::Table &t = v.as_table();
        // The kind is left out only when Loader would supply the same one for a bare array.
        if (t.kind == velk::Table::default_kind) {
            rows(t, level);
            return;
        }
        out += "{\n";
        pad(level + 1);
        out += "\"kind\": " + std::to_string(t.kind) + ",\n";
        pad(level + 1);
        out += "\"rows\": ";
        // One level deeper, because the array now starts on the line of its own key.
        rows(t, level + 1);
        out += '\n';
        pad(level);
        out += '}';
    }
};

}  // namespace

// Gives .Timers for a plain name and ["IGRP Parameters"] for any other. The quoting keeps control
// characters out of messages.
std::string path_key(std::string_view key)
{
    if (identifier(key))
        return "." + std::string(key);
    return "[" + quote(key) + "]";
}

std::string path_index(std::size_t index) { return "[" + std::to_string(index) + "]"; }

json parse_json(std::string_view text)
{
    Builder b;
    // The returned bool is not needed: after any refusal the Builder holds the error, and take
    // throws it.
    json::sax_parse(text.begin(), text.end(), &b);
    return b.take();
}

std::vector<velk::ObjectId> load_document(const json &doc, velk::Host &host)
{
    // A new Loader for each document, so that the path starts empty.
    return Loader().model(doc, host);
}

// The whole text is parsed before the host is touched, so malformed JSON adds no objects.
std::vector<velk::ObjectId> load_model(std::string_view text, velk::Host &host)
{
    return load_document(parse_json(text), host);
}

// Writes just the objects in ids, in that order.
std::string write_model(const velk::Host &host, const std::vector<velk::ObjectId> &ids)
{
    Writer w;
    w.model(host, ids);
    return std::move(w.out);
}

std::string quote(std::string_view text)
{
    std::string out;
    append_quoted(out, text);
    return out;
}

// The text keeps a fraction or exponent, so 5.0 is read back as a real and not as an integer. A
// value that is not finite dumps as null.
std::string real_text(double value) { return json(value).dump(); }

}  // namespace igrp::model_json
