// SPDX-License-Identifier: Apache-2.0
// The one buffered reader through which the prefilter reads its input.
//
// Its state is process-wide: one block buffer, filled by one read call of up
// to kLineReaderBlockSize bytes at a time. A run that reads its input to the
// end leaves the reader empty, ready for the next input.
#pragma once

#include <cstddef>

#include "cancel.h"

constexpr int kLineReaderBlockSize = 262144;

// Delivers the next line into dest, its terminator included: the bytes up to
// and including the first CR or LF, or at most limit bytes. No NUL is added.
// Returns the number of bytes delivered; 0 at the end of the input (or for a
// limit of 0 or less); -1 when a read fails (errno tells why). A descriptor of
// -1 delivers only what is already buffered. Waits for input as long as it takes.
int fetchLine(int fd, char* dest, int limit);

// Delivers the next bytes of the input without looking for line ends: what is
// still buffered, or else the next block read. *data points into the reader's
// buffer and stays valid until the next call of either operation; the bytes,
// and the one behind them, are the caller's to change. Returns the count as
// fetchLine does, and -1 with EINTR once cancelled() says so while it waits.
int fetchBlock(int fd, char** data, const kzproc::CancelTest& cancelled);
