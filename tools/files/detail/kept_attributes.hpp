// SPDX-License-Identifier: MIT
// kept_attributes.hpp - what a replacement keeps of the file it replaces:
// its mode (without set-user-ID, set-group-ID and sticky bits), owner and
// group where the process may, for a backup its access and modification
// times, and for -i its ACL and extended attributes.  Used only inside
// tools/files (replacement.cpp).
#ifndef IGRP_TOOLS_KEPT_ATTRIBUTES_HPP
#define IGRP_TOOLS_KEPT_ATTRIBUTES_HPP

#include <sys/stat.h>

#include <optional>
#include <string>

namespace igrp::files {

// What the replaced file had that the new one keeps.
struct Keep {
    bool existed = false;  // false: a new file, made with the creation mode
    struct stat st {};
    bool times = false;  // also its access and modification times (backups)
    int attributes = -1;  // a descriptor of the file whose ACL and extended attributes are kept
};

// Gives the file that fd is (written in full, not yet flushed) what keep
// says.  Owner, group and mode after the data: a write clears set-ID bits,
// so this order leaves the mode exactly as chosen here.  The ACL after the
// mode: it sets the group bits to its mask.  A group that cannot be kept
// gets none of the old group's access, and then an ACL is refused rather
// than widened to another group.  nullopt when all is kept, else why not.
std::optional<std::string> keep_attributes(int fd, const Keep &keep);

}  // namespace igrp::files

#endif  // IGRP_TOOLS_KEPT_ATTRIBUTES_HPP
