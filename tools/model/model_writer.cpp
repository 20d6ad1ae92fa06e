// SPDX-License-Identifier: MIT
// model_writer.cpp - the in-memory host's objects written as a model
// file, in the layout that the reader reads.
#include "model_json.hpp"

#include "json_text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

namespace igrp::model_json {

// --- writing ---------------------------------------------------------------


namespace {

// Writes through a cursor into a buffer: the buffer is grown ahead (its
// new bytes written once, by the cursor), so that the writer's many small
// pieces cost no call each.  Without a sink the buffer is the caller's
// string, grown to the whole text and cut to what was written at the end;
// with one, a buffer of about chunk bytes is handed to the sink each time
// it fills, and the text is never held whole.
class Out {
public:
    static constexpr std::size_t chunk = std::size_t(1) << 20;

    explicit Out(std::string &s) : s_(s) { grow(0); }
    explicit Out(const Sink &sink) : s_(own_), sink_(&sink) { grow(0); }
    ~Out()
    {
        if (!sink_)
            s_.resize(used());
    }

    // Room for n more bytes.
    void room(std::size_t n)
    {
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
        room(24);
        p_ = std::to_chars(p_, p_ + 24, v).ptr;
    }
    // Hands what is left to the sink; with none, nothing to do.
    void finish()
    {
        if (sink_)
            flush();
    }
    // Text already in JSON form that Out cannot write itself.
    std::string &scratch() { return scratch_; }

private:
    std::size_t used() const { return static_cast<std::size_t>(p_ - s_.data()); }

    void flush()
    {
        if (p_ != s_.data())
            (*sink_)(std::string_view(s_.data(), used()));
        p_ = s_.data();
    }

    void make_room(std::size_t n)
    {
        if (sink_) {
            flush();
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
        const std::size_t used = p_ ? this->used() : s_.size();
        std::size_t want = used + n + chunk;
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
    std::string scratch_;
};

void quoted(Out &out, std::string_view s)
{
    // ASCII that needs no escape, the usual case, goes straight through.
    std::size_t i = 0;
    while (i < s.size() && json_text::verbatim_in_string(static_cast<unsigned char>(s[i])))
        ++i;
    if (i == s.size()) {
        out.room(s.size() + 2);
        out.put('"');
        out.put(s);
        out.put('"');
        return;
    }
    std::string &t = out.scratch();
    t.clear();
    json_text::append_quoted(t, s);
    out.put(t);
}

class Writer {
public:
    explicit Writer(std::string &s) : out(s) {}
    explicit Writer(const Sink &sink) : out(sink) {}

    void model(const velk::Host &host, const std::vector<velk::ObjectId> &ids,
               const std::function<void(std::size_t)> &before_each, std::string_view layout)
    {
        out.put("{\n");
        if (!layout.empty()) {
            out.put("  \"layout\": ");
            quoted(out, layout);
            out.put(",\n");
        }
        if (ids.empty()) {
            out.put("  \"objects\": []\n}\n");
            out.finish();
            return;
        }
        out.put("  \"objects\": [\n");
        for (std::size_t i = 0; i < ids.size(); ++i) {
            if (before_each)
                before_each(i);
            if (i)
                out.put(",\n");
            const velk::ObjectId id = ids[i];
            const velk::Row &attrs = host.attributes(id);
            out.put("    {\n      \"name\": ");
            quoted(out, own_text(attrs, "name"));
            out.put(",\n      \"model\": ");
            quoted(out, own_text(attrs, "model"));
            out.put(",\n      \"attributes\": ");
            row(attrs, 3, true);
            out.put("\n    }");
        }
        out.put("\n  ]\n}\n");
        out.finish();
    }

private:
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
            json_text::append_real(t, v.as_real());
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
        rows(t, level + 1);
        out.put('\n');
        pad(level);
        out.put('}');
    }

    Out out;
};

}  // namespace

void append_model(std::string &out, const velk::Host &host, const std::vector<velk::ObjectId> &ids,
                  std::string_view layout)
{
    Writer(out).model(host, ids, {}, layout);
}

void write_model(const velk::Host &host, const std::vector<velk::ObjectId> &ids, const Sink &sink,
                 const std::function<void(std::size_t)> &before_each, std::string_view layout)
{
    Writer(sink).model(host, ids, before_each, layout);
}

std::string write_model(const velk::Host &host, const std::vector<velk::ObjectId> &ids, std::string_view layout)
{
    std::string out;
    append_model(out, host, ids, layout);
    return out;
}

}  // namespace igrp::model_json
