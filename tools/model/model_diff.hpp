// SPDX-License-Identifier: MIT
// model_diff.hpp - what a conversion changed in an object, for people.
//
// Two versions of an object's attributes are compared by attribute path,
// in the host's path syntax with every row index written out
// ("IGRP Parameters [0].Timers [0].Holddown Value"), each name shown as
// the caller's Presentation shows it (the command quotes and escapes a
// name that does not show bare or holds path syntax, so that a path reads
// as the names it joins).  Tables are compared row by row by position; an
// attribute whose type changed is one change.  The summary knows nothing
// of terminals: what makes a line safe and coloured is the caller's.
//
// The tool makes an object's lines from the host's journal of what its
// conversion wrote (each attribute written and the value it replaced) and
// the object after it: only the values written are held twice, and only
// the attributes written are compared.
#ifndef IGRP_TOOLS_MODEL_DIFF_HPP
#define IGRP_TOOLS_MODEL_DIFF_HPP

#include "velk/host.hpp"
#include "velk/model.hpp"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace igrp::model_diff {

// How the summary's lines show: each attribute name of a path, and what
// goes before a line of each kind and after it.  Each function appends
// what it shows to out.
struct Presentation {
    void (*attribute_name)(std::string &out, std::string_view name) = nullptr;  // nullptr: as it is
    std::string_view added, changed, removed;  // before a line of the kind; empty: nothing
    std::string_view end;                      // after each line, before its newline
    // A text value, and a symbol, as the lines show them; nullptr: a text
    // as a JSON string, a symbol bare unless it holds control characters.
    void (*text_value)(std::string &out, std::string_view text) = nullptr;
    void (*symbol_value)(std::string &out, std::string_view symbol) = nullptr;
    // When given, each change's path is also appended here, as the lines
    // spell it.
    std::vector<std::string> *paths = nullptr;
};

// The changes from before to after appended to out as lines, in the order
// of after's attributes, with removed attributes after the ones that are
// still there: "  added    PATH: VALUE", "  changed  PATH: OLD -> NEW",
// "  removed  PATH: OLD", each ending in a newline, shown as how says.
// Returns the number of changes.  No change is held.
std::size_t append_lines(std::string &out, const velk::Row &before, const velk::Row &after,
                         const Presentation &how);

// What the journal's writes did to one object.
struct Written {
    std::size_t changes = 0;  // lines appended
    bool differs = false;     // the object is not as it was (even without a line)
};

// What append_written_lines works with besides its result (the tree of
// places written, the path being spelt, the values shown), kept from one
// object to the next: a file's summary allocates them once, not for each
// object.  For one thread at a time.
class Scratch {
public:
    Scratch();
    ~Scratch();
    Scratch(Scratch &&) noexcept;
    Scratch &operator=(Scratch &&) noexcept;
    struct State;

private:
    friend struct Access;
    std::unique_ptr<State> state_;
};

// The same lines as append_lines(out, before, after, how) gives, in the
// same order, where before is the object as it was before the writes
// that journal records for it (the entries of other objects are passed
// over): after with each attribute written back to the value its first
// write replaced.  With out null, only whether the object differs.
Written append_written_lines(std::string *out, const std::vector<velk::JournalEntry> &journal,
                             velk::ObjectId object, const velk::Row &after, const Presentation &how,
                             Scratch &scratch);
// The same with a scratch of its own.
Written append_written_lines(std::string *out, const std::vector<velk::JournalEntry> &journal,
                             velk::ObjectId object, const velk::Row &after, const Presentation &how);

// A value as the summary shows it: integers and reals as numbers, texts
// quoted, symbols bare, tables as "table of N rows".
std::string render(const velk::Value &value);
// The same, texts and symbols shown as how says.
std::string render(const velk::Value &value, const Presentation &how);

}  // namespace igrp::model_diff

#endif  // IGRP_TOOLS_MODEL_DIFF_HPP
