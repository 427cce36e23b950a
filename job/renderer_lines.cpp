// SPDX-License-Identifier: Apache-2.0
#include "renderer_lines.h"

#include <algorithm>
#include <cstring>

namespace kzjob {
namespace {

// Sorts a byte stream that arrives in pieces of any length into Ghostscript's text and kzrender's
// own lines, by the prefix at each line's start. feed lets startLine gather bytes in head_ until
// the prefix is settled; Ghostscript's text is then passed on as it comes, while an own line waits
// in own_ for its end. A Ghostscript line break is held in breakWaits_ so that a continuation can
// be joined. This state lasts from one feed to the next, so finish has to follow the last one to
// release what is held.
constexpr char kGhostscriptPrefix[] = "gs: ";
constexpr char kContinuedPrefix[] = "gs+ ";
constexpr char kOwnPrefix[] = "kzrender: ";
constexpr size_t kLongestPrefix = sizeof kOwnPrefix - 1;
// kzrender's lines are short; a longer one is cut, never a reason to grow.
constexpr size_t kOwnLineLimit = 1024;

// Compares over the shorter of the two lengths, so it holds while head can still grow into prefix:
// "g" fits both of Ghostscript's prefixes.
bool startsAs(const std::string& head, const char* prefix)
{
    return head.compare(0, head.size(), prefix, std::min(head.size(), std::strlen(prefix))) == 0;
}

// At most nine digits are taken, so the number cannot overflow 32 bits. "page 12" gives 12; "page
// 0" and "page 12a" return false and are then reported as ordinary lines.
bool pageNumber(const std::string& line, int32_t* page)
{
    constexpr char kPage[] = "page ";
    if (line.compare(0, sizeof kPage - 1, kPage) != 0 || line.size() == sizeof kPage - 1
        || line.size() > sizeof kPage - 1 + 9)
        return false;
    int32_t n = 0;
    for (size_t i = sizeof kPage - 1; i < line.size(); ++i) {
        if (line[i] < '0' || line[i] > '9')
            return false;
        n = n * 10 + (line[i] - '0');
    }
    *page = n;
    return n > 0;
}

}  // namespace

RendererLines::RendererLines(RendererLineHandlers handlers) : handlers_(std::move(handlers))
{
    // Taken once: the reader runs on a thread that should allocate nothing.
    head_.reserve(kLongestPrefix);
    own_.reserve(kOwnLineLimit);
}

void RendererLines::startLine(const char* bytes, size_t length, size_t* used)
{
    size_t i = 0;
    while (i < length && kind_ == Kind::Start) {
        head_.push_back(bytes[i++]);
        const bool partial
            = startsAs(head_, kGhostscriptPrefix) || startsAs(head_, kContinuedPrefix) || startsAs(head_, kOwnPrefix);
        if (partial && head_ != kGhostscriptPrefix && head_ != kContinuedPrefix && head_ != kOwnPrefix)
            continue;
        if (head_ == kOwnPrefix) {
            kind_ = Kind::Own;
            own_.clear();
        } else {
            // Ghostscript's line before ends here, unless this one goes on with it.
            if (breakWaits_ && head_ != kContinuedPrefix)
                handlers_.ghostscript("\n", 1);
            breakWaits_ = false;
            // Set before the call below, which puts it back to Start when the gathered bytes
            // already end the line, as an empty line does. The loop then goes on with the next
            // line.
            kind_ = Kind::Ghostscript;
            if (!partial)
                ghostscriptPiece(head_.data(), head_.size());
        }
        head_.clear();
    }
    *used = i;
}

void RendererLines::ghostscriptPiece(const char* bytes, size_t length)
{
    // A line's end is held back until the next line shows whether it goes on.
    const bool ends = length > 0 && bytes[length - 1] == '\n';
    if (length > (ends ? 1u : 0u))
        handlers_.ghostscript(bytes, length - (ends ? 1 : 0));
    if (ends) {
        breakWaits_ = true;
        kind_ = Kind::Start;
    }
}

void RendererLines::endOwnLine()
{
    int32_t page = 0;
    if (pageNumber(own_, &page))
        handlers_.pageDone(page);
    else if (!own_.empty())
        handlers_.own(own_);
    own_.clear();
}

void RendererLines::feed(const char* bytes, size_t length)
{
    while (length > 0) {
        if (kind_ == Kind::Start) {
            size_t used = 0;
            startLine(bytes, length, &used);
            bytes += used;
            length -= used;
            continue;
        }
        const auto* end = static_cast<const char*>(std::memchr(bytes, '\n', length));
        const size_t piece = end ? static_cast<size_t>(end - bytes) + 1 : length;
        if (kind_ == Kind::Ghostscript) {
            ghostscriptPiece(bytes, piece);
        } else {
            const size_t text = end ? piece - 1 : piece;
            // The inner minimum keeps the subtraction from wrapping. With 1000 bytes held and 100
            // more coming, 24 are kept and the rest is dropped.
            own_.append(bytes, std::min(text, kOwnLineLimit - std::min(kOwnLineLimit, own_.size())));
            if (end) {
                endOwnLine();
                kind_ = Kind::Start;
            }
        }
        bytes += piece;
        length -= piece;
    }
}

void RendererLines::finish()
{
    if (breakWaits_)
        handlers_.ghostscript("\n", 1);
    // A stream that ends inside a prefix, after "gs" say, still has those bytes delivered as text.
    if (kind_ == Kind::Start && !head_.empty())
        handlers_.ghostscript(head_.data(), head_.size());
    else if (kind_ == Kind::Own)
        endOwnLine();
    head_.clear();
    breakWaits_ = false;
    kind_ = Kind::Start;
}

}  // namespace kzjob
