// SPDX-License-Identifier: MIT
// file_job.cpp - the work on one model file, step by step.
#include "file_job.hpp"

#include "background_write.hpp"
#include "comparison.hpp"
#include "errno_text.hpp"
#include "file_writer.hpp"
#include "layouts.hpp"
#include "summary.hpp"
#include "term.hpp"

#include <cassert>
#include <exception>
#include <new>
#include <system_error>
#include <string_view>
#include <unordered_set>

namespace igrp::command {

using Shown = Route::Shown;

namespace {

// The warnings, "PREFIXwarning: TEXT" each, what is not printable in the
// text escaped; "warning:" in colour when color is true.
std::string warning_lines(const velk::Host &host, const std::string &prefix, bool color)
{
    std::string s;
    for (const std::string &w : host.warnings())
        s += prefix + term::paint(term::Style::warning, "warning:", color) + " " + term::escape(w) + "\n";
    return s;
}

// How a file's objects are compared: the summary's lines go to
// summary (none when it is null), after the file's heading in a
// batch.
Comparison start_comparison(const Plan &plan, const velk::Host &host, const Selection &sel, const std::string &file,
                            Summary *summary)
{
    if (summary)
        summary->begin(file, plan.batch);
    Comparison comparison;
    comparison.summary = summary;
    comparison.from = sel.source ? " from " + term::name(host.name(*sel.source)) : "";
    comparison.color = plan.color_out;
    return comparison;
}

// A model kept until the process exits, and reclaimed by the system with
// the rest of its memory at once: freed value by value, a 50 MB model
// took 35 to 50 ms, after its output was flushed.  Held from a static, so
// that a leak checker finds it reachable.
void leave_until_exit(std::unique_ptr<velk::Host> model)
{
    static std::vector<std::unique_ptr<velk::Host>> *const kept = new std::vector<std::unique_ptr<velk::Host>>;
    kept->push_back(std::move(model));
}

// The write made beside the conversions, given its last objects.
void finish_write(BackgroundWrite &writing, std::size_t objects)
{
    writing.ready(objects, true);
    try {
        writing.finish();
    } catch (const files::Error &e) {
        throw Failure{exit_usage, e.message};
    }
}

}  // namespace

Report FileJob::run()
{
    r_.path = input_.path;
    if (!input_.skipped.empty()) {
        skip();
        return std::move(r_);
    }
    if (!input_.error.empty()) {
        // Out of descriptors or memory: the run's failure, not bad input.
        r_.status = files::resource_error(input_.err) ? exit_usage : exit_bad_input;
        r_.err = error_lines(input_.error);
        r_.error = input_.error;
        return std::move(r_);
    }
    const auto failed = [this](int status, const std::string &message) {
        const std::string before = r_.layout_before;
        r_ = Report{};
        r_.path = input_.path;
        r_.layout_before = r_.layout_after = before;
        r_.status = status;
        r_.err = error_lines(message);
        r_.error = message;
    };
    try {
        work();
    } catch (const Failure &f) {
        failed(f.status, f.message);
    } catch (const std::bad_alloc &) {
        failed(exit_usage, file_ + ": out of memory");
    } catch (const std::system_error &e) {
        // EAGAIN: what std::thread throws when a thread cannot start.
        failed(exit_usage, file_ + ": " + (e.code() == std::errc::resource_unavailable_try_again
                                               ? "cannot start a thread: " + text::errno_text(e.code().value())
                                               : std::string(e.what())));
    } catch (const std::exception &e) {
        failed(exit_usage, term::file_name(input_.path) + ": " + e.what());
    }
    return std::move(r_);
}

// A folder's entry named *.json that is not a regular file: named in the
// summary, counted in the total.  --check fails for it (bad input): a
// check that passes must have looked at every model file of the folder,
// and this one it could not look at.
void FileJob::skip()
{
    const options::Options &o = plan_.options;
    const std::string file = term::file_name(input_.path);
    r_.skipped = input_.skipped;
    const std::string why = r_.skipped == "link" ? "links in a folder are not followed" : "not a regular file";
    if (o.check) {
        r_.status = exit_bad_input;
        r_.error = file + ": not checked: a " + r_.skipped + " (" + why + ")";
        r_.err = error_lines(r_.error);
        return;
    }
    if (plan_.route.shown != Shown::summary)
        return;
    r_.separated = plan_.batch;
    r_.out = {(plan_.batch ? block_heading(file) : std::string()),
              "skipped: " + r_.skipped + " (" + why + ")\n"};
}

// The file's work, step by step: read, select, convert, summarise,
// write, report.  A step that ends the work early leaves its report.
void FileJob::work()
{
    if (!read())
        return;
    select_targets();
    // The summary is made as the objects are converted, on this file's
    // thread: held for the report, or past a megabyte printed through
    // ahead_ as it is made, once this file's turn to print has come.  The
    // file is loaded whole by now: a refusal has printed nothing.
    Summary summary(plan_.batch);
    summary.print_ahead(ahead_);
    Comparison comparison = start_comparison(plan_, *model_, sel_, file_,
                                             plan_.route.shown == Shown::summary ? &summary : nullptr);
    if (plan_.route.shown == Shown::report)
        comparison.paths = &r_.changes;
    std::optional<BackgroundWrite> writing;
    if (!convert(comparison, summary, writing))
        return;  // writing, if any, is abandoned
    std::string warnings = summarise(comparison, summary);
    write(writing ? &*writing : nullptr);
    release_model();
    report(summary, warnings);
}

// Converts the targets (with -o FILE written meanwhile, into writing);
// false when the library broke the host's contract, which ends the work.
bool FileJob::convert(Comparison &comparison, Summary &summary, std::optional<BackgroundWrite> &writing)
{
    velk::Host &host = *model_;
    if (plan_.route.file_meanwhile)
        writing.emplace(host, in_.ids, *plan_.route.file, layout_after_);
    std::function<void(std::size_t)> converted;
    if (writing)
        converted = [&writing](std::size_t upto) { writing->ready(upto); };
    // A file with no step to run has no object converted: no "no change"
    // for each, and none counted in the total.
    const bool nothing_to_run = steps_.chain.steps.empty();
    const std::vector<std::string> violations =
        nothing_to_run ? std::vector<std::string>()
                       : convert_objects(compare_for(), comparison, summary, converted);
    r_.objects = nothing_to_run ? 0 : sel_.targets.size();
    r_.warnings = host.warnings().size();
    if (report_ledger(violations, warning_prefix()))
        return false;
    // Recording a layout that the file lacks, or a later one, changes it.
    r_.changed = comparison.changed || (!layout_after_.empty() && layout_after_ != in_.layout);
    return true;
}

// Makes the host, reads and loads the file into it and works out its
// steps and layouts; false when the file is left as it is (see load).
bool FileJob::read()
{
    // The file as messages and headings show it: escaped and quoted when
    // its name is not printable text alone.
    file_ = term::file_name(input_.path);
    model_ = std::make_unique<velk::Host>();
    model_json::define_attributes(*model_);
    if (!load())
        return false;
    steps_ = steps_for(plan_, in_.layout, file_);
    if (steps_.after)
        layout_after_ = layouts::table[*steps_.after].name;
    r_.layout_before = in_.layout;
    r_.layout_after = layout_after_.empty() ? in_.layout : layout_after_;
    return true;
}

FileJob::Compare FileJob::compare_for() const
{
    const Route &route = plan_.route;
    // Without the summary or the report's changed paths, only whether the
    // file changed is wanted, and only by --check, -i (which leaves an
    // unchanged file alone) and a batch's total.
    return route.shown == Shown::summary || route.shown == Shown::report ? Compare::every_object
           : plan_.options.check || route.in_place || plan_.batch        ? Compare::until_changed
                                                                         : Compare::none;
}

std::string FileJob::warning_prefix() const { return plan_.batch ? file_ + ": " : ""; }

// What the report takes from the converted model before it is freed:
// the summary's last lines, the warnings for --report's line; returns
// the warning lines for standard error.
std::string FileJob::summarise(const Comparison &comparison, Summary &summary)
{
    const Route &route = plan_.route;
    const velk::Host &host = *model_;
    if (route.shown == Shown::summary)
        summary.end(steps_, {sel_.targets.size(), comparison.changed_objects, host.warnings().size(), in_.layout,
                             layout_after_, plan_.options.to || plan_.options.from});
    if (route.shown == Shown::report) {
        r_.warning_texts = host.warnings();
        return "";  // the report's line holds them
    }
    return route.warnings ? warning_lines(host, warning_prefix(), plan_.color_err) : "";
}

// The converted model written as asked: the end of the write made
// meanwhile, when writing is not null, else write_result.
void FileJob::write(BackgroundWrite *writing)
{
    if (writing)
        finish_write(*writing, in_.ids.size());
    else
        write_result();
}

// The model freed once written, or left for the system to reclaim at
// exit (Plan::model_left_at_exit).
void FileJob::release_model()
{
    if (plan_.model_left_at_exit)
        leave_until_exit(std::move(model_));
    else
        model_.reset();
}

// Reads and loads the file; false when it is a file this run replaced
// already (named again through a link), which is left as it is.
bool FileJob::load()
{
    const options::Options &o = plan_.options;
    share_.emplace();
    try {
        // Only the single-file form reads a FIFO or a device (a pipe's
        // model, as from "<(...)"): a batch, -i and --check take regular
        // files alone, so that no name in a list or a folder can hold the
        // run.
        const bool regular_only = plan_.batch || plan_.route.in_place || o.check;
        opened_.emplace(files::open_input(input_.path, input_.folder.get(), input_.name, regular_only));
    } catch (const files::Error &e) {
        throw Failure{files::resource_error(e.err) ? exit_usage : exit_bad_input, file_ + ": " + e.message};
    }
    if (plan_.route.in_place && opened_->replaced_in_this_run()) {
        r_.converted = true;
        if (plan_.route.shown == Shown::summary) {
            r_.separated = plan_.batch;
            r_.out = {(plan_.batch ? block_heading(file_) : std::string()),
                      "the file it names was converted earlier in this run; left as it is\n"};
        }
        return false;
    }
    try {
        // The text is kept whole for a backup, which may be a copy of it;
        // otherwise the load gives back what it has passed of a regular
        // file's text (standard input's is left whole), reading it back
        // from the file, open until the load ends, to refuse it.
        const bool keep_text = o.backup || o.suffix;
        const bool release = !keep_text && !(input_.path == "-" && !input_.folder);
        model_json::TextSource source;
        in_.text = model_json::read_model_fd(opened_->fd(), plan_.input_limit, release ? &source : nullptr);
        opened_->read_done();
        in_.size = in_.text.size();
        in_.ids = model_json::load_model(in_.text, *model_, &in_.layout, source);
        if (!plan_.route.in_place)
            opened_.reset();
        if (!keep_text)
            in_.text = model_json::PaddedText();
    } catch (const model_json::InputError &e) {
        throw Failure{exit_bad_input, file_ + ": " + e.what()};
    } catch (const model_json::BadInput &e) {
        throw Failure{exit_bad_input, file_ + ": " + e.describe()};
    }
    return true;
}

// The objects that --object and --source name, each looked up by hash;
// every name the model lacks is reported, in the order given.
void FileJob::select_targets()
{
    const options::Options &o = plan_.options;
    const velk::Host &host = *model_;
    // Made when a name is asked: no names are hashed for a run without
    // --source or --object.
    std::optional<velk::NameIndex> by_name;
    std::string missing;
    std::unordered_set<std::string> reported;
    const auto lookup = [&](const std::string &name, const char *option) -> std::optional<velk::ObjectId> {
        if (!by_name) {
            by_name.emplace(host);
            for (const velk::ObjectId id : in_.ids)
                by_name->insert(id);
        }
        if (const std::optional<velk::ObjectId> id = by_name->find(name))
            return id;
        if (reported.insert(name).second)
            missing += (missing.empty() ? "" : "\n" + std::string(program) + ": ") + file_ +
                       ": no object named \"" + name + "\" (" + option + ")";
        return std::nullopt;
    };
    if (o.source)
        sel_.source = lookup(*o.source, "--source");
    std::unordered_set<velk::ObjectId> wanted;
    for (const std::string &name : o.objects) {
        const std::optional<velk::ObjectId> id = lookup(name, "--object");
        if (!id)
            continue;
        if (o.source && name == *o.source)
            throw Failure{exit_usage, "\"" + name + "\" is the --source object; it is only read"};
        wanted.insert(*id);
    }
    if (!missing.empty())
        throw Failure{exit_usage, missing};
    for (const velk::ObjectId id : in_.ids) {
        if (sel_.source && id == *sel_.source)
            continue;
        if (o.objects.empty() || wanted.count(id))
            sel_.targets.push_back(id);
    }
}

// Runs the chain on each target, one object after the other, and returns
// the ledger entries recorded, each with the object it was recorded for.
// As compare says, what each target's conversion wrote is compared with
// the values it replaced (the host's journal, on while it is wanted), for
// each target, or for each until one changed, or for none.  --check
// converts no more targets once one changed.  After each target,
// converted(k) says that the first k objects of the model (in file order)
// are converted for good.  From the first ledger entry on, the summary is
// dropped: what was printed of it stays, nothing more is (the blocks of
// that object and the ones after it, the last lines).
std::vector<std::string> FileJob::convert_objects(Compare compare, Comparison &comparison, Summary &summary,
                                                  const std::function<void(std::size_t)> &converted)
{
    velk::Host &host = *model_;
    const std::vector<velk::ObjectId> &ids = in_.ids;
    std::size_t position = 0;  // of the last target in ids
    if (sel_.source)
        host.set_read_only(*sel_.source);
    std::vector<std::string> violations;
    for (std::size_t t = 0; t < sel_.targets.size(); ++t) {
        if (plan_.options.check && comparison.changed) {
            r_.partial = true;
            break;  // the file would change: the rest cannot tell more
        }
        const velk::ObjectId id = sel_.targets[t];
        host.set_journal(compare == Compare::every_object ||
                         (compare == Compare::until_changed && !comparison.changed));
        const std::size_t seen = host.ledger().size();
        conversion::run_chain(host, steps_.chain, id, sel_.source ? *sel_.source : id);
        for (std::size_t i = seen; i < host.ledger().size(); ++i)
            violations.push_back(file_ + ": " + term::name(host.name(id)) + ": contract violation: " +
                                 velk::describe(host.ledger()[i]));
        if (!violations.empty() && comparison.summary) {
            summary.drop();
            comparison.summary = nullptr;
        }
        if (host.journal_on()) {
            comparison.object(host, id);
            host.clear_journal();
        }
        if (converted) {
            // Targets are in file order.
            while (position < ids.size() && ids[position] != id)
                ++position;
            assert(position < ids.size() && "the targets are in file order");
            converted(position + 1);
        }
    }
    host.set_journal(false);
    return violations;
}

// The ledger's entries, when there are any: they end the file's work.
bool FileJob::report_ledger(const std::vector<std::string> &violations, const std::string &warning_prefix)
{
    if (violations.empty())
        return false;
    r_.status = exit_contract;
    if (plan_.route.warnings)
        r_.err = warning_lines(*model_, warning_prefix, plan_.color_err);
    for (const std::string &v : violations)
        r_.err += error_lines(v);
    r_.err += error_lines(term::file_name(plan_.library) +
                          ": the library broke the host's calling contract; nothing written");
    return true;
}

// Writes the result as asked on the file's thread: -i replaces the input
// when it changed; the model shown (--json, -o -) goes into the report in
// place of the summary; -o FILE beside a model shown is written here.
void FileJob::write_result()
{
    const options::Options &o = plan_.options;
    const Route &route = plan_.route;
    const velk::Host &host = *model_;
    // A file gets the model as it is written, a megabyte at a time; the
    // model in the report is one buffer about the size of the input,
    // filled in one pass.
    const files::Content content = [&](const std::function<void(std::string_view)> &write) {
        model_json::write_model(host, in_.ids, write, {}, layout_after_);
    };
    try {
        if (route.in_place) {
            assert(opened_ && "-i keeps the input open from its read");
            if (r_.changed) {
                files::WriteOptions how;
                how.in_place = true;
                if (o.backup && !o.backup->empty()) {
                    const std::optional<files::BackupControl> control = files::parse_backup_control(*o.backup);
                    assert(control && "the plan refuses any other --backup");
                    how.backup = *control;
                }
                else if (o.backup || o.suffix)
                    how.backup = files::BackupControl::keep_all;
                if (o.suffix)
                    how.suffix = *o.suffix;
                how.original = in_.text.view();
                files::replace_input(*opened_, input_.path, content, how);
            }
            opened_.reset();
            return;
        }
        if (route.shown == Shown::model) {
            r_.out.emplace_back().reserve(in_.size + in_.size / 8 + 4096);
            model_json::append_model(r_.out.back(), host, in_.ids, layout_after_);
        }
        if (route.file)
            files::write_file(*route.file, content);
    } catch (const files::Changed &e) {
        throw Failure{exit_changed_meanwhile, e.message};
    } catch (const files::Error &e) {
        throw Failure{exit_usage, e.message};
    }
}

// What the report of a converted file says: the file's name for --check
// when it would change, else the summary and the warnings, as the route
// shows them.
void FileJob::report(Summary &summary, std::string &warnings)
{
    const Route &route = plan_.route;
    r_.converted = true;
    if (plan_.options.check) {
        if (r_.changed) {
            r_.status = exit_would_change;
            if (route.shown == Shown::check)
                r_.out = {file_ + "\n"};
        }
        return;
    }
    if (route.shown == Shown::summary) {
        r_.separated = plan_.batch;
        r_.out = summary.rest();
    }
    r_.err = std::move(warnings);
}

}  // namespace igrp::command
