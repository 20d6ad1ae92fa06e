// SPDX-License-Identifier: MIT
// model_target.cpp - libFuzzer entry for model files: the input bytes are
// a model file, read as the converter reads one.
//
// Reading must give a model or a refusal (BadInput) that says where: a
// JSON path ("$...") or a byte offset ("byte 13"), and a syntax error its
// line, column and byte.  Any other exception, a crash, a
// sanitizer report, an input that runs past the fuzzer's -timeout or a
// single allocation past its -malloc_limit_mb is a finding.
//
// A model that reads is then converted with each of the conversions,
// each on a fresh read of the input, as igrp-convert runs them: every
// object in place, and, when the model has more than one object, every
// other object from the first one (the tool's --source), which is held
// read-only.  After each run the host's ledger must be empty, the model is
// written, and the written text must read again and write back to the same
// bytes: a converted model always loads again, as the same model.
#include "conversions.hpp"
#include "library.hpp"
#include "model_json.hpp"

#include "velk/host.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace mj = igrp::model_json;

// The converter's conversions, their entry points in the library.
const auto &conversions = igrp::conversion::table;
velk::ConvertFn entry[igrp::conversion::count];

[[noreturn]] void broken(const std::string &what)
{
    std::fprintf(stderr, "model file check broken: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

// A refusal must say where the fault is.
void check_refusal(const mj::BadInput &e)
{
    const std::string &p = e.path();
    const std::string message = e.what();
    if ((p.empty() || p[0] != '$') && message.find("byte") == std::string::npos &&
        message.find("offset") == std::string::npos)
        broken("a refusal names neither a JSON path nor a byte offset: " + e.describe());
    if (message.empty())
        broken("a refusal without a message at " + p);
    // The parser's own words alone: the syntax check found no place for
    // what the parser refused.
    if (message.rfind("malformed JSON: ", 0) == 0)
        broken("a syntax error without its place: " + e.describe());
}

// Reads text into host; false when it is refused (the refusal checked).
bool read_model(std::string_view text, velk::Host &host, std::vector<velk::ObjectId> &ids)
{
    try {
        ids = mj::load_model(text, host);
        mj::define_attributes(host);  // as the tool does
        return true;
    } catch (const mj::BadInput &e) {
        check_refusal(e);
        return false;
    }
}

// The model written must read again and write back to the same text;
// what names the model in the finding.
void check_round_trip(const velk::Host &host, const std::vector<velk::ObjectId> &ids, const std::string &what)
{
    const std::string written = mj::write_model(host, ids);
    velk::Host again;
    std::vector<velk::ObjectId> again_ids;
    try {
        again_ids = mj::load_model(written, again);
    } catch (const mj::BadInput &e) {
        broken(what + " does not read again once written: " + e.describe() + "\n" + written);
    }
    if (mj::write_model(again, again_ids) != written)
        broken(what + " reads again as another model once written:\n" + written);
}

// One run of the tool on a fresh read of text: conversion c, every object
// in place, or every other object from the first when from_first.
void convert_and_reread(std::string_view text, std::size_t c, bool from_first)
{
    velk::Host host;
    std::vector<velk::ObjectId> ids;
    if (!read_model(text, host, ids))
        broken("the input read once and was refused the second time");
    const std::string run = std::string(conversions[c].entry) + (from_first ? " from the first object" : " in place");
    if (from_first)
        host.set_read_only(ids[0]);
    for (std::size_t i = from_first ? 1 : 0; i < ids.size(); ++i)
        host.convert(conversions[c].entry, entry[c], ids[i], from_first ? ids[0] : ids[i]);
    if (!host.ledger().empty())
        broken(run + ": the library broke the calling contract: " + velk::describe(host.ledger()[0]));
    check_round_trip(host, ids, run + ": the converted model");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    const igrp_abi::Library &lib = igrp_abi::conversion_library();
    if (!lib.loaded()) {
        std::fprintf(stderr, "cannot load %s: %s\n", IGRP_LIBRARY_FILE, lib.error().c_str());
        std::abort();
    }
    for (std::size_t c = 0; c < igrp::conversion::count; ++c) {
        entry[c] = reinterpret_cast<velk::ConvertFn>(lib.symbol(conversions[c].entry));
        if (!entry[c]) {
            std::fprintf(stderr, "the library does not export %s\n", conversions[c].entry);
            std::abort();
        }
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    std::size_t objects = 0;
    {
        velk::Host host;
        std::vector<velk::ObjectId> ids;
        if (!read_model(text, host, ids))
            return 0;
        objects = ids.size();
        // Unconverted, the model writes and reads back as itself too.
        check_round_trip(host, ids, "a model that read");
    }
    for (std::size_t c = 0; c < igrp::conversion::count; ++c) {
        convert_and_reread(text, c, false);
        if (objects > 1)
            convert_and_reread(text, c, true);
    }
    return 0;
}
