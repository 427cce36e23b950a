// SPDX-License-Identifier: Apache-2.0
// Ghostscript's launch for a job, on both passes: its arguments, the job's
// folder as its TMPDIR, and the sandbox it runs in.
#pragma once

#include <string>
#include <vector>

#include "ghostscript_args.h"
#include "pipeline.h"
#include "sandbox.h"

namespace kzmain {

// The sandbox's rules for this job: the job's folder to read and write, the
// document and our profile to read, Ghostscript's own files; what the
// administrator's configuration adds. Notes for DEBUG lines go to *notes.
kzproc::SandboxPolicy renderPolicy(const std::string& ghostscript, const RenderRequest& request,
    const std::string& folder, std::vector<std::string>* notes);

// The rendering pass as it runs: Ghostscript with the job's arguments, TMPDIR
// and TEMP the job's folder, inside the sandbox.
Command renderCommand(const std::string& ghostscript, const RenderRequest& request, const std::string& folder,
    const kzproc::Sandbox& sandbox);

}  // namespace kzmain
