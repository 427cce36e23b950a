// SPDX-License-Identifier: Apache-2.0
// A temporary folder of the job's own, for Ghostscript. With -dSAFER
// Ghostscript lets a document list, read, write and delete files in its
// temporary folder; the scheduler's TempDir holds every job's spool files,
// so Ghostscript gets a fresh folder instead, and nothing a document writes
// there outlives the job.
#pragma once

#include <string>

namespace kzmain {

// Makes the folder (mode 0700) inside TMPDIR, or /tmp when TMPDIR is unset.
// Returns 0, or -1 with an "ERROR: " line.
int createJobFolder(std::string* path);

// Removes the folder and everything in it.
void removeJobFolder(const std::string& path);

}  // namespace kzmain
