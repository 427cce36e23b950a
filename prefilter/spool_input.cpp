// SPDX-License-Identifier: Apache-2.0
#include "spool_input.h"

#include "line_reader.h"
#include "line_splitter.h"
#include "spool_file.h"

#include <cerrno>
#include <cstring>

namespace {

void reportReadError(const kzproc::CancelTest& cancelled, const KzLog* log)
{
    if (cancelled && cancelled())
        return;  // a cancel, not a fault of the input
    kzLogf(log, KZ_LOG_ERROR, "kzprefilter can not read the print job: %s.", std::strerror(errno));
}

// Returns whether the scan goes on after the lines of this block.
bool scanBlock(LineSplitter* lines, DocumentScan* scan, char* data, int count)
{
    splitBlock(lines, data, count);
    while (const char* text = nextLineText(lines, scanLineStarts(scan))) {
        if (!scanLine(scan, text))
            return false;
    }
    return true;
}

}  // namespace

int spoolInput(int inputFd, FILE* spool, DocumentScan* scan, char* lineBuffer, const kzproc::CancelTest& cancelled,
    const KzLog* log)
{
    LineSplitter lines;
    startLines(&lines, lineBuffer);
    bool scanning = true;
    for (;;) {
        // Checked here as well as in the reads: data that keeps flowing never interrupts one.
        if (cancelled && cancelled())
            return -1;
        char* data = nullptr;
        int count = fetchBlock(inputFd, &data, cancelled);
        if (count < 0) {
            reportReadError(cancelled, log);
            return -1;
        }
        if (count == 0)
            break;
        // Written before the scan marks the ends of its lines in it.
        if (writeSpoolBlock(spool, data, static_cast<size_t>(count), cancelled, log) != 0)
            return -1;
        if (scanning)
            scanning = scanBlock(&lines, scan, data, count);
    }
    if (scanning) {
        if (const char* text = lastLineText(&lines))
            scanLine(scan, text);
    }
    return 0;
}
