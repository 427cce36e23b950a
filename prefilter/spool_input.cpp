#include "spool_input.h"

#include "cancel.h"
#include "line_reader.h"
#include "spool_file.h"

#include <cerrno>
#include <cstring>

namespace {

void reportReadError()
{
    if (kzproc::jobCancelled())
        return;  // a cancel, not a fault of the input
    std::fprintf(stderr, "ERROR: kzprefilter can not read the print job: %s.\n", std::strerror(errno));
}

// Returns 0 when the scan ended, 1 at the end of the input, -1 on failure.
int spoolScannedLines(int inputFd, FILE* spool, DocumentScan* scan, char* lineBuffer)
{
    for (;;) {
        int count = fetchLine(inputFd, lineBuffer, kLineBufferSize - 1);
        if (count < 0) {
            reportReadError();
            return -1;
        }
        if (count == 0)
            return 1;
        if (writeSpoolFile(spool, lineBuffer, static_cast<size_t>(count)) != 0)
            return -1;
        makeLineText(lineBuffer, count);
        if (!scanLine(scan, lineBuffer))
            return 0;
    }
}

// The rest of the document is copied unexamined, a block at a time.
int spoolRemainingBytes(int inputFd, FILE* spool)
{
    for (;;) {
        const char* data = nullptr;
        int count = fetchBlock(inputFd, &data);
        if (count < 0) {
            reportReadError();
            return -1;
        }
        if (count == 0)
            return 0;
        if (writeSpoolBlock(spool, data, static_cast<size_t>(count)) != 0)
            return -1;
    }
}

}  // namespace

void makeLineText(char* line, int count)
{
    if (count > 0 && (line[count - 1] == '\n' || line[count - 1] == '\r'))
        line[count - 1] = '\0';
    else
        line[count] = '\0';
}

int spoolInput(int inputFd, FILE* spool, DocumentScan* scan, char* lineBuffer)
{
    int scanned = spoolScannedLines(inputFd, spool, scan, lineBuffer);
    if (scanned < 0)
        return -1;
    if (scanned == 1)
        return 0;
    return spoolRemainingBytes(inputFd, spool);
}
