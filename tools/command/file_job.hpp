// SPDX-License-Identifier: MIT
// file_job.hpp - the work on one model file: read and load it, select the
// targets, convert them, report the ledger, write the result, summarise;
// its outcome is a Report, which the batch prints in input order.
#ifndef IGRP_TOOLS_FILE_JOB_HPP
#define IGRP_TOOLS_FILE_JOB_HPP

#include "descriptors.hpp"
#include "input_walk.hpp"
#include "model_json.hpp"
#include "plan.hpp"
#include "report.hpp"

#include "velk/host.hpp"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace igrp::command {

class BackgroundWrite;
struct Comparison;
class Summary;

// The objects a file's conversions run on.
struct Selection {
    std::optional<velk::ObjectId> source;
    std::vector<velk::ObjectId> targets;  // in file order
};

// One input converted as plan says.  run() is the whole of it, once; an
// error that ends the work is in the report, never thrown.  With ahead,
// a summary past a megabyte is printed through it as it is made (see
// Summary), the report holding the rest.
class FileJob {
public:
    FileJob(const Plan &plan, const files::Input &input, Ahead *ahead = nullptr)
        : plan_(plan), input_(input), ahead_(ahead)
    {
    }
    Report run();

private:
    void skip();
    struct Loaded {
        std::vector<velk::ObjectId> ids;
        model_json::PaddedText text;  // kept only for a backup of the file
        std::size_t size = 0;
        std::string layout;  // what the file records (empty: none)
    };

    // The steps of the work, in order (work).
    void work();
    bool read();
    bool load();
    void select_targets();
    bool convert(Comparison &comparison, Summary &summary, std::optional<BackgroundWrite> &writing);
    std::string summarise(const Comparison &comparison, Summary &summary);
    void write(BackgroundWrite *writing);
    void release_model();
    void report(Summary &summary, std::string &warnings);

    // Which converted objects are compared with what they were before.
    enum class Compare { every_object, until_changed, none };
    Compare compare_for() const;
    std::string warning_prefix() const;  // before each warning line
    std::vector<std::string> convert_objects(Compare compare, Comparison &comparison, Summary &summary,
                                             const std::function<void(std::size_t)> &converted);
    bool report_ledger(const std::vector<std::string> &violations, const std::string &warning_prefix);
    void write_result();

    const Plan &plan_;
    const files::Input &input_;
    Ahead *const ahead_;
    // The descriptors of the file's work, held from its read to the end
    // of the job, so that no -j runs out of them.
    std::optional<files::DescriptorShare> share_;
    // The file, open from its read to its replacement (-i).
    std::optional<files::OpenedInput> opened_;
    std::string file_;  // the file as messages and headings show it
    // The model, freed once the result is written (or left for the
    // system to reclaim at exit: Plan::model_left_at_exit).
    std::unique_ptr<velk::Host> model_;
    Loaded in_;
    FileSteps steps_;
    std::string layout_after_;  // what the file is to record (empty: none)
    Selection sel_;
    Report r_;
};

}  // namespace igrp::command

#endif  // IGRP_TOOLS_FILE_JOB_HPP
