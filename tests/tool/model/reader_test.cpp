// SPDX-License-Identifier: MIT
// The model-file reader at its limits: a stream of exactly the size limit,
// nesting exactly at the depth limit, and an object's members missing or
// given twice.
#include "model_json.hpp"
#include "scratch_test.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace {

namespace mj = igrp::model_json;

class Reader : public tooltest::ScratchTest {
protected:
    Reader() : ScratchTest("model-reader") {}
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(ScratchTest::SetUp());
        std::signal(SIGPIPE, SIG_IGN);
    }

    // Reads text through a FIFO with read_model_file and the given limit;
    // the text read, or the refusal.
    std::string through_fifo(const std::string &text, std::size_t limit)
    {
        const std::string fifo = dir + "/fifo";
        std::filesystem::remove(fifo);
        EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        std::thread writer([&] {
            const int fd = open(fifo.c_str(), O_WRONLY);
            if (fd < 0)
                return;
            for (std::size_t done = 0; done < text.size();) {
                const ssize_t n = write(fd, text.data() + done, text.size() - done);
                if (n <= 0)
                    break;
                done += static_cast<std::size_t>(n);
            }
            close(fd);
        });
        std::string got;
        try {
            got = std::string(mj::read_model_file(fifo, limit).view());
        } catch (const mj::BadInput &e) {
            got = e.describe();
        }
        writer.join();
        return got;
    }
};

// A model padded with spaces to exactly size bytes.
std::string model_of_size(std::size_t size)
{
    const std::string model = R"({"objects": []})";
    return model + std::string(size - model.size(), ' ');
}

// A stream may deliver exactly the limit; one byte more is refused.
TEST_F(Reader, StreamOfExactlyTheLimitIsRead)
{
    for (const std::size_t limit : {std::size_t(1000), std::size_t(1) << 16, (std::size_t(1) << 16) + 1,
                                    std::size_t(3) << 16}) {
        SCOPED_TRACE(limit);
        for (const std::size_t size : {limit - 1, limit})
            EXPECT_EQ(through_fifo(model_of_size(size), limit), model_of_size(size));
        EXPECT_EQ(through_fifo(model_of_size(limit + 1), limit),
                  "$: more than " + std::to_string(limit) + " bytes from a pipe or device, the limit for them");
    }
}

// A model of depth containers: the top object, "objects", the object and
// its "attributes" are four; each row of a table inside adds two (the
// table's array and the row's object); an empty table adds one.
std::string nested(int depth)
{
    std::string inner = depth % 2 ? R"({"Empty": []})" : "{}";
    for (int d = 4 + (depth % 2 ? 2 : 0); d < depth; d += 2)
        inner = R"({"T": [)" + inner + "]}";
    return R"({"objects": [{"name": "r", "model": "m", "attributes": )" + inner + "}]}";
}

// Nesting of exactly the limit (256 levels) is read; 257 is refused as
// nested too deep, with the place where the text goes one level deeper.
TEST(ReaderDepth, NestingExactlyAtTheLimitIsRead)
{
    for (const int depth : {255, 256}) {
        SCOPED_TRACE(depth);
        velk::Host host;
        EXPECT_NO_THROW(mj::load_model(nested(depth), host));
    }
    const std::string text = nested(257);
    velk::Host host;
    try {
        mj::load_model(text, host);
        ADD_FAILURE() << "loaded";
    } catch (const mj::BadInput &e) {
        const std::size_t at = text.find("[]");
        EXPECT_EQ(std::string(e.what()), "nested deeper than 256 levels at line 1, column " +
                                             std::to_string(at + 1) + " (byte " + std::to_string(at) + ")");
        std::string path = "$.objects[0].attributes";
        for (int d = 6; d < 257; d += 2)
            path += ".T[0]";
        EXPECT_EQ(e.path(), path + ".Empty");
    }
}

// Every container counts towards the limit, whichever form its table has:
// a row of a table is the 257th level (one table in the {"kind", "rows"}
// form puts the rows at odd levels), or the "rows" array of such a table
// is.  Each is refused at its own place.
TEST(ReaderDepth, RowsAndTheirArraysCountTowardsTheLimit)
{
    // The attributes are level 4; T's object 5, its rows 6, its row 7;
    // each "U": [{...}] then adds an array and a row.
    const auto text = [](int row_level, const std::string &in_last_row) {
        std::string inner = "{" + in_last_row + "}";
        for (int level = row_level; level > 7; level -= 2)
            inner = R"({"U": [)" + inner + "]}";
        return R"({"objects": [{"name": "r", "model": "m", "attributes": {"T": {"kind": 0, "rows": [)" + inner +
               "]}}}]}";
    };
    struct Case {
        std::string text;
        std::size_t at;  // where the 257th level begins
    };
    const std::string row = text(257, ""), rows = text(255, R"("V": {"kind": 0, "rows": []})");
    const Case cases[] = {{row, row.rfind("{}")}, {rows, rows.rfind("[]")}};
    for (const Case &c : cases) {
        velk::Host host;
        try {
            mj::load_model(c.text, host);
            ADD_FAILURE() << "loaded";
        } catch (const mj::BadInput &e) {
            EXPECT_EQ(std::string(e.what()), "nested deeper than 256 levels at line 1, column " +
                                                 std::to_string(c.at + 1) + " (byte " + std::to_string(c.at) + ")");
        }
    }
    // One level less of each is read.
    velk::Host host;
    EXPECT_NO_THROW(mj::load_model(text(255, ""), host));
    EXPECT_NO_THROW(mj::load_model(text(255, R"("V": [])"), host));
}

// An object has exactly "name", "model" and "attributes", and the model
// exactly "objects": each one missing, or given twice, is refused where it
// is (the second of two).
TEST(ReaderMembers, EachMissingOrGivenTwiceIsRefused)
{
    struct Case {
        const char *what, *text, *path, *message;
    };
    const Case cases[] = {
        {"no objects", R"({})", "$", "missing \"objects\""},
        {"objects twice", R"({"objects": [], "objects": []})", "$.objects", "duplicate key"},
        {"no name", R"({"objects": [{"model": "m", "attributes": {}}]})", "$.objects[0]", "missing \"name\""},
        {"no model", R"({"objects": [{"name": "a", "attributes": {}}]})", "$.objects[0]", "missing \"model\""},
        {"no attributes", R"({"objects": [{"name": "a", "model": "m"}]})", "$.objects[0]",
         "missing \"attributes\""},
        {"name twice", R"({"objects": [{"name": "a", "name": "b", "model": "m", "attributes": {}}]})",
         "$.objects[0].name", "duplicate key"},
        {"model twice", R"({"objects": [{"name": "a", "model": "m", "attributes": {}, "model": "n"}]})",
         "$.objects[0].model", "duplicate key"},
        {"attributes twice",
         R"({"objects": [{"name": "a", "attributes": {}, "model": "m", "attributes": {"A": 1}}]})",
         "$.objects[0].attributes", "duplicate key"},
        {"no name in the second object",
         R"({"objects": [{"name": "a", "model": "m", "attributes": {}}, {"model": "m", "attributes": {}}]})",
         "$.objects[1]", "missing \"name\""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        velk::Host host;
        try {
            mj::load_model(std::string(c.text), host);
            ADD_FAILURE() << "loaded";
        } catch (const mj::BadInput &e) {
            EXPECT_EQ(e.path(), c.path);
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    // In any order, each once: read.
    velk::Host host;
    EXPECT_EQ(mj::load_model(std::string(R"({"objects": [{"attributes": {}, "model": "m", "name": "a"}]})"), host)
                  .size(),
              1u);
}

}  // namespace
