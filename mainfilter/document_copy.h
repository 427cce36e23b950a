// SPDX-License-Identifier: Apache-2.0
// A document that arrives on standard input: a queue's PDF, after pdftopdf,
// reaches the main filter so. Ghostscript reads a PDF from a file it can
// seek in, and the blank-page pass reads the document twice, so the main
// filter copies it into the job's own folder first.
#pragma once

#include <string>

namespace kzmain {

// Copies standard input into a new file (mode 0600) in the folder and
// leaves its path. Returns 0; -1 when the job was cancelled meanwhile, or
// with an "ERROR: " line when the copy failed.
int copyStandardInput(const std::string& folder, std::string* path);

}  // namespace kzmain
