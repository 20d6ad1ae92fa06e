// SPDX-License-Identifier: MIT
// tool_fixture.hpp - a scratch folder per test and igrp-convert run in it,
// for the tool's write-path and collection tests.
#ifndef IGRP_TESTS_TOOL_FIXTURE_HPP
#define IGRP_TESTS_TOOL_FIXTURE_HPP

#include "run_process.hpp"
#include "scratch_test.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tooltest {

namespace fs = std::filesystem;

const std::string examples = IGRP_EXAMPLES_DIR;
const std::string tool = IGRP_CONVERT;

inline void spit(const std::string &path, const std::string &text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// The names in a folder, sorted, hidden ones (temporary files) included.
inline std::vector<std::string> names_in(const std::string &dir)
{
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

inline bool is_root() { return geteuid() == 0; }

inline bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// text with "layout": layout recorded first (none when layout is empty).
inline std::string recording(const std::string &text, const std::string &layout)
{
    if (layout.empty())
        return text;
    return "{\n  \"layout\": \"" + layout + "\"," + text.substr(1);
}

// The layout a model file records, "" when none.
inline std::string recorded(const std::string &path)
{
    const std::string text = slurp(path);
    const std::string key = "\"layout\": \"";
    const std::size_t at = text.find(key);
    if (at == std::string::npos || at > 8)
        return "";
    return text.substr(at + key.size(), text.find('"', at + key.size()) - at - key.size());
}

// A file's modification time, and whether two are the same to the
// nanosecond.
inline struct timespec mtime(const std::string &path)
{
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_mtim;
}

inline bool same_time(const struct timespec &a, const struct timespec &b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

class ToolTest : public ScratchTest {
protected:
    ToolTest() : ScratchTest("igrp-convert") {}
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(ScratchTest::SetUp());
        scratch = dir + "/.scratch";
        fs::create_directory(scratch);
        // Other users (the unprivileged runs) reach the folder.
        chmod(dir.c_str(), 0777);
        chmod(scratch.c_str(), 0777);
    }

    Outcome convert(const std::vector<std::string> &args)
    {
        std::vector<std::string> argv{tool};
        argv.insert(argv.end(), args.begin(), args.end());
        return run(argv, scratch);
    }
    // The tool run by the shell: the script says "$TOOL" for it.
    Outcome shell(const std::string &script, const std::vector<std::string> &prefix = {})
    {
        std::vector<std::string> argv = prefix;
        argv.insert(argv.end(), {"/bin/sh", "-c", "TOOL='" + tool + "'; " + script});
        return run(argv, scratch);
    }
    // The tool as an ordinary user (nobody), for the permission cases that
    // root is not subject to.
    Outcome convert_unprivileged(const std::vector<std::string> &args)
    {
        std::vector<std::string> argv;
        if (is_root())
            argv = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
        argv.push_back(tool);
        argv.insert(argv.end(), args.begin(), args.end());
        return run(argv, scratch);
    }

    // The regroup example as the file NAME of the test's folder, recording
    // layout (none when it is empty).
    std::string layout_model(const std::string &layout, const std::string &name = "m.json")
    {
        const std::string path = dir + "/" + name;
        spit(path, recording(slurp(examples + "/regroup/before.json"), layout));
        return path;
    }

    std::string scratch;
};

// The same with a folder for the output, out_dir, that any user may write,
// and out, a model file's name in it.
class OutputTest : public ToolTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(ToolTest::SetUp());
        out_dir = dir + "/out";
        fs::create_directory(out_dir);
        chmod(out_dir.c_str(), 0777);
        out = out_dir + "/model.json";
    }
    std::string out_dir, out;
};

// The same with a folder for model files, models.
class ModelsTest : public ToolTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(ToolTest::SetUp());
        models = dir + "/models";
        fs::create_directory(models);
    }
    // A copy of from at models/relative, its folders made.
    std::string put(const std::string &relative, const std::string &from)
    {
        const fs::path p = fs::path(models) / relative;
        fs::create_directories(p.parent_path());
        fs::copy_file(from, p, fs::copy_options::overwrite_existing);
        return p.string();
    }
    std::string models;
};

}  // namespace tooltest

#endif  // IGRP_TESTS_TOOL_FIXTURE_HPP
