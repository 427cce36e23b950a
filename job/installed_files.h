// SPDX-License-Identifier: Apache-2.0
// The files the print function hands to Ghostscript, where the build puts
// them: Ghostscript itself and the monochrome output profile, which is
// checked by the ownership rule the prefilter applies to the main filter.
#pragma once

#include <string>

namespace kzjob {

// Ghostscript as both doors run it.
const char* installedGhostscript();

// kzrender beside the running program (the build tree, a test's own
// folder), else where the install puts it. The job checks it before it runs.
std::string findRenderer();

struct ProfileLookup {
    std::string path;       // the profile that passed; empty when none did
    std::string candidate;  // when none did: the file the problem is about
    std::string refusal;    // why the ownership rule refuses it; else
    int error = 0;          // errno of the file that cannot be read
};

// Beside the running program (the build tree), else where the install puts
// it. A profile that is there but refused or unreadable ends the search: a
// broken install is named, not passed over.
ProfileLookup findMonochromeProfile();

}  // namespace kzjob
