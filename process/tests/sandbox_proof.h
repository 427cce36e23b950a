// SPDX-License-Identifier: Apache-2.0
// The proof that Ghostscript's sandbox holds without -dSAFER: documents that
// try what a bug in SAFER would let them (read a file outside, write and
// delete outside the job's folder, list another job's folder, run a program
// through %pipe%, reach a loopback listener, fill the disk, the memory, the
// CPU), each run twice through a path's own launch with -dNOSAFER: without
// the sandbox, to show that the attempt works, and in it, where it must fail
// and the job end in an error. Shared by the main filter's and the printer
// application's tests.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>

#include "child_process.h"
#include "sandbox.h"

namespace kzproof {

// How a Ghostscript run went.
struct GhostscriptEnd {
    int status = 0;        // wait status
    std::string messages;  // its standard error
};

// One run of Ghostscript on the document, with the job's folder, through the
// path's launch: in the sandbox (with these limits) or, for the proof, not.
struct Run {
    std::string document;
    std::string folder;
    kzproc::SandboxLimits limits;
    bool sandboxed;
};
using RunGhostscript = std::function<GhostscriptEnd(const Run&)>;

// Starts the launch, closes childEnds (the descriptors the child now holds),
// collects what the child writes to messages until it ends, and reaps it.
GhostscriptEnd runLaunch(const kzproc::ChildSpec& launch, std::initializer_list<int> childEnds, int messages);

// Runs every attempt both ways with EXPECT_... and names the failures.
void proveSandboxHolds(const RunGhostscript& run);

}  // namespace kzproof
