// SPDX-License-Identifier: MIT
// The large memory of a model file's load marked for transparent huge
// pages (huge_pages.hpp): a large buffer's aligned interior and not a
// small buffer, the heap's room for a model, and a large model loaded
// with that room as it is loaded without it (on another thread, which the
// room does not reach).
#include "huge_pages.hpp"
#include "model_json.hpp"

#include <velk/host.hpp>

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace mj = igrp::model_json;

constexpr std::size_t mb = std::size_t(1) << 20;

// Whether the kernel has transparent huge pages at all (madvise refuses
// MADV_HUGEPAGE without them, in any mode they are in).
bool huge_pages_known()
{
    std::ifstream in("/sys/kernel/mm/transparent_hugepage/enabled");
    return in.good();
}

// The VmFlags line of /proc/self/smaps for the mapping that holds at.
std::string flags_of(const void *at)
{
    std::ifstream smaps("/proc/self/smaps");
    const auto address = reinterpret_cast<std::uintptr_t>(at);
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        unsigned long from = 0, to = 0;
        int taken = 0;
        // A mapping's first line: "FROM-TO PERMS ...", in hexadecimal.
        if (std::sscanf(line.c_str(), "%lx-%lx %n", &from, &to, &taken) == 2 && taken > 0) {
            inside = from <= address && address < to;
            continue;
        }
        if (inside && line.rfind("VmFlags:", 0) == 0)
            return line + " ";
    }
    return "";
}

bool marked(const void *at) { return flags_of(at).find(" hg ") != std::string::npos; }

TEST(HugePages, ALargeBufferIsMarkedInsideItsWholePagesAndASmallOneNot)
{
    if (!huge_pages_known())
        GTEST_SKIP() << "no transparent huge pages in this kernel";
    const std::size_t size = 24 * mb;
    char *buffer = static_cast<char *>(mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(buffer, MAP_FAILED);
    // Of the buffer, 7 MB from 1 MB in: under the least size marked.
    mj::advise_huge_pages(buffer + mb, 7 * mb);
    EXPECT_FALSE(marked(buffer + 4 * mb)) << flags_of(buffer + 4 * mb);
    // 20 MB from 1 MB in: its 2 MB pages inside, not its first and last
    // bytes, which share their pages with what lies beside it.
    char *const from = buffer + mb;
    mj::advise_huge_pages(from, 20 * mb);
    const auto page = std::uintptr_t(2) * mb;
    const auto first_whole = reinterpret_cast<char *>((reinterpret_cast<std::uintptr_t>(from) + page - 1) & ~(page - 1));
    EXPECT_TRUE(marked(first_whole)) << flags_of(first_whole);
    EXPECT_TRUE(marked(from + 10 * mb)) << flags_of(from + 10 * mb);
    if (first_whole != from) {
        EXPECT_FALSE(marked(from)) << flags_of(from);
    }
    EXPECT_FALSE(marked(from + 20 * mb)) << flags_of(from + 20 * mb);
    munmap(buffer, size);
}

TEST(HugePages, TheHeapHoldsMarkedRoomForAModel)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' allocator is not the heap's";
#endif
    if (!huge_pages_known())
        GTEST_SKIP() << "no transparent huge pages in this kernel";
    std::vector<void *> blocks;
    {
        const mj::HeapForModel heap(32 * mb);
        // Small blocks, as a model's are, 16 MB of them, and now and then
        // a larger one freed at once beside the heap's top, as a vector
        // grown and moved leaves it: the room stays for the blocks after.
        for (int i = 0; i < 16 * 1024; ++i) {
            blocks.push_back(std::malloc(1000));
            if (i % 64 == 0)
                std::free(std::malloc(8000));
        }
    }
    EXPECT_TRUE(marked(blocks[blocks.size() / 2])) << flags_of(blocks[blocks.size() / 2]);
    EXPECT_TRUE(marked(blocks[blocks.size() - 1024])) << flags_of(blocks[blocks.size() - 1024]);
    for (void *block : blocks)
        std::free(block);
}

TEST(HugePages, ALargeModelLoadsAsItDoesWithoutTheRoom)
{
    // About 12 MB of objects with tables, rows, texts and numbers.
    std::string text = "{\n  \"objects\": [\n";
    for (int i = 0; i < 55000; ++i) {
        text += i ? ",\n" : "";
        text += "    {\"name\": \"r" + std::to_string(i) +
                "\", \"model\": \"igrp_router\", \"attributes\": {\"IGRP Parameters\": [{\"Start Time\": "
                "\"constant (2.50)\", \"Variance\": " + std::to_string(i % 7) +
                ", \"Timers\": [{\"Holddown Value\": 280.5, \"Flush Value\": \"a rather longer text of " +
                std::to_string(i) + "\"}]}]}}";
    }
    text += "\n  ]\n}\n";
    ASSERT_GT(text.size(), 11 * mb);
    const auto load_and_write = [&] {
        velk::Host host;
        mj::define_attributes(host);
        const auto ids = mj::load_model(std::string_view(text), host);
        return mj::write_model(host, ids);
    };
    const std::string here = load_and_write();
    std::string elsewhere;
    std::thread([&] { elsewhere = load_and_write(); }).join();
    EXPECT_EQ(here.size(), elsewhere.size());
    EXPECT_TRUE(here == elsewhere);
    EXPECT_NE(here.find("\"name\": \"r54999\""), std::string::npos);
}

}  // namespace
