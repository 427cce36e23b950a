// SPDX-License-Identifier: Apache-2.0
// A document that arrives on a descriptor (a queue's PDF after pdftopdf
// comes on standard input). Ghostscript reads a PDF from a file it can seek
// in, and the blank-page pass reads the document twice, so it is copied into
// the job's folder first.
#pragma once

#include <string>

#include "job_context.h"

namespace kzjob {

// Copies everything from fd into folder/document (mode 0600). True with its
// path; false at a cancel, or after an error message to the job's log.
bool copyDocument(int fd, const std::string& folder, const JobContext& context, std::string* path);

}  // namespace kzjob
