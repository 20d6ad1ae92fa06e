// SPDX-License-Identifier: MIT
// A model file's text given back behind the load (text_release.hpp): the
// part given back reads as zeros and the model is the one loaded from the
// whole text; a text refused at its end says what the whole text's load
// says; a file changed since its read is refused as such; a pipe's text
// is left whole.
#include "model_json.hpp"
#include "scratch_test.hpp"
#include "text_release.hpp"

#include <velk/host.hpp>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace mj = igrp::model_json;

const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));

constexpr int objects = 2000;  // about 400 KB: a hundred pages

// One object of the model: an escaped name, a number, a symbol, a table
// whose rows come before its kind (its keys are read and the table
// rewound), an escaped text.  The last three are longer than a page, so
// that what is given back while one of them loads shows where it ends.
std::string object(int i)
{
    const std::string n = std::to_string(i);
    const std::string long_note = i + 3 >= objects ? std::string(2 * page, '-') : "";
    return "    {\"name\": \"r\\u00e9" + n +
           "\", \"model\": \"igrp_router\", \"attributes\": {\"IGRP Start Time\": 2.5, "
           "\"Redistribution\": {\"symbol\": \"Enabled\"}, \"Table\": {\"rows\": [{\"a\": " +
           n + ", \"b\": \"t\\\"" + n + "\"}, null], \"kind\": 7}, \"Note\": \"a note on router " + n + long_note + "\"}}";
}

std::string model_text()
{
    // "objects", a key of the refusals' paths, past the first pages,
    // which are given back.
    std::string text = "{\n  \"layout\": \"7.0\"," + std::string(3 * page, ' ') + "\n  \"objects\": [\n";
    for (int i = 0; i < objects; ++i)
        text += (i ? ",\n" : "") + object(i);
    return text + "\n  ]\n}\n";
}

// Where object i begins in a model_text.
std::size_t start_of(const std::string &text, int i)
{
    return text.find("{\"name\": \"r\\u00e9" + std::to_string(i) + "\"");
}

class TextRelease : public tooltest::ScratchTest {
protected:
    TextRelease() : ScratchTest("text-release") {}
    void TearDown() override
    {
        if (fd >= 0)
            close(fd);
        ScratchTest::TearDown();
    }

    // text written to a scratch file, opened (fd) and read back with
    // its source.
    mj::PaddedText read(const std::string &text, mj::TextSource &source)
    {
        path = dir + "/model.json";
        const int out = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        EXPECT_GE(out, 0);
        EXPECT_EQ(write(out, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        close(out);
        fd = open(path.c_str(), O_RDONLY);
        EXPECT_GE(fd, 0);
        mj::PaddedText read = mj::read_model_fd(fd, mj::default_stream_limit, &source);
        EXPECT_TRUE(source.usable());
        return read;
    }

    std::string path;
    int fd = -1;
};

// The message of text's refusal as loaded whole, or "" when it loads.
std::string refusal_of_whole(const std::string &text)
{
    velk::Host host;
    mj::define_attributes(host);
    try {
        mj::load_model(std::string_view(text), host);
    } catch (const mj::BadInput &e) {
        return e.describe();
    }
    return "";
}

TEST_F(TextRelease, WhatIsGivenBackReadsAsZerosAndTheModelIsTheSame)
{
    const std::string text = model_text();
    mj::TextSource source;
    mj::PaddedText read = this->read(text, source);
    velk::Host released, whole;
    mj::define_attributes(released);
    mj::define_attributes(whole);
    std::string layout;
    const auto ids = mj::load_model_releasing(read, released, &layout, source, page);
    const auto whole_ids = mj::load_model(std::string_view(text), whole);
    EXPECT_EQ(layout, "7.0");
    EXPECT_TRUE(mj::write_model(released, ids) == mj::write_model(whole, whole_ids));

    // Given back: the whole pages up to the one where the object before
    // the last begins; that object and the last are whole.
    const char *data = read.view().data();
    const auto address = reinterpret_cast<std::uintptr_t>(data);
    const std::size_t first = (page - address % page) % page;
    const std::size_t margin = start_of(text, objects - 2);
    const std::size_t until = margin - (address + margin) % page;
    ASSERT_GT(until, first + text.size() / 2);
    std::size_t nonzero = 0;
    for (std::size_t i = first; i < until; ++i)
        nonzero += data[i] != 0;
    EXPECT_EQ(nonzero, 0u);
    EXPECT_TRUE(read.view().substr(margin) == std::string_view(text).substr(margin));
}

TEST_F(TextRelease, ARefusalAtTheEndSaysWhatTheWholeTextsLoadSays)
{
    const std::string last = object(objects - 1);
    const std::string first_name = "r\\u00e90";
    struct Case {
        const char *what;
        std::string from, to;  // in the last object, or appended when from is empty
    } cases[] = {
        {"a syntax error", "\"symbol\": \"Enabled\"", "\"symbol\" \"Enabled\""},
        {"a string left open", "-\"}}", "-}}"},
        {"a bad value", "\"IGRP Start Time\": 2.5", "\"IGRP Start Time\": \"soon\""},
        {"an integer out of range", "\"a\": 1999", "\"a\": 19999999999"},
        {"an unknown key of a table", "\"kind\": 7", "\"kind\": 7, \"sort\": 1"},
        {"a duplicate object name", "r\\u00e91999", first_name},
        {"a key of the model after the objects", "", ""},
        {"trailing content", "", "{}"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string text = model_text();
        if (!c.from.empty()) {
            const std::size_t at = text.find(c.from, start_of(text, objects - 1));
            ASSERT_NE(at, std::string::npos);
            text.replace(at, c.from.size(), c.to);
        } else if (c.to.empty()) {
            text.replace(text.rfind('}'), 1, ", \"sort\": 1}");
        } else {
            text += c.to;
        }
        const std::string expected = refusal_of_whole(text);
        ASSERT_FALSE(expected.empty());
        mj::TextSource source;
        mj::PaddedText read = this->read(text, source);
        velk::Host host;
        mj::define_attributes(host);
        std::string got;
        try {
            mj::load_model_releasing(read, host, nullptr, source, page);
        } catch (const mj::BadInput &e) {
            got = e.describe();
        }
        EXPECT_EQ(got, expected);
        close(fd);
        fd = -1;
    }
}

TEST_F(TextRelease, AFileChangedSinceItsReadIsRefusedAsSuch)
{
    std::string text = model_text();
    text.replace(text.find("2.5", start_of(text, objects - 1)), 3, "\"soon\"");
    const struct {
        const char *what;
        void (*change)(int fd, std::size_t size);
    } changes[] = {
        {"truncated", [](int out, std::size_t size) { EXPECT_EQ(ftruncate(out, off_t(size / 2)), 0); }},
        {"rewritten, the same size",
         [](int out, std::size_t) {
             EXPECT_EQ(pwrite(out, "{ ", 2, 0), 2);
             // A modification time of its own, whatever the clock's grain.
             const timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
             EXPECT_EQ(futimens(out, times), 0);
         }},
    };
    for (const auto &c : changes) {
        SCOPED_TRACE(c.what);
        mj::TextSource source;
        mj::PaddedText read = this->read(text, source);
        const int out = open(path.c_str(), O_WRONLY);
        ASSERT_GE(out, 0);
        c.change(out, text.size());
        close(out);
        velk::Host host;
        mj::define_attributes(host);
        std::string got;
        try {
            mj::load_model_releasing(read, host, nullptr, source, page);
        } catch (const mj::InputError &e) {
            got = e.what();
        } catch (const mj::BadInput &e) {
            got = "refused as bad input: " + e.describe();
        }
        EXPECT_EQ(got, "changed while it was loaded: it cannot be read again as it was read, to say where it is "
                       "wrong");
        close(fd);
        fd = -1;
    }
}

TEST_F(TextRelease, APipesTextIsLeftWhole)
{
    const std::string text = model_text();
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    std::thread writer([&] {
        for (std::size_t done = 0; done < text.size();) {
            const ssize_t n = write(ends[1], text.data() + done, text.size() - done);
            if (n <= 0)
                break;
            done += static_cast<std::size_t>(n);
        }
        close(ends[1]);
    });
    mj::TextSource source;
    source.fd = 99;  // set again by the read
    mj::PaddedText read = mj::read_model_fd(ends[0], mj::default_stream_limit, &source);
    writer.join();
    close(ends[0]);
    EXPECT_FALSE(source.usable());
    velk::Host host;
    mj::define_attributes(host);
    EXPECT_EQ(mj::load_model(read, host, nullptr, source).size(), std::size_t(objects));
    EXPECT_TRUE(read.view() == text);
}

}  // namespace
