// SPDX-License-Identifier: Apache-2.0
// The one print function of both paths: the job's private folder, the
// blank-page and unshown-page passes where asked, Ghostscript in its sandbox
// rendering PPM pages into a pipe, and kzraster's page loop turning them into
// the printer's raster stream on the output sink, in this process.
#pragma once

#include <string>

#include "byte_sink.h"
#include "job_context.h"
#include "print_settings.h"
#include "row_copy.h"

namespace kzjob {

// The document and the tools that render it.
struct PrintJob {
    std::string documentPath;  // the document; when empty, documentFd is copied into the job's folder
    int documentFd = -1;
    bool pdf = false;  // picks Ghostscript's fit-to-page switch
    std::string ghostscript;
    std::string monochromeProfile;              // the output profile of monochrome jobs
    std::string folderPrefix = "kzmainfilter";  // the private folder's name, inside TMPDIR
    bool sandboxed = true;                      // false only in the build the benchmark compares with
    // What one read of pages asks for: large for a filter's speed; a process
    // of many jobs keeps it small, as each job holds one.
    size_t runBytes = kzraster::kRunBytes;
};

// How the job ended, for each door's own messages and status.
struct PrintOutcome {
    bool failedToStart = false;  // an error message has been logged; nothing was rendered
    bool cancelled = false;
    bool allBlank = false;   // every page blank: nothing was sent
    int renderStatus = 0;    // Ghostscript's last wait status
    std::string renderSaid;  // the start of its messages
    int loopStatus = 0;      // the page loop's: 0, or 1 after its error message
    int pages = 0;           // pages that left whole
};

// Ghostscript's band threads for the processors this job may run on: its
// CPU affinity (the scheduler's or the service's), not the machine's total.
int renderingThreadsForThisJob();

PrintOutcome printDocument(
    const PrintJob& job, kzraster::ByteSink* output, const PrintSettings& settings, const JobContext& context);

}  // namespace kzjob
