// SPDX-License-Identifier: MIT
// kept_attributes.cpp - the old file's mode, owner, group, times, ACL and
// extended attributes given to the file that replaces it.
#include "kept_attributes.hpp"

#include "errno_text.hpp"
#include "temporary_file.hpp"

#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

namespace igrp::files {
namespace {


// Whether an extended attribute is one that a replacement keeps: the
// access ACL and the user, trusted and security namespaces.
bool kept_attribute(std::string_view name)
{
    return name == "system.posix_acl_access" || name.rfind("user.", 0) == 0 || name.rfind("trusted.", 0) == 0 ||
           name.rfind("security.", 0) == 0;
}

// The names of fd's extended attributes, each ended by a NUL; an empty
// list on a file system without them.  false with why set when they
// cannot be listed.
bool attribute_names(int fd, std::string &names, std::string &reason)
{
    for (;;) {
        const ssize_t n = flistxattr(fd, nullptr, 0);
        if (n < 0) {
            if (errno == ENOTSUP) {
                names.clear();  // a file system without them: nothing to keep
                return true;
            }
            reason = "cannot list its extended attributes: " + text::errno_text(errno);
            return false;
        }
        names.resize(static_cast<std::size_t>(n));
        const ssize_t got = flistxattr(fd, names.data(), names.size());
        if (got >= 0) {
            names.resize(static_cast<std::size_t>(got));
            return true;
        }
        if (errno != ERANGE) {
            reason = "cannot list its extended attributes: " + text::errno_text(errno);
            return false;
        }
    }
}

// Copies the kept extended attributes of from onto to (raw xattr calls).
// false with why set when one cannot be read or set.
bool copy_attributes(int from, int to, std::string &reason)
{
    std::string names;
    if (!attribute_names(from, names, reason))
        return false;
    for (std::size_t at = 0; at < names.size();) {
        const std::string name(names.c_str() + at);
        at += name.size() + 1;
        if (!kept_attribute(name))
            continue;
        std::string value;
        ssize_t n;
        for (;;) {
            n = fgetxattr(from, name.c_str(), nullptr, 0);
            if (n >= 0) {
                value.resize(static_cast<std::size_t>(n));
                n = fgetxattr(from, name.c_str(), value.data(), value.size());
            }
            if (n >= 0 || errno != ERANGE)
                break;
        }
        if (n < 0) {
            if (errno == ENODATA)
                continue;  // gone meanwhile
            reason = "cannot read its extended attribute " + name + ": " + text::errno_text(errno);
            return false;
        }
        value.resize(static_cast<std::size_t>(n));
        if (fsetxattr(to, name.c_str(), value.data(), value.size(), 0) != 0) {
            reason = "cannot keep its extended attribute " + name + " (" + text::errno_text(errno) + ")";
            return false;
        }
    }
    return true;
}

bool has_acl(int fd) { return fgetxattr(fd, "system.posix_acl_access", nullptr, 0) >= 0; }

// The old file's owner and group given to fd where the process may, the
// group alone where it may not have the owner; whether the group is kept.
// false with errno set when fd's status cannot be had.
bool keep_owner(int fd, const struct stat &old, bool &group_kept)
{
    struct stat now;
    if (fstat(fd, &now) != 0)
        return false;
    if (now.st_uid != old.st_uid || now.st_gid != old.st_gid)
        if (fchown(fd, old.st_uid, old.st_gid) != 0)
            (void)!fchown(fd, static_cast<uid_t>(-1), old.st_gid);
    if (fstat(fd, &now) != 0)
        return false;
    group_kept = now.st_gid == old.st_gid;
    return true;
}

}  // namespace

std::optional<std::string> keep_attributes(int fd, const Keep &keep)
{
    mode_t mode = creation_mode();
    bool group_kept = true;
    if (keep.existed) {
        mode = keep.st.st_mode & 0777;  // never set-user-ID, set-group-ID or sticky
        if (!keep_owner(fd, keep.st, group_kept))
            return text::errno_text(errno);
        // A group that could not be kept gets none of the old group's access.
        if (!group_kept)
            mode &= ~static_cast<mode_t>(070);
    }
    if (fchmod(fd, mode) != 0)
        return text::errno_text(errno);
    if (keep.attributes >= 0) {
        // An ACL's entries for the owning group and its mask would apply
        // to another group: refused rather than widened.
        if (!group_kept && has_acl(keep.attributes))
            return std::string("its group cannot be kept, and its ACL would then apply to another "
                               "group; it is not replaced");
        std::string reason;
        if (!copy_attributes(keep.attributes, fd, reason))
            return reason + "; it is not replaced";
    }
    if (keep.times) {
        const timespec times[2] = {keep.st.st_atim, keep.st.st_mtim};
        if (futimens(fd, times) != 0)
            return text::errno_text(errno);
    }
    return std::nullopt;
}

}  // namespace igrp::files
