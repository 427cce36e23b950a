// SPDX-License-Identifier: Apache-2.0
// A file the filters may run or read as their own: the rule the scheduler
// applies to its filters, more strictly. The walk from the root opens each
// component without following it, so that what is checked is what is used.
#pragma once

#include <string>

namespace kzproc {

struct TrustedFile {
    int fd = -1;          // the checked file (O_PATH), when it passed
    int error = 0;        // the path names no file: the errno of opening it
    std::string refusal;  // why it may not be used, when it is refused
};

// Checks and opens path. It passes when it is a regular file owned by root or
// by the user we run as, neither setuid nor setgid nor writable by group or
// others, named by an absolute path without "..", and every folder on the
// way, symbolic links followed, is owned by root or by us and writable by no
// one else (a sticky folder such as /tmp may be, when the entry in it is owned
// by root or by us). Exactly one of fd >= 0, error and refusal is set; an
// empty path is ENOENT. The caller closes fd.
TrustedFile openTrustedFile(const char* path);

}  // namespace kzproc
