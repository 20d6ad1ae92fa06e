// SPDX-License-Identifier: MIT
// example_seeds.cpp - reads each example's model file into a host and
// records the vocabulary share of every object it converts.
#include "example_seeds.hpp"

#include "model_json.hpp"
#include "vocabulary.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace igrp_abi {

namespace {

// Turns example directories into named byte seeds. For each one it loads before.json into a host,
// takes the source's name from args, and lets every loaded object except that source answer the
// choices of build_model while a Recorder keeps the bytes. A file that cannot be opened throws,
// which ends the whole run instead of skipping the example.
std::string read_text(const std::filesystem::path &p)
{
    std::ifstream in(p, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + p.string());
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The object named after --source in an args file, "" for none.
std::string source_name(const std::string &args)
{
    std::istringstream in(args);
    // The name is read only after "--source" has matched, so "--source r1" gives "r1" and a
    // trailing "--source" gives "".
    for (std::string word; in >> word;)
        if (word == "--source" && in >> word)
            return word;
    return "";
}

}  // namespace

std::vector<std::pair<std::string, std::vector<std::uint8_t>>> example_seeds(const std::string &dir)
{
    std::vector<std::filesystem::path> examples;
    for (const auto &entry : std::filesystem::directory_iterator(dir))
        if (std::filesystem::exists(entry.path() / "before.json") &&
            std::filesystem::exists(entry.path() / "args"))
            examples.push_back(entry.path());
    // Directory iteration has no specified order; sorting keeps the order of the seeds the same
    // from run to run.
    std::sort(examples.begin(), examples.end());

    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> seeds;
    for (const std::filesystem::path &example : examples) {
        velk::Host host;
        std::vector<velk::ObjectId> ids =
            igrp::model_json::load_model(read_text(example / "before.json"), host);
        const std::string source = source_name(read_text(example / "args"));
        // Stays empty when args names no source; each object then serves as its own source.
        std::optional<velk::ObjectId> source_id;
        if (!source.empty())
            source_id = host.find_object(source);
        for (velk::ObjectId id : ids) {
            if (source_id && id == *source_id)
                continue;
            ModelChoices answers(host, id, source_id ? *source_id : id);
            Recorder recorder(answers);
            // build_model needs a host to fill, but this one is dropped: only the recorded bytes
            // are kept.
            velk::Host rebuilt;
            build_model(rebuilt, recorder);
            seeds.emplace_back("example-" + example.filename().string() + "-" + host.name(id),
                               recorder.bytes());
        }
    }
    return seeds;
}

}  // namespace igrp_abi
