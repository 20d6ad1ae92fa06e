// SPDX-License-Identifier: MIT
// Which library the converter loads by default: the build tree's tool the
// build tree's library, any other copy the one installed beside it.
#include "library_file.hpp"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using igrp::library_file::default_library;

// A scratch tree holds two copies of the tool with the same bytes, one under build/tools and one
// under usr/bin, so only where a copy lies can tell them apart. The tests pass these real paths to
// default_library.
class DefaultLibrary : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp overwrites the six X's in place, so the template has to be a writable string.
        std::string tmpl = ::testing::TempDir() + "igrp-library-file-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        // Links in the temporary folder's own path are resolved here, so that expected paths built
        // from dir equal resolved results.
        dir = fs::canonical(tmpl).string();
        fs::create_directories(dir + "/build/tools");
        fs::create_directories(dir + "/usr/bin");
        fs::create_directories(dir + "/usr/lib");
        std::ofstream(dir + "/build/tools/igrp-convert") << "tool";
        fs::copy_file(dir + "/build/tools/igrp-convert", dir + "/usr/bin/igrp-convert");
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string dir;
};

TEST_F(DefaultLibrary, TheBuildTreesToolLoadsTheBuildTreesLibrary)
{
    // No libx file exists under build at this point: the build library's path comes back as given,
    // without the file being there.
    EXPECT_EQ(default_library(dir + "/build/tools/igrp-convert", "../lib/libx.so.0",
                              dir + "/build/tools/igrp-convert", dir + "/build/libx.so.0.1.0"),
              dir + "/build/libx.so.0.1.0");
}

TEST_F(DefaultLibrary, AnInstalledToolLoadsOnlyTheLibraryBesideIt)
{
    const std::string tool = dir + "/usr/bin/igrp-convert";
    const std::string build_tool = dir + "/build/tools/igrp-convert";
    // Installed library missing: still that path, never the build tree's.
    EXPECT_EQ(default_library(tool, "../lib/libx.so.0", build_tool, dir + "/build/libx.so"),
              dir + "/usr/bin/../lib/libx.so.0");
    std::ofstream(dir + "/usr/lib/libx.so.0.1.0") << "lib";
    // With the link in place the expected result is the file it leads to, libx.so.0.1.0, no longer
    // the unresolved ../lib path.
    fs::create_symlink("libx.so.0.1.0", dir + "/usr/lib/libx.so.0");
    EXPECT_EQ(default_library(tool, "../lib/libx.so.0", build_tool, dir + "/build/libx.so"),
              dir + "/usr/lib/libx.so.0.1.0");
    // The build tree gone: the same.
    fs::remove_all(dir + "/build");
    EXPECT_EQ(default_library(tool, "../lib/libx.so.0", build_tool, dir + "/build/libx.so"),
              dir + "/usr/lib/libx.so.0.1.0");
}

TEST(LoadedFile, IsTheResolvedFileOfTheHandle)
{
    void *lib = dlopen(IGRP_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    // The expected side is canonical too, since the configured path may itself be a link.
    EXPECT_EQ(igrp::library_file::loaded_file(lib), fs::canonical(IGRP_LIBRARY_FILE).string());
    dlclose(lib);
    EXPECT_EQ(igrp::library_file::loaded_file(nullptr), "");
}

}  // namespace
