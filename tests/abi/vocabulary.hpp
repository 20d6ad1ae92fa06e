// SPDX-License-Identifier: MIT
// vocabulary.hpp - models of an IGRP router in the in-memory host, built
// from a stream of choices.
//
// build_model() asks a Choices object, attribute by attribute, what the
// target and the source hold of the vocabulary that the conversions read:
// each attribute present, absent or unreadable, tables of 0 to 4 rows with
// rows held as missing and row counts that cannot be read, names and models
// of any length, start times of any double, process tags as symbols or
// integers, and whether target and source are one object.  Values whose
// type no conversion reads (those that are only copied) take any type.
//
// Three sources of answers:
//  - ByteChoices decodes them from bytes (the fuzzer's input);
//  - ModelChoices reads them off a model built by hand, so that
//    build_model() rebuilds that model's share of the vocabulary;
//  - Recorder passes another source's answers on and writes the bytes from
//    which ByteChoices gives the same answers (the seed corpus).
#ifndef IGRP_ABI_VOCABULARY_HPP
#define IGRP_ABI_VOCABULARY_HPP

#include "velk/host.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace igrp_abi {

enum class Presence { absent, unreadable, present };
enum class ValueKind { integer, real, text, symbol, table };

constexpr int max_rows = 4;

struct TableShape {
    int rows = 0;            // 0 to max_rows
    unsigned missing = 0;    // bit i: row i held as missing
    bool count_unreadable = false;
};

// Where a choice is made: in the target or the source, down a trail of
// tables and rows to the attribute concerned.  Every step but the last
// names a table and the row descended into; the last names the attribute.
struct Trail {
    bool source = false;
    std::vector<std::pair<std::string, int>> steps;

    std::string str() const;  // "source: IGRP Parameters [0].Processes [1].Process Tag"
};

class Choices {
public:
    virtual ~Choices() = default;
    virtual bool same_object() = 0;
    virtual int table_process() = 0;  // which process's OSPF table direct calls get
    virtual Presence presence(const Trail &at) = 0;
    virtual TableShape table(const Trail &at) = 0;
    virtual ValueKind kind(const Trail &at) = 0;  // of a value that is only copied
    virtual bool tag_is_symbol(const Trail &at) = 0;
    virtual int integer(const Trail &at) = 0;
    virtual double real(const Trail &at) = 0;
    virtual std::string text(const Trail &at) = 0;
};

// Answers decoded from bytes; past their end every answer is the plainest
// (absent, 0, empty), so short inputs give small models.
class ByteChoices : public Choices {
public:
    ByteChoices(const std::uint8_t *data, std::size_t size) : data_(data), size_(size) {}

    bool same_object() override;
    int table_process() override;
    Presence presence(const Trail &at) override;
    TableShape table(const Trail &at) override;
    ValueKind kind(const Trail &at) override;
    bool tag_is_symbol(const Trail &at) override;
    int integer(const Trail &at) override;
    double real(const Trail &at) override;
    std::string text(const Trail &at) override;

private:
    std::uint8_t byte();

    const std::uint8_t *data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// Answers read off a model built with the host's API.
class ModelChoices : public Choices {
public:
    ModelChoices(const velk::Host &host, velk::ObjectId target, velk::ObjectId source,
                 int table_process = 0)
        : host_(host), target_(target), source_(source), table_process_(table_process) {}

    bool same_object() override { return target_ == source_; }
    int table_process() override { return table_process_; }
    Presence presence(const Trail &at) override;
    TableShape table(const Trail &at) override;
    ValueKind kind(const Trail &at) override;
    bool tag_is_symbol(const Trail &at) override;
    int integer(const Trail &at) override;
    double real(const Trail &at) override;
    std::string text(const Trail &at) override;

private:
    const velk::Value *find(const Trail &at) const;

    const velk::Host &host_;
    velk::ObjectId target_, source_;
    int table_process_;
};

// Another source's answers, and the bytes that decode to them.
class Recorder : public Choices {
public:
    explicit Recorder(Choices &inner) : inner_(inner) {}

    const std::vector<std::uint8_t> &bytes() const { return bytes_; }

    bool same_object() override;
    int table_process() override;
    Presence presence(const Trail &at) override;
    TableShape table(const Trail &at) override;
    ValueKind kind(const Trail &at) override;
    bool tag_is_symbol(const Trail &at) override;
    int integer(const Trail &at) override;
    double real(const Trail &at) override;
    std::string text(const Trail &at) override;

private:
    Choices &inner_;
    std::vector<std::uint8_t> bytes_;
};

struct Scenario {
    velk::ObjectId target = 0;
    velk::ObjectId source = 0;  // the target itself when same
    bool same = false;
    int table_process = 0;
};

// Adds the target (and a distinct source unless they are one) to host.
Scenario build_model(velk::Host &host, Choices &choices);

}  // namespace igrp_abi

#endif  // IGRP_ABI_VOCABULARY_HPP
