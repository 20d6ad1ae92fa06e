// SPDX-License-Identifier: MIT
// Where the writer puts a model, decided in-process against a file system
// made up for each case: links, devices, FIFOs, hard links, read-only and
// unwritable files, standard output's own file.  No root, no real device.
#include "file_writer.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <optional>
#include <string>

namespace {

using igrp::files::Destination;
using Kind = igrp::files::Destination::Kind;

// A file of the made-up file system.
struct File {
    mode_t type = S_IFREG;
    nlink_t links = 1;
    std::optional<std::string> link_to;  // a symbolic link to this path ("" : unreadable)
    int access_error = 0;                // what access(W_OK) says
    int open_as = -1;                    // the descriptor (1, 2) that is this file
};

// A file system held in a map, keyed by the path exactly as written. status, resolved and
// write_access follow links, while link_status and link_target look at the entry itself; that
// difference is what lets a dangling link be told from a missing path.
class Files final : public igrp::files::Filesystem {
public:
    std::map<std::string, File> files;
    // Applied after links are followed and by status alone: link_status still succeeds, so a path
    // can be there and yet not be examined.
    int stat_error = 0;  // what stat says of every path that is there, when not 0

    int status(const std::string &path, struct stat &st) const override
    {
        // A missing path and a dangling link both end as ENOENT here.
        const std::string *to = follow(path);
        if (!to)
            return ENOENT;
        if (stat_error)
            return stat_error;
        return link_status(*to, st);
    }
    int link_status(const std::string &path, struct stat &st) const override
    {
        const auto it = files.find(path);
        if (it == files.end())
            return ENOENT;
        st = {};
        // An entry with link_to set is reported as a link whatever its type field says.
        st.st_mode = (it->second.link_to ? S_IFLNK : it->second.type) | 0644;
        st.st_nlink = it->second.links;
        // The inode number is the entry's place in the sorted map, from 1: with d/real.json and
        // x.json they are 1 and 2. Numbers are distinct within one map, and hold only while no
        // entries are added or removed.
        st.st_ino = static_cast<ino_t>(std::distance(files.begin(), it) + 1);
        return 0;
    }
    std::optional<std::string> link_target(const std::string &path) const override
    {
        const auto it = files.find(path);
        // An empty target stands for a link that cannot be read, and gives the same answer as a
        // path that is no link.
        if (it == files.end() || !it->second.link_to || it->second.link_to->empty())
            return std::nullopt;
        return it->second.link_to;
    }
    std::optional<std::string> resolved(const std::string &path, std::string &why) const override
    {
        const std::string *to = follow(path);
        if (!to) {
            why = "No such file or directory";
            return std::nullopt;
        }
        // The prefix is put on with no slash between, so d/real.json becomes /reald/real.json. An
        // expected target that starts with /real therefore shows that the path went through this
        // method.
        return "/real" + *to;  // as canonical makes it absolute
    }
    int write_access(const std::string &path) const override
    {
        // Takes a path as written or one returned by resolved: /reald/real.json loses its first
        // five characters and is looked up as d/real.json.
        const std::string *to = follow(path.rfind("/real", 0) == 0 ? path.substr(5) : path);
        return to ? files.at(*to).access_error : ENOENT;
    }
    bool is_open_as(const struct stat &st, int fd) const override
    {
        // Identity goes by inode number, as with fstat on a real descriptor. link_status does not
        // follow links, so st has to describe the file a link ends at, as status fills it in, for
        // a match through a link.
        for (const auto &[path, file] : files) {
            struct stat own;
            if (file.open_as == fd && link_status(path, own) == 0 && own.st_ino == st.st_ino)
                return true;
        }
        return false;
    }

private:
    // The file that path ends at, links followed; nullptr when none.
    const std::string *follow(const std::string &path) const
    {
        // Targets are looked up as whole keys, not relative to the link's folder. Eight hops at
        // most, so a loop of links ends still on a link and counts as no file. The pointer
        // returned is to the map's own key and lasts as long as that entry.
        auto it = files.find(path);
        for (int hops = 0; it != files.end() && it->second.link_to && hops < 8; ++hops)
            it = files.find(*it->second.link_to);
        return it == files.end() || it->second.link_to ? nullptr : &it->first;
    }
};

const std::string refused = "x.json: cannot write the model: ";

// One path, x.json, in one file system. Where error is set, destination is expected to throw, and
// kind, target and fd are not looked at.
struct Case {
    const char *name;
    Files fs;
    bool in_place;
    Kind kind;            // when accepted
    std::string target;   // replace: the file replaced
    int fd;               // stream: the descriptor
    std::string error;    // not empty: refused with this message
};

// These helpers fill File by position, so their values must keep the order of its fields.
File regular(int access_error = 0) { return File{S_IFREG, 1, std::nullopt, access_error, -1}; }
File link_to(const std::string &to) { return File{S_IFREG, 1, to, 0, -1}; }
File of_type(mode_t type) { return File{type, 1, std::nullopt, 0, -1}; }
File hard_linked() { return File{S_IFREG, 2, std::nullopt, 0, -1}; }
File open_as(int fd) { return File{S_IFREG, 1, std::nullopt, 0, fd}; }

Files with(std::map<std::string, File> files, int stat_error = 0)
{
    Files fs;
    fs.files = std::move(files);
    fs.stat_error = stat_error;
    return fs;
}

TEST(Destination, EachKindOfPathGoesWhereTheWriterSays)
{
    // A plain file is replaced under the name given, x.json, but one reached through a link under
    // its resolved name, so that the link itself stays. In-place cases differ from the others for
    // a missing path, a device and standard output's file.
    const Case cases[] = {
        {"missing: created", with({}), false, Kind::create, "", -1, ""},
        {"missing, in place: refused", with({}), true, Kind::create, "", -1,
         refused + "No such file or directory"},
        {"not searchable: refused", with({{"x.json", regular()}}, EACCES), false, Kind::create, "", -1,
         refused + "Permission denied"},
        {"dangling link: refused", with({{"x.json", link_to("gone.json")}}), false, Kind::create, "", -1,
         refused + "it is a symbolic link to gone.json, which does not exist; not creating it"},
        {"dangling link unread: refused", with({{"x.json", link_to("")}}), false, Kind::create, "", -1,
         refused + "it is a symbolic link to a missing file, which does not exist; not creating it"},
        {"folder: refused", with({{"x.json", of_type(S_IFDIR)}}), false, Kind::create, "", -1,
         refused + "it is a folder"},
        {"standard output's file: written through", with({{"x.json", open_as(1)}}), false, Kind::stream,
         "", 1, ""},
        {"standard error's file: written through", with({{"x.json", open_as(2)}}), false, Kind::stream,
         "", 2, ""},
        {"standard output's file, in place: replaced", with({{"x.json", open_as(1)}}), true, Kind::replace,
         "x.json", -1, ""},
        {"device: written through", with({{"x.json", of_type(S_IFCHR)}}), false, Kind::device, "", -1, ""},
        {"FIFO: written through", with({{"x.json", of_type(S_IFIFO)}}), false, Kind::device, "", -1, ""},
        {"device, in place: refused", with({{"x.json", of_type(S_IFCHR)}}), true, Kind::device, "", -1,
         refused + "it is not a regular file; only regular files are converted in place"},
        {"regular: replaced", with({{"x.json", regular()}}), true, Kind::replace, "x.json", -1, ""},
        {"link to a regular file: that file replaced",
         with({{"x.json", link_to("d/real.json")}, {"d/real.json", regular()}}), false, Kind::replace,
         "/reald/real.json", -1, ""},
        {"hard links: refused", with({{"x.json", hard_linked()}}), false, Kind::replace, "", -1,
         refused + "it has 2 hard links; replacing it would leave the other names with the old content, "
                   "so it is not replaced"},
        {"read-only file system: refused", with({{"x.json", regular(EROFS)}}), false, Kind::replace, "", -1,
         refused + "it is on a read-only file system"},
        {"not writable: refused", with({{"x.json", regular(EACCES)}}), true, Kind::replace, "", -1,
         refused + "the file is not writable (Permission denied)"},
        {"link to an unwritable file: refused",
         with({{"x.json", link_to("ro.json")}, {"ro.json", regular(EACCES)}}), false, Kind::replace, "", -1,
         refused + "the file is not writable (Permission denied)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            const Destination d = igrp::files::destination("x.json", c.in_place, c.fs);
            // Reached only when nothing was thrown, so a case that should have been refused fails
            // here.
            EXPECT_EQ(c.error, "") << "accepted";
            EXPECT_EQ(d.kind, c.kind);
            // The target is compared only for a replacement, and the descriptor below only for a
            // stream.
            if (c.kind == Kind::replace) {
                EXPECT_EQ(d.target, c.target);
            }
            if (c.kind == Kind::stream) {
                EXPECT_EQ(d.fd, c.fd);
            }
        } catch (const igrp::files::Error &e) {
            // An unexpected refusal fails here too, as its message is compared with an empty one.
            EXPECT_EQ(e.message, c.error);
        }
    }
}

TEST(Destination, StandardOutputIsADash)
{
    // With no files at all, a dash taken for a path would be a missing file and give Kind::create.
    const Files none;
    EXPECT_EQ(igrp::files::destination("-", false, none).kind, Kind::standard_output);
}

}  // namespace
