// SPDX-License-Identifier: Apache-2.0
#include "pdf_copies.h"

#include <cctype>

#include <cups/cups.h>
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include "unique_fd.h"

namespace kzmain {

namespace {

constexpr int kMostCopies = 9999;
constexpr size_t kHeadSize = 4096;  // pdftopdf writes its comments right after the header line

// The count of copies that is the rest of the text from `at`: 1 unless it is 1 to 9999.
int countAt(const std::string& text, size_t at)
{
    long value = 0;
    size_t digits = 0;
    for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])) && digits < 5; ++at, ++digits)
        value = value * 10 + (text[at] - '0');
    return at == text.size() && digits > 0 && value >= 1 && value <= kMostCopies ? static_cast<int>(value) : 1;
}

// The number after "NAME : " at the start of line; -1 when the line is another.
int valueOf(const std::string& line, const std::string& name)
{
    if (line.compare(0, name.size(), name) != 0)
        return -1;
    size_t at = name.size();
    while (at < line.size() && (line[at] == ' ' || line[at] == ':'))
        ++at;
    return countAt(line, at);
}

}  // namespace

int copiesFromPdfHeader(const std::string& head, const JobCopies& job)
{
    if (head.compare(0, 5, "%PDF-") != 0)
        return 1;
    // The comment lines at the top, up to the first object.
    for (size_t at = 0; at < head.size() && head[at] == '%';) {
        size_t end = head.find_first_of("\r\n", at);
        if (end == std::string::npos)
            break;
        int copies = valueOf(head.substr(at, end - at), "%%PDFTOPDFNumCopies");
        if (copies > 0)
            return copies;
        at = head.find_first_not_of("\r\n", end);
        if (at == std::string::npos)
            break;
    }
    return job.collated ? 1 : countAt(job.copies, 0);
}

int copiesLeftToThePrinter(const std::string& path, const JobCopies& job)
{
    const kzproc::UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd)
        return 1;
    char head[kHeadSize];
    const ssize_t length = read(fd.get(), head, sizeof head);
    return length > 0 ? copiesFromPdfHeader(std::string(head, static_cast<size_t>(length)), job) : 1;
}

int copyCount(const std::string& copies)
{
    return countAt(copies, 0);
}

bool collatedCopies(const char* options)
{
    cups_option_t* parsed = nullptr;
    int count = cupsParseOptions(options, 0, &parsed);
    const char* collate = cupsGetOption("collate", count, parsed);
    bool collated = collate
        && (strcasecmp(collate, "true") == 0 || strcasecmp(collate, "yes") == 0 || strcasecmp(collate, "on") == 0);
    cupsFreeOptions(count, parsed);
    return collated;
}

}  // namespace kzmain
