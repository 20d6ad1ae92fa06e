// model_json.cpp - reading and writing network model files.
#include "model_json.hpp"

#include "place_rules.hpp"

#include <simdjson.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <unordered_set>
#include <utility>

namespace igrp::model_json {

namespace od = simdjson::ondemand;
using place_rules::Place;
using place_rules::Rule;

// Reads model text into a buffer with zeroed bytes after it, walks it with the parser to fill the
// host's rows, and writes rows back as indented JSON. check_text_start looks at the bytes first;
// Loader::model then goes down through objects, attributes and values, keeping a path in step for
// refusals. The text and the parser must stay alive for the whole load, since keys are views into
// them. Writing runs the other way: Writer lays out the rows, and Out gathers the pieces in one
// buffer, which is the caller's string or is handed to a sink in parts.
static_assert(PaddedText::padding >= simdjson::SIMDJSON_PADDING, "the parser reads this far past the text");

// --- the text --------------------------------------------------------------

PaddedText::PaddedText(std::string_view text)
{
    // resize allocates for an empty text too, so the zeroed padding is there even when nothing is
    // copied.
    resize(text.size());
    // An empty view may have a null data pointer, which memcpy must not be given.
    if (!text.empty())
        std::memcpy(data_, text.data(), text.size());
}

// The buffer changes hands without a copy, so views into the text stay valid across the move. The
// source is left null and zero, so its destructor frees nothing.
PaddedText::PaddedText(PaddedText &&other) noexcept
    : data_(other.data_), size_(other.size_), capacity_(other.capacity_)
{
    other.data_ = nullptr;
    other.size_ = other.capacity_ = 0;
}

PaddedText &PaddedText::operator=(PaddedText &&other) noexcept
{
    // A self-move would otherwise free the buffer and then clear the fields, losing the text.
    if (this != &other) {
        std::free(data_);
        data_ = other.data_;
        size_ = other.size_;
        capacity_ = other.capacity_;
        other.data_ = nullptr;
        other.size_ = other.capacity_ = 0;
    }
    return *this;
}

PaddedText::~PaddedText() { std::free(data_); }

// capacity_ counts text bytes without the padding: a buffer of capacity n is n + padding bytes
// long. The test for null makes even reserve(0) allocate the first time. realloc may move the
// buffer, which ends any view into it.
void PaddedText::reserve(std::size_t n)
{
    if (data_ && n <= capacity_)
        return;
    // Not cleared: a file's bytes are read straight into it.
    char *grown = static_cast<char *>(std::realloc(data_, n + padding));
    // data_ is replaced after this test: when realloc fails, the old buffer still exists and is
    // still owned here.
    if (!grown)
        throw std::bad_alloc();
    data_ = grown;
    capacity_ = n;
#ifdef MADV_HUGEPAGE
    // A large text is faulted in huge pages where the system allows it:
    // a few hundred page faults for 50 MB in place of twelve thousand.
    constexpr std::uintptr_t huge = std::uintptr_t(2) << 20;
    // The advice covers whole huge pages inside the buffer, so the start is rounded up and the end
    // down to a multiple of 2 MiB. A buffer at 3 MiB with n of 10 MiB gives the range from 4 to 12
    // MiB.
    const std::uintptr_t from = (reinterpret_cast<std::uintptr_t>(data_) + huge - 1) & ~(huge - 1);
    const std::uintptr_t to = (reinterpret_cast<std::uintptr_t>(data_) + n) & ~(huge - 1);
    // Below 8 MiB no advice is given. The result of madvise is dropped, because the buffer works
    // the same without huge pages.
    if (n >= 4 * huge && to > from)
        (void)madvise(reinterpret_cast<void *>(from), to - from, MADV_HUGEPAGE);
#endif
}

void PaddedText::resize(std::size_t n)
{
    // Growth is by at least half, so that repeated small steps do not move the text each time: at
    // capacity 1000, asking for 1001 gives 1500.
    if (!data_ || n > capacity_)
        reserve(std::max(n, capacity_ + capacity_ / 2));
    size_ = n;
    // The end has moved, so the padding is cleared again. When the text grows, the bytes between
    // the old size and n are left for the caller to fill.
    std::memset(data_ + n, 0, padding);
}

namespace {

std::string position(std::string_view text, std::size_t offset)
{
    return json_text::position(text, offset);
}

bool json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A first look at one byte: 't', 'f' and 'n' may begin true, false and null, and whether the rest
// is right is left to the parser.
bool begins_value(char c)
{
    return c == '{' || c == '[' || c == '"' || c == '-' || (c >= '0' && c <= '9') || c == 't' ||
           c == 'f' || c == 'n';
}

// Refuses text[from, to) when it holds a NUL byte, or when the first byte
// of text that is not whitespace cannot begin a JSON value.
void check_text_start(std::string_view text, std::size_t from, std::size_t to, bool &seen_value)
{
    // The offset is counted from the start of the whole text, not from the part being checked, so
    // the message gives the position in the file.
    if (const void *nul = std::memchr(text.data() + from, 0, to - from)) {
        const std::size_t at = static_cast<std::size_t>(static_cast<const char *>(nul) - text.data());
        throw BadInput("$", "not JSON text: a NUL byte at " + position(text, at));
    }
    // seen_value belongs to the caller and carries over between chunks: after a chunk of
    // whitespace alone, the next call goes on looking. Once it is set, later chunks are searched
    // for NUL bytes alone.
    for (std::size_t i = from; !seen_value && i < to; ++i) {
        if (json_space(text[i]))
            continue;
        seen_value = true;
        if (!begins_value(text[i]))
            throw BadInput("$", "not JSON text: it begins with '" + json_text::shown(text.substr(i, 1)) +
                                    "' at " + position(text, i));
    }
}

}  // namespace

// The path "-" stands for standard input. Both ways go on to read_model_fd, which tells a regular
// file from a stream by the descriptor.
PaddedText read_model_file(const std::string &path, std::size_t stream_limit)
{
    const bool is_stdin = path == "-";
    // O_NOCTTY keeps a terminal given as the path from becoming the controlling terminal, and
    // O_CLOEXEC keeps the descriptor out of programs the process starts.
    const int fd = is_stdin ? 0 : open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        throw InputError(std::string("cannot read: ") + std::strerror(errno));
    struct Closer {
        int fd;
        ~Closer()
        {
            // Standard input belongs to the process and is left open.
            if (fd > 0)
                close(fd);
        }
    } closer{fd};
    return read_model_fd(fd, stream_limit);
}

// Reads to the end in chunks: text is enlarged, read into, and cut back to what arrived. A chunk
// is checked before the next one is read, so a binary file or an endless stream is refused early.
// The descriptor stays the caller's to close.
PaddedText read_model_fd(int fd, std::size_t stream_limit)
{
    struct stat st {};
    const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    // A stream does not tell its size ahead, so it has a limit of its own, which cannot raise the
    // general one.
    const std::size_t limit = regular ? max_file_size : std::min(stream_limit, max_file_size);
    PaddedText text;
    // The 4096 spare bytes are for the read that finds the end: a file of 10,000 bytes gets room
    // for 14,096, enough for its content and then a last read of 4096 without a new allocation.
    if (regular && st.st_size > 0)
        text.reserve(std::min(static_cast<std::size_t>(st.st_size), max_file_size) + 4096);
    // Allocates when nothing was reserved, so that an empty input also gives a text with padding.
    text.resize(0);
    bool seen_value = false;
    std::size_t chunk = 1 << 16;
    for (;;) {
        const std::size_t size = text.size();
        // A regular file is read into the room reserved for it: the last
        // read, which finds its end, fits in the slack of that room.
        std::size_t want = chunk;
        // Past the size fstat gave, reading goes on 4096 bytes at a time until read returns 0,
        // because the file may have grown or its size may have been reported as 0.
        if (regular && size < static_cast<std::size_t>(st.st_size))
            want = std::min(want, static_cast<std::size_t>(st.st_size) - size);
        else if (regular)
            want = std::min<std::size_t>(want, 4096);
        text.resize(size + want);
        ssize_t n;
        // A read broken off by a signal before any byte arrived is tried again and is not an
        // error.
        do
            n = read(fd, text.data() + size, want);
        while (n < 0 && errno == EINTR);
        if (n < 0)
            throw InputError(std::string("cannot read: ") + std::strerror(errno));
        text.resize(size + static_cast<std::size_t>(n));
        if (n == 0)
            break;
        // This comes before the size test, so that a large file that is not JSON is refused for
        // its content.
        check_text_start(text.view(), size, text.size(), seen_value);
        // The test follows the read, so text can pass the limit by up to one chunk before it is
        // refused.
        if (text.size() > limit)
            throw BadInput("$", regular ? "the file holds more than " + std::to_string(limit) +
                                              " bytes, the most a model file may hold"
                                        : "more than " + std::to_string(limit) +
                                              " bytes from a pipe or device, the limit for them");
        // Chunks double from 64 KiB up to 4 MiB, which keeps small inputs cheap and large ones
        // down to few calls.
        chunk = std::min<std::size_t>(chunk * 2, 1 << 22);
    }
    return text;
}

// --- loading ---------------------------------------------------------------

namespace {

// What a JSON value is, as the messages name it.
enum class Shape { integer, real, text, symbol, table, object, boolean, null };

// The article is part of the name, as the messages put it straight after "not".
const char *shape_name(Shape s)
{
    switch (s) {
    case Shape::integer: return "an integer";
    case Shape::real: return "a real";
    case Shape::text: return "a text";
    case Shape::symbol: return "a symbol";
    case Shape::table: return "a table";
    case Shape::object: return "an object";
    case Shape::boolean: return "a boolean";
    case Shape::null: return "null";
    }
    // Reached for a value outside the enumerators, which the switch has no case for.
    return "a value";
}

// The form goes by spelling and not by value: 3.0 and 1e2 are real, though both are whole numbers.
enum class NumberForm { bad, integer, real };

// A JSON number: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
NumberForm number_form(std::string_view s)
{
    std::size_t i = 0;
    const auto digits = [&] {
        const std::size_t from = i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9')
            ++i;
        return i > from;
    };
    bool real = false;
    if (i < s.size() && s[i] == '-')
        ++i;
    // A leading 0 must stand alone. For 01, i stops at the 1, neither a point nor an exponent
    // follows, and the test for the end refuses it.
    if (i < s.size() && s[i] == '0')
        ++i;
    else if (!digits())
        return NumberForm::bad;
    if (i < s.size() && s[i] == '.') {
        ++i;
        real = true;
        if (!digits())
            return NumberForm::bad;
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        real = true;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            ++i;
        if (!digits())
            return NumberForm::bad;
    }
    if (i != s.size())
        return NumberForm::bad;
    return real ? NumberForm::real : NumberForm::integer;
}

// The parser's raw tokens run on to the start of the next token, so the blanks must go before a
// token is compared with a word or matched as a number.
std::string_view trimmed(std::string_view token)
{
    while (!token.empty() && json_space(token.back()))
        token.remove_suffix(1);
    return token;
}

// The keys that decide what an object value is.
struct ObjectKeys {
    bool symbol = false, kind = false, rows = false;
    // Counts unknown keys too, which is how symbol() and table_object() notice that there are
    // extra ones.
    std::size_t count = 0;
    Shape shape() const
    {
        // "symbol" wins over the other two: {"symbol": "a", "rows": []} is taken for a symbol, and
        // symbol() then refuses it for its second key.
        if (symbol)
            return Shape::symbol;
        return kind || rows ? Shape::table : Shape::object;
    }
};

// Builds the host's model from the parser's values as it walks them,
// keeping the path of the value being read so that every refusal can say
// where it is.
class Loader {
public:
    // Holds a view and a reference, so both the text and the host must outlive the loader.
    Loader(std::string_view text, velk::Host &host) : text_(text), host_(host) {}

    // Returns the ids in the order of the file. It needs exactly one "objects" key at the top
    // level and nothing after the closing brace.
    std::vector<velk::ObjectId> model(od::document &doc)
    {
        od::json_type type;
        check(doc.type().get(type));
        if (type != od::json_type::object) {
            // What the top level is, for the message.
            Shape shape = Shape::object;
            switch (type) {
            case od::json_type::array: shape = Shape::table; break;
            case od::json_type::string: shape = Shape::text; break;
            case od::json_type::boolean: shape = Shape::boolean; break;
            case od::json_type::null: shape = Shape::null; break;
            // A number lands here, and its token tells a real from an integer. A token that is no
            // number would pass as an integer, but fail() looks for syntax errors before it uses
            // the message.
            default: {
                std::string_view token;
                check(doc.raw_json_token().get(token));
                shape = number_form(trimmed(token)) == NumberForm::real ? Shape::real : Shape::integer;
            }
            }
            fail("a model must be an object with \"objects\", not " + std::string(shape_name(shape)));
        }
        od::object top;
        check(doc.get_object().get(top));
        bool seen = false;
        std::vector<velk::ObjectId> ids;
        for (auto member : top) {
            od::field field;
            check(std::move(member).get(field));
            const std::string_view key = unescaped_key(field);
            // Made before the tests below, so that their refusals have this key in the path.
            Key at(*this, key);
            if (key != "objects")
                fail("unknown key; a model has only \"objects\"");
            if (seen)
                fail("duplicate key");
            seen = true;
            objects(field.value(), ids);
        }
        if (!seen)
            fail("missing \"objects\"");
        // At the end of the document current_location gives an error. When it succeeds, something
        // follows the object, as in {"objects": []} 1.
        const char *rest = nullptr;
        if (!doc.current_location().get(rest))
            syntax(simdjson::TRAILING_CONTENT);
        return ids;
    }

private:
    // The path is kept as segments and spelled out only for a refusal.
    struct Segment {
        // A view into the file's text or, for a key with escapes, into the parser's string buffer.
        std::string_view key;  // a member, unless is_index
        std::size_t index;
        bool is_index;
    };

    // The path gains a segment for the life of one of these.  The loader
    // goes no deeper than max_depth containers (enter), so a fixed array
    // holds the path.
    struct Key {
        // The destructor takes the segment off again, so the path is right after a return, a
        // continue or a throw. Segments must end in the reverse order of their making, which
        // nested scopes ensure.
        Key(Loader &l, std::string_view key) : l(l) { l.path_[l.depth_++] = {key, 0, false}; }
        ~Key() { --l.depth_; }
        Loader &l;
    };
    struct Index {
        Index(Loader &l, std::size_t i) : l(l) { l.path_[l.depth_++] = {{}, i, true}; }
        ~Index() { --l.depth_; }
        Loader &l;
    };

    // Must be called while the Key and Index objects around the refused value are alive, since
    // depth_ shrinks as they end.
    std::string path_text() const
    {
        std::string p = "$";
        for (std::size_t i = 0; i < depth_; ++i)
            p += path_[i].is_index ? path_index(path_[i].index) : path_key(path_[i].key);
        return p;
    }

    // A file that is not JSON, or nested too deep, is refused as such
    // before anything the format says about its values, wherever in the
    // file the two are.
    void refuse_if_malformed()
    {
        // Scans the whole text again from its start, a cost paid on refusals alone. When the text
        // is well formed this returns, and the caller throws its own message.
        if (auto e = json_text::find_syntax_error(text_, max_depth))
            throw BadInput(std::move(e->path), e->what);
    }

    // The message comes without a place, which path_text() adds from the segments now held. Being
    // noreturn, it can end a function that must return a value, as in value().
    [[noreturn]] void fail(const std::string &message)
    {
        refuse_if_malformed();
        throw BadInput(path_text(), message);
    }

    [[noreturn]] void syntax(simdjson::error_code e)
    {
        refuse_if_malformed();
        // The parser and the locator disagree: say what the parser said.
        throw BadInput(path_text(), std::string("malformed JSON: ") + simdjson::error_message(e));
    }

    void check(simdjson::error_code e)
    {
        if (e)
            syntax(e);
    }

    // The content of the string whose text starts at raw (after its
    // opening quote), when it holds no escape: a view into the file's text
    // itself, neither unescaped nor copied by the parser.
    std::optional<std::string_view> escape_free_string(const char *raw) const
    {
        // The search stops at the first quote. In a\"b that is the escaped one, but its backslash
        // stands before it, so the result is nullopt and never a string cut short.
        const char *end = text_.data() + text_.size();
        const char *quote = static_cast<const char *>(std::memchr(raw, '"', static_cast<std::size_t>(end - raw)));
        if (!quote || std::memchr(raw, '\\', static_cast<std::size_t>(quote - raw)))
            return std::nullopt;
        return std::string_view(raw, static_cast<std::size_t>(quote - raw));
    }

    // A key with escapes is unescaped into the parser's string buffer. In both cases the view
    // lasts as long as the text and the parser do, so it can be kept on the path.
    std::string_view unescaped_key(od::field &field)
    {
        if (const auto verbatim = escape_free_string(field.key().raw()))
            return *verbatim;
        std::string_view key;
        check(field.unescaped_key().get(key));
        return key;
    }

    // To be called before a container is opened, while the path still ends at the container
    // itself: depth_ is then the number of containers around it. model() opens the top object
    // without this call, as depth_ is 0 there.
    void enter()
    {
        if (depth_ >= static_cast<std::size_t>(max_depth))
            fail("nested deeper than " + std::to_string(max_depth) + " levels");
    }

    // Looks at the value without consuming it, so it can still be classified or read afterwards.
    od::json_type type_of(od::value &v)
    {
        od::json_type t;
        check(v.type().get(t));
        return t;
    }

    static std::string_view token(od::value &v) { return trimmed(v.raw_json_token()); }

    // Looks at the keys of an object value without reading their values,
    // then rewinds it.
    ObjectKeys object_keys(od::object &obj)
    {
        ObjectKeys k;
        for (auto member : obj) {
            od::field field;
            check(std::move(member).get(field));
            const std::string_view key = unescaped_key(field);
            // Points to the flag of one of the three known keys, and is null for others, which are
            // just counted. Refusing a second "kind" or "rows" here lets table_object() compare
            // the count with the flags without duplicates in the way.
            bool *flag = key == "symbol" ? &k.symbol : key == "kind" ? &k.kind : key == "rows" ? &k.rows : nullptr;
            if (flag && *flag) {
                Key at(*this, key);
                fail("duplicate key");
            }
            if (flag)
                *flag = true;
            ++k.count;
        }
        // Without the rewind, symbol() and table_object() would find the object already at its
        // end.
        check(obj.reset().error());
        return k;
    }

    struct Classified {
        Shape shape;
        // Stays bad for whatever is not a number.
        NumberForm number = NumberForm::bad;
        std::string_view token;  // numbers
        ObjectKeys keys;         // objects
    };

    // Finds the shape without reading the value. An object is the exception: it is entered and
    // opened into obj here to look at its keys, and the caller must go on with obj. An array is
    // left unopened, so whoever reads it calls enter().
    Classified classify(od::value &v, od::object &obj)
    {
        Classified c{Shape::null, NumberForm::bad, {}, {}};
        switch (type_of(v)) {
        case od::json_type::number:
            c.token = token(v);
            c.number = number_form(c.token);
            // The parser goes by the first byte of a value, so 01 or -x also arrives as a number
            // and has to be matched in full.
            if (c.number == NumberForm::bad)
                syntax(simdjson::NUMBER_ERROR);
            c.shape = c.number == NumberForm::integer ? Shape::integer : Shape::real;
            return c;
        case od::json_type::string: c.shape = Shape::text; return c;
        case od::json_type::array: c.shape = Shape::table; return c;
        case od::json_type::boolean:
            c.token = token(v);
            // Checked as a whole word, since a first letter is enough for the parser to call tru a
            // boolean.
            if (c.token != "true" && c.token != "false")
                syntax(simdjson::T_ATOM_ERROR);
            c.shape = Shape::boolean;
            return c;
        case od::json_type::null:
            if (token(v) != "null")
                syntax(simdjson::N_ATOM_ERROR);
            c.shape = Shape::null;
            return c;
        case od::json_type::object:
            enter();
            check(v.get_object().get(obj));
            c.keys = object_keys(obj);
            c.shape = c.keys.shape();
            return c;
        }
        syntax(simdjson::INCORRECT_TYPE);
    }

    // A JSON integer that must fit in 32 bits.
    int integer(std::string_view lexeme)
    {
        // lexeme must have the integer form from number_form: an optional minus, then digits. No
        // other character is looked for below.
        const bool negative = lexeme[0] == '-';
        std::uint64_t magnitude = 0;
        bool big = false;
        for (std::size_t i = negative ? 1 : 0; i < lexeme.size(); ++i) {
            magnitude = magnitude * 10 + static_cast<unsigned>(lexeme[i] - '0');
            // Stopping just past 2^32 keeps magnitude within 64 bits however many digits follow:
            // it reaches 2^32 * 10 + 9 at most.
            if (magnitude > (std::uint64_t(1) << 32)) {
                big = true;
                break;
            }
        }
        // The negative side goes one further: -2147483648 is taken, while 2147483648 is refused.
        const std::uint64_t most = negative ? std::uint64_t(1) << 31 : std::uint64_t(INT_MAX);
        if (big || magnitude > most)
            fail("integer " + std::string(lexeme) + " is out of range (32-bit)");
        // Negated in 64 bits, because 2147483648 does not fit in an int before its sign is
        // changed.
        return negative ? static_cast<int>(-static_cast<std::int64_t>(magnitude))
                        : static_cast<int>(magnitude);
    }

    // Any JSON number read as a real.
    double real(od::value &v, std::string_view lexeme)
    {
        double d = 0;
        // An integer lexeme is welcome too: 5 gives 5.0. An error from the parser and a result
        // that is not finite end in the same refusal.
        if (v.get_double().get(d) || !std::isfinite(d))
            fail("number " + std::string(lexeme) + " is out of range (beyond a double)");
        return d;
    }

    std::string text(od::value &v)
    {
        std::string_view s;
        const std::string_view t = token(v);
        if (t.size() >= 2 && t.front() == '"') {
            // t begins with the opening quote, so the content starts one byte on.
            if (const auto verbatim = escape_free_string(t.data() + 1)) {
                od::raw_json_string consumed;
                // The content came from the file's text, but the value must still be read to move
                // the parser past it.
                check(v.get_raw_json_string().get(consumed));
                return std::string(*verbatim);
            }
        }
        // A string with an escape is unescaped by the parser, which also reports an escape that is
        // not valid.
        check(v.get_string().get(s));
        return std::string(s);
    }

    void objects(od::value &v, std::vector<velk::ObjectId> &ids)
    {
        od::array arr;
        if (type_of(v) != od::json_type::array) {
            od::object obj;
            // classify is called just to name the shape. For an object it may refuse first, for
            // instance over two "kind" keys.
            fail("\"objects\" must be an array, not " + std::string(shape_name(classify(v, obj).shape)));
        }
        enter();
        check(v.get_array().get(arr));
        std::size_t i = 0;
        for (auto element : arr) {
            od::value item;
            check(std::move(element).get(item));
            // Placed before object() runs, so that its refusals tell which object they mean,
            // counted from 0.
            Index at(*this, i++);
            ids.push_back(object(item));
        }
    }

    velk::ObjectId object(od::value &v)
    {
        od::object obj;
        if (type_of(v) != od::json_type::object)
            fail("an object of the model must be a JSON object, not " +
                 std::string(shape_name(classify(v, obj).shape)));
        enter();
        check(v.get_object().get(obj));
        // Created at once, "name" and "model" filled in when they come:
        // the host keeps them first whatever the order in the file.
        const velk::ObjectId id = host_.add_object({}, {});
        // The reference is used until the object is complete, and no other object is added to the
        // host in between. A refusal from here on leaves this object in the host.
        velk::Row &row = host_.attributes(id);
        bool has_name = false, has_model = false, has_attributes = false;
        for (auto member : obj) {
            od::field field;
            check(std::move(member).get(field));
            const std::string_view key = unescaped_key(field);
            Key at(*this, key);
            od::value &value = field.value();
            const bool is_name = key == "name";
            if (is_name || key == "model") {
                // One branch serves both keys, and seen refers to the flag of the one at hand.
                bool &seen = is_name ? has_name : has_model;
                if (seen)
                    fail("duplicate key");
                seen = true;
                od::object ignored;
                if (type_of(value) != od::json_type::string)
                    fail("\"" + std::string(key) + "\" must be a text, not " +
                         shape_name(classify(value, ignored).shape));
                std::string s = text(value);
                // insert returns false for a name that an earlier object of this load has taken.
                // Models may repeat.
                if (is_name && !names_.insert(s).second)
                    fail("another object is named \"" + s + "\"");
                *row.find(key) = velk::Value::text(std::move(s));
            } else if (key == "attributes") {
                if (has_attributes)
                    fail("duplicate key");
                has_attributes = true;
                attributes(value, row);
            } else {
                fail("unknown key; an object has \"name\", \"model\" and \"attributes\"");
            }
        }
        // The members may come in any order, so what is missing is known after the last one.
        if (!has_name)
            fail("missing \"name\"");
        if (!has_model)
            fail("missing \"model\"");
        if (!has_attributes)
            fail("missing \"attributes\"");
        return id;
    }

    void attributes(od::value &v, velk::Row &row)
    {
        od::object obj;
        if (type_of(v) != od::json_type::object)
            fail("\"attributes\" must be an object, not " + std::string(shape_name(classify(v, obj).shape)));
        enter();
        check(v.get_object().get(obj));
        // Objects of a model tend to have as many attributes as the one
        // before: room for that many at once, what is left given back.
        row.reserve(row.size() + attributes_hint_);
        // Leaves out what the row already held, its "name" and "model", so that the hint counts
        // attributes alone.
        const std::size_t own = row.size();
        for (auto member : obj) {
            od::field field;
            check(std::move(member).get(field));
            const std::string_view key = unescaped_key(field);
            Key at(*this, key);
            // The row holds both names from the start, so add() would call these duplicate keys.
            // This message gives the real reason.
            if (key == "name" || key == "model")
                fail("\"" + std::string(key) + "\" is the object's own \"" + std::string(key) +
                     "\"; it cannot also be an attribute");
            add(row, key, field.value(), Place::object);
        }
        attributes_hint_ = row.size() - own;
        row.shrink_to_fit();
    }

    // Adds attribute name, read at place in, to row.
    void add(velk::Row &row, std::string_view name, od::value &v, Place in)
    {
        // Keeps the names in a row unique. It comes before the value is read, so the refusal is
        // about the key whatever its value is.
        if (row.find(name))
            fail("duplicate key");
        row.append(std::string(name), value(v, name, in));
    }

    velk::Value value(od::value &v, std::string_view name, Place in)
    {
        // Filled by classify when v is an object, and handed on below with the keys already found,
        // so that v is not opened twice.
        od::object obj;
        const Classified c = classify(v, obj);
        // Decided by name before the shape is used, so that 5 is stored as the real 5.0 and not as
        // an integer.
        if (place_rules::is_start_time(name)) {
            if (c.shape != Shape::integer && c.shape != Shape::real)
                fail(std::string("\"IGRP Start Time\" must be a number (it is read as a real), not ") +
                     shape_name(c.shape));
            return velk::Value::real(real(v, c.token));
        }
        // A tag that passes is read by its shape below, like other integers and symbols.
        if (place_rules::is_process_tag(name) && c.shape != Shape::integer && c.shape != Shape::symbol)
            fail(std::string("\"Process Tag\" must be an integer or a symbol, not ") + shape_name(c.shape));
        // Null when no rule covers this name at this place. It is passed down with the table,
        // where row_place finds the place of its rows from it.
        const Rule *rule = place_rules::find(in, name);
        if (rule && rule->table_required && c.shape != Shape::table)
            fail("\"" + std::string(name) + "\" must be a table (it is read as one), not " + shape_name(c.shape));

        switch (c.shape) {
        case Shape::integer: return velk::Value::integer(integer(c.token));
        case Shape::real: return velk::Value::real(real(v, c.token));
        case Shape::text: return velk::Value::text(text(v));
        case Shape::table:
            // A table has two forms: a bare array, which gets the default kind, and an object with
            // "kind" and "rows". The array still needs its depth check, which classify has already
            // made for the object.
            if (type_of(v) == od::json_type::array) {
                enter();
                od::array arr;
                check(v.get_array().get(arr));
                return velk::Value::table(rows(arr, velk::Table::default_kind, rule));
            }
            return velk::Value::table(table_object(obj, c.keys, rule));
        case Shape::symbol: return velk::Value::symbol(symbol(obj, c.keys));
        case Shape::object:
            fail("an object value must be a symbol {\"symbol\": TEXT} or a table {\"kind\": K, \"rows\": [...]}");
        case Shape::null: fail("null is not a value; it stands only for a missing row of a table");
        case Shape::boolean: fail("a boolean is not a value of the model (use an integer or a symbol)");
        }
        fail("not a value of the model");
    }

    std::string symbol(od::object &obj, const ObjectKeys &keys)
    {
        // This shape means that a "symbol" key was seen, so a count of 1 leaves no other key and
        // the loop below runs once.
        if (keys.count != 1)
            fail("a symbol is {\"symbol\": TEXT} with nothing else");
        std::string s;
        for (auto member : obj) {
            od::field field;
            check(std::move(member).get(field));
            Key at(*this, unescaped_key(field));
            od::value &v = field.value();
            od::object ignored;
            if (type_of(v) != od::json_type::string)
                fail(std::string("a symbol must be a text, not ") + shape_name(classify(v, ignored).shape));
            s = text(v);
        }
        return s;
    }

    velk::Table table_object(od::object &obj, const ObjectKeys &keys, const Rule *rule)
    {
        velk::Table t;
        // An unknown key shows as a difference: {"kind": 1, "rows": [], "x": 0} counts 3 against
        // 2. The walk then finds that key to put it on the path. As object_keys has refused
        // duplicates of the two, the walk ends in a refusal.
        if (keys.count != (keys.kind ? 1u : 0u) + (keys.rows ? 1u : 0u)) {
            for (auto member : obj) {
                od::field field;
                check(std::move(member).get(field));
                const std::string_view key = unescaped_key(field);
                Key at(*this, key);
                if (key != "kind" && key != "rows")
                    fail("unknown key; a table is {\"kind\": K, \"rows\": [...]}");
            }
        }
        // Here one of the two may still be absent, as in {"rows": []}.
        if (!keys.kind || !keys.rows)
            fail("a table is {\"kind\": K, \"rows\": [...]}, with both");
        // The kind is read first, wherever it is, for the rows' table.
        int kind = 0;
        for (auto member : obj) {
            od::field field;
            check(std::move(member).get(field));
            const std::string_view key = unescaped_key(field);
            if (key != "kind")
                continue;
            Key at(*this, key);
            od::value &v = field.value();
            od::object ignored;
            const Classified c = classify(v, ignored);
            if (c.shape != Shape::integer)
                fail(std::string("\"kind\" must be an integer, not ") + shape_name(c.shape));
            kind = integer(c.token);
            break;
        }
        // The second pass starts again from the first key, because "rows" may stand before "kind"
        // and have been skipped.
        check(obj.reset().error());
        for (auto member : obj) {
            od::field field;
            check(std::move(member).get(field));
            const std::string_view key = unescaped_key(field);
            if (key != "rows")
                continue;
            Key at(*this, key);
            od::value &v = field.value();
            od::object ignored;
            if (type_of(v) != od::json_type::array)
                fail(std::string("\"rows\" must be an array, not ") + shape_name(classify(v, ignored).shape));
            enter();
            od::array arr;
            check(v.get_array().get(arr));
            t = rows(arr, kind, rule);
            break;
        }
        return t;
    }

    velk::Table rows(od::array &arr, int kind, const Rule *rule)
    {
        velk::Table t(kind);
        std::size_t i = 0;
        // The rows of a table tend to have as many attributes as the one
        // before.
        std::size_t hint = 0;
        for (auto element : arr) {
            od::value item;
            check(std::move(element).get(item));
            Index at(*this, i);
            // The rules for a row's attributes can depend on its position, so the place is found
            // anew from i. Missing rows count as positions too.
            const Place place = place_rules::row_place(rule, i);
            ++i;
            const od::json_type type = type_of(item);
            if (type == od::json_type::null) {
                // As in classify, the type says no more than that the value starts like null.
                if (token(item) != "null")
                    syntax(simdjson::N_ATOM_ERROR);
                // The missing row takes up a position, so the rows after it keep their index.
                t.add_missing();
                continue;
            }
            if (type != od::json_type::object) {
                od::object ignored;
                fail(std::string("a row must be an object of attributes, or null for a missing row, not ") +
                     shape_name(classify(item, ignored).shape));
            }
            enter();
            od::object obj;
            check(item.get_object().get(obj));
            velk::Row row;
            row.reserve(hint);
            for (auto member : obj) {
                od::field field;
                check(std::move(member).get(field));
                const std::string_view key = unescaped_key(field);
                Key key_at(*this, key);
                add(row, key, field.value(), place);
            }
            // A missing row leaves the hint alone, so the row after it still gets the count of the
            // last real one.
            hint = row.size();
            row.shrink_to_fit();
            t.rows.emplace_back(std::move(row));
        }
        t.rows.shrink_to_fit();
        return t;
    }

    std::string_view text_;
    velk::Host &host_;
    // A container at depth max_depth is refused; its key or index, and
    // that of the member being looked at in it, may still be on the path.
    Segment path_[max_depth + 2];
    std::size_t depth_ = 0;
    // Holds the names read in this load; objects that were in the host before it are not looked
    // at.
    std::unordered_set<std::string> names_;
    std::size_t attributes_hint_ = 0;  // the attributes of the object before
};

}  // namespace

std::vector<velk::ObjectId> load_model(const PaddedText &text, velk::Host &host)
{
    const std::string_view view = text.view();
    bool seen_value = false;
    // read_model_fd has checked its text already, but load_model also takes text that did not come
    // from there.
    check_text_start(view, 0, view.size(), seen_value);
    // One parser per call: nothing is shared between threads.
    od::parser parser;
    // Reads through the parser's buffers, so it is declared after the parser and destroyed before
    // it.
    od::document doc;
    Loader loader(view, host);
    const simdjson::error_code e =
        parser.iterate(simdjson::padded_string_view(view.data(), view.size(), view.size() + PaddedText::padding))
            .get(doc);
    // These errors come before the walk has a path, so the locator is asked for the place, and "$"
    // serves when it finds none.
    if (e) {
        if (auto found = json_text::find_syntax_error(view, max_depth))
            throw BadInput(std::move(found->path), found->what);
        throw BadInput("$", std::string("malformed JSON: ") + simdjson::error_message(e));
    }
    return loader.model(doc);
}

std::vector<velk::ObjectId> load_model(std::string_view text, velk::Host &host)
{
    // The padded copy lasts until the load returns. That is long enough, since names and texts are
    // copied into strings on their way to the host.
    return load_model(PaddedText(text), host);
}

// --- writing ---------------------------------------------------------------

void append_real(std::string &out, double value)
{
    if (!std::isfinite(value)) {
        out += "null";  // as JSON libraries write it; the reader refuses it
        return;
    }
    if (value == 0) {
        // -0.0 compares equal to 0, so its sign has to come from signbit.
        out += std::signbit(value) ? "-0.0" : "0.0";
        return;
    }
    // The shortest digits that read back as value, then laid out with the
    // decimal point where a reader expects it: 30.0, 0.001, 1e+300, 1e-07.
    char sci[40];
    const auto r = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific);
    std::string_view s(sci, static_cast<std::size_t>(r.ptr - sci));
    if (s[0] == '-') {
        out += '-';
        s.remove_prefix(1);
    }
    const std::size_t e_at = s.find('e');
    char digits[24];
    int k = 0;
    // Gathers the digits without the point: 1.25e+01 gives 125 and k = 3. The shortest form of a
    // double has at most 17 digits, so the array holds them.
    for (std::size_t i = 0; i < e_at; ++i)
        if (s[i] != '.')
            digits[k++] = s[i];
    int exponent = 0;
    // from_chars takes a minus but no plus, so a plus is stepped over: e+01 is read from 01, and
    // e-03 from -03.
    std::from_chars(s.data() + e_at + (s[e_at + 1] == '+' ? 2 : 1), s.data() + s.size(), exponent);
    const int n = exponent + 1;  // where the decimal point goes
    constexpr int min_exp = -4, max_exp = 15;
    // Whole numbers: 3e+01 has k = 1 and n = 2, so one zero is added to give 30.0. The .0 matters,
    // since number_form would read 30 back as an integer. 1e14 (n = 15) is still written out,
    // while 1e15 gets an exponent.
    if (k <= n && n <= max_exp) {
        out.append(digits, static_cast<std::size_t>(k));
        out.append(static_cast<std::size_t>(n - k), '0');
        out += ".0";
    } else if (0 < n && n <= max_exp) {
        // The point falls among the digits: 125 with n = 2 gives 12.5.
        out.append(digits, static_cast<std::size_t>(n));
        out += '.';
        out.append(digits + n, static_cast<std::size_t>(k - n));
    } else if (min_exp < n && n <= 0) {
        // 0.001 has the digit 1 and n = -2, so two zeros follow the point. 0.0001 (n = -3) is the
        // last power of ten written this way; 0.00001 becomes 1e-05.
        out += "0.";
        out.append(static_cast<std::size_t>(-n), '0');
        out.append(digits, static_cast<std::size_t>(k));
    } else {
        // Digits 15 with n = -6 give 1.5e-07: one digit before the point, and an exponent with its
        // sign and at least two digits.
        out += digits[0];
        if (k > 1) {
            out += '.';
            out.append(digits + 1, static_cast<std::size_t>(k - 1));
        }
        const int e = n - 1;
        out += e < 0 ? "e-" : "e+";
        const int a = e < 0 ? -e : e;
        if (a < 10)
            out += '0';
        char buf[8];
        const auto er = std::to_chars(buf, buf + sizeof buf, a);
        out.append(buf, static_cast<std::size_t>(er.ptr - buf));
    }
}

namespace {

// Writes through a cursor into a buffer: the buffer is grown ahead (its
// new bytes written once, by the cursor), so that the writer's many small
// pieces cost no call each.  Without a sink the buffer is the caller's
// string, grown to the whole text and cut to what was written at the end;
// with one, a buffer of about chunk bytes is handed to the sink each time
// it fills, and the text is never held whole.
class Out {
public:
    // 1 MiB: the slack asked for when the buffer grows, and so about the size of a piece for the
    // sink.
    static constexpr std::size_t chunk = std::size_t(1) << 20;

    // Text goes after what s already holds, because grow starts from its size while p_ is null.
    explicit Out(std::string &s) : s_(s) { grow(0); }
    // Keeps a pointer to the sink, which must outlive this object.
    explicit Out(const Sink &sink) : s_(own_), sink_(&sink) { grow(0); }
    ~Out()
    {
        // Until this runs the caller's string is longer than its text, so it must not be used
        // while the Out is alive.
        if (!sink_)
            s_.resize(used());
    }

    // Room for n more bytes.
    void room(std::size_t n)
    {
        // After this call n bytes can be written through p_ without another test. It may move or
        // empty the buffer, so p_ must be read after it and not before.
        if (static_cast<std::size_t>(end_ - p_) < n)
            make_room(n);
    }
    void put(char c)
    {
        room(1);
        *p_++ = c;
    }
    void put(std::string_view t)
    {
        room(t.size());
        std::memcpy(p_, t.data(), t.size());
        p_ += t.size();
    }
    // A literal: its size is known, so the copy is a move of a few bytes.
    template <std::size_t N> void put(const char (&t)[N])
    {
        // N counts the closing NUL, which is not written.
        room(N - 1);
        std::memcpy(p_, t, N - 1);
        p_ += N - 1;
    }
    void spaces(std::size_t n)
    {
        room(n);
        std::memset(p_, ' ', n);
        p_ += n;
    }
    void integer(long long v)
    {
        // The longest value, -9223372036854775808, has 20 characters, so to_chars does not run out
        // of room.
        room(24);
        p_ = std::to_chars(p_, p_ + 24, v).ptr;
    }
    // Hands what is left to the sink; with none, nothing to do.
    void finish()
    {
        // With a sink, this has to follow the last put, since the destructor hands nothing over.
        if (sink_)
            flush();
    }
    // Text already in JSON form that Out cannot write itself.
    std::string &scratch() { return scratch_; }

private:
    std::size_t used() const { return static_cast<std::size_t>(p_ - s_.data()); }

    void flush()
    {
        // The view is good until the sink returns: the cursor then goes back to the start and the
        // bytes are overwritten. An empty buffer makes no call.
        if (p_ != s_.data())
            (*sink_)(std::string_view(s_.data(), used()));
        p_ = s_.data();
    }

    void make_room(std::size_t n)
    {
        if (sink_) {
            flush();
            // A piece larger than the whole buffer does not fit even when it is empty, and then
            // the buffer grows for it.
            if (static_cast<std::size_t>(end_ - p_) >= n)
                return;
        }
        grow(n);
    }

    // The string is grown a megabyte at a time within its capacity (the
    // bytes are cleared when it grows, and pages cleared count as memory in
    // use), by half beyond it.
    void grow(std::size_t n)
    {
        // Taken before resize, which may move the string and leave p_ pointing into freed memory.
        // Both pointers are set anew below.
        const std::size_t used = p_ ? this->used() : s_.size();
        std::size_t want = used + n + chunk;
        // For a large text the half outweighs the megabyte: with 4 MiB used, the new size is about
        // 6 MiB and not 5, so the text is copied fewer times as it grows.
        if (want > s_.capacity())
            want = std::max(want, used + n + (used >> 1));
        else
            want = std::min(want, s_.capacity());
        s_.resize(want);
        p_ = s_.data() + used;
        end_ = s_.data() + s_.size();
    }

    std::string own_;  // the buffer, with a sink
    std::string &s_;
    const Sink *sink_ = nullptr;
    char *p_ = nullptr;
    char *end_ = nullptr;
    // One string shared by quoted() and Writer::value, kept so that its memory is used again. Its
    // content must be put into the buffer before the next user clears it.
    std::string scratch_;
};

void quoted(Out &out, std::string_view s)
{
    // Plain ASCII, the usual case, goes straight through.
    std::size_t i = 0;
    while (i < s.size() && json_text::verbatim_in_string(static_cast<unsigned char>(s[i])))
        ++i;
    if (i == s.size()) {
        // Room for the text and both quotes at once, so the three puts below find it ready.
        out.room(s.size() + 2);
        out.put('"');
        out.put(s);
        out.put('"');
        return;
    }
    // A single byte that cannot stand as it is sends the whole string through append_quoted, from
    // its first byte.
    std::string &t = out.scratch();
    t.clear();
    json_text::append_quoted(t, s);
    out.put(t);
}

// Lays out the model with two spaces a level. row, rows and value call one another as tables nest.
// The level passed down is that of the line on which the value starts, so that its closing bracket
// lines up with that line.
class Writer {
public:
    explicit Writer(std::string &s) : out(s) {}
    explicit Writer(const Sink &sink) : out(sink) {}

    void model(const velk::Host &host, const std::vector<velk::ObjectId> &ids,
               const std::function<void(std::size_t)> &before_each = {})
    {
        if (ids.empty()) {
            out.put("{\n  \"objects\": []\n}\n");
            out.finish();
            return;
        }
        out.put("{\n  \"objects\": [\n");
        for (std::size_t i = 0; i < ids.size(); ++i) {
            // Called before anything of object i is read from the host here, so the caller can
            // still change that object.
            if (before_each)
                before_each(i);
            // The comma goes before an element and not after it, as JSON allows none after the
            // last.
            if (i)
                out.put(",\n");
            const velk::ObjectId id = ids[i];
            const velk::Row &attrs = host.attributes(id);
            out.put("    {\n      \"name\": ");
            quoted(out, own_text(attrs, "name"));
            out.put(",\n      \"model\": ");
            quoted(out, own_text(attrs, "model"));
            out.put(",\n      \"attributes\": ");
            // Level 3 matches the 6 spaces before "attributes" above; the attribute names then
            // stand at 8.
            row(attrs, 3, true);
            out.put("\n    }");
        }
        out.put("\n  ]\n}\n");
        out.finish();
    }

private:
    // A symbol is given as its plain text. An attribute that is absent or of another type gives an
    // empty text, so the member is written all the same.
    static std::string_view own_text(const velk::Row &attrs, std::string_view name)
    {
        const velk::Value *v = attrs.find(name);
        if (v && (v->type() == velk::Type::text || v->type() == velk::Type::symbol))
            return v->as_string();
        return {};
    }

    void pad(int level) { out.spaces(static_cast<std::size_t>(level) * 2); }

    // A row as an object of its attributes; an object's own "name" and
    // "model" are left out (rows keep theirs).
    void row(const velk::Row &r, int level, bool object)
    {
        bool first = true;
        for (const auto &[name, v] : r.items()) {
            // model() has written these two as members of their own, and the loader refuses them
            // among the attributes.
            if (object && (name == "name" || name == "model"))
                continue;
            if (first)
                out.put("{\n");
            else
                out.put(",\n");
            first = false;
            pad(level + 1);
            quoted(out, name);
            out.put(": ");
            value(v, level + 1);
        }
        // Still set when the row is empty or held nothing but the two names left out, so no brace
        // has been opened yet.
        if (first) {
            out.put("{}");
            return;
        }
        out.put('\n');
        pad(level);
        out.put('}');
    }

    void rows(const velk::Table &t, int level)
    {
        if (t.rows.empty()) {
            out.put("[]");
            return;
        }
        out.put("[\n");
        for (std::size_t i = 0; i < t.rows.size(); ++i) {
            if (i)
                out.put(",\n");
            pad(level + 1);
            // null keeps the position of a missing row, and the loader reads it back as one.
            if (t.rows[i])
                row(*t.rows[i], level + 1, false);
            else
                out.put("null");
        }
        out.put('\n');
        pad(level);
        out.put(']');
    }

    void value(const velk::Value &v, int level)
    {
        switch (v.type()) {
        case velk::Type::integer: out.integer(v.as_integer()); return;
        case velk::Type::real: {
            std::string &t = out.scratch();
            t.clear();
            // append_real writes to a string and not through the cursor, so the number goes by way
            // of scratch.
            append_real(t, v.as_real());
            out.put(t);
            return;
        }
        case velk::Type::text: quoted(out, v.as_string()); return;
        case velk::Type::symbol:
            out.put("{\"symbol\": ");
            quoted(out, v.as_string());
            out.put('}');
            return;
        case velk::Type::table: break;
        }
        const velk::Table &t = v.as_table();
        // The loader gives a bare array the default kind, so the shorter form loses nothing.
        if (t.kind == velk::Table::default_kind) {
            rows(t, level);
            return;
        }
        out.put("{\n");
        pad(level + 1);
        out.put("\"kind\": ");
        out.integer(t.kind);
        out.put(",\n");
        pad(level + 1);
        out.put("\"rows\": ");
        // One level deeper than a bare array, since these rows stand inside the braces of the
        // table's object.
        rows(t, level + 1);
        out.put('\n');
        pad(level);
        out.put('}');
    }

    Out out;
};

}  // namespace

void append_model(std::string &out, const velk::Host &host, const std::vector<velk::ObjectId> &ids)
{
    // The Writer is a temporary: it ends with this statement, and its Out then cuts the string to
    // the text written.
    Writer(out).model(host, ids);
}

void write_model(const velk::Host &host, const std::vector<velk::ObjectId> &ids, const Sink &sink,
                 const std::function<void(std::size_t)> &before_each)
{
    // The sink gets pieces cut where the buffer filled, not at the end of an object, so one piece
    // need not be valid JSON by itself.
    Writer(sink).model(host, ids, before_each);
}

void define_attributes(velk::Host &host) { host.define_attribute("Process Tag", velk::Type::symbol); }

std::string write_model(const velk::Host &host, const std::vector<velk::ObjectId> &ids)
{
    // Holds the whole text in memory, unlike the form that takes a sink.
    std::string out;
    append_model(out, host, ids);
    return out;
}

std::string quote(std::string_view text)
{
    std::string out;
    json_text::append_quoted(out, text);
    return out;
}

// The same spelling as in a model file, with null for a value that is not finite.
std::string real_text(double value)
{
    std::string out;
    append_real(out, value);
    return out;
}

}  // namespace igrp::model_json
