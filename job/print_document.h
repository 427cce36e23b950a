// SPDX-License-Identifier: Apache-2.0
// The one print function of both paths: the job's private folder, the
// blank-page and unshown-page passes where asked, and kzrender (Ghostscript
// in its own process, in its sandbox) writing the printer's raster stream
// straight into the output sink's descriptor, or into a pipe this process
// passes on to a sink that has none (a printer device).
#pragma once

#include <string>

#include "byte_sink.h"
#include "job_context.h"
#include "print_settings.h"

namespace kzjob {

// The document and the tools that render it.
struct PrintJob {
    std::string documentPath;  // the document; when empty, documentFd is copied into the job's folder
    int documentFd = -1;
    bool pdf = false;                           // picks Ghostscript's fit-to-page switch
    std::string ghostscript;                    // the passes over the document, and kzrender's Ghostscript
    std::string renderer;                       // kzrender
    std::string monochromeProfile;              // the output profile of monochrome jobs
    std::string folderPrefix = "kzmainfilter";  // the private folder's name, inside TMPDIR
    bool sandboxed = true;                      // false only in the build the benchmark compares with
    // What one read of the stream asks for when it is passed on: a process
    // of many jobs keeps it small, as each job holds one.
    size_t runBytes = 64 * 1024;
};

// How the job ended, for each door's own messages and status.
struct PrintOutcome {
    bool failedToStart = false;  // an error message has been logged; nothing was rendered
    bool cancelled = false;
    bool allBlank = false;   // every page blank: nothing was sent
    int renderStatus = 0;    // the renderer's last wait status; 0 when it failed only as its stream did
    std::string renderSaid;  // the start of Ghostscript's messages
    int loopStatus = 0;      // the stream's: 0, or 1 after its error message
    int pages = 0;           // pages that left whole
};

// Ghostscript's band threads for the processors this job may run on: its
// CPU affinity (the scheduler's or the service's), not the machine's total.
int renderingThreadsForThisJob();

PrintOutcome printDocument(
    const PrintJob& job, kzraster::ByteSink* output, const PrintSettings& settings, const JobContext& context);

}  // namespace kzjob
