// SPDX-License-Identifier: Apache-2.0
#include "message_lines.h"

#include <cerrno>

#include <unistd.h>

namespace kzrender {

// Puts Ghostscript's text and kzrender's own lines on one descriptor, each line behind its prefix;
// the line state is kept between calls, so text may come in pieces. Each call builds its output
// whole, and this method sends it, going on after a partial write.
void MessageLines::write(const std::string& bytes)
{
    // Messages are best effort: a closed standard error must not stop the pages.
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n > 0)
            done += static_cast<size_t>(n);
        else if (n < 0 && errno == EINTR)
            continue;
        else
            return;
    }
}

void MessageLines::ghostscriptText(const char* text, size_t length)
{
    std::string out;
    out.reserve(length + 16);
    for (size_t i = 0; i < length; ++i) {
        if (atLineStart_) {
            out += continues_ ? kContinuedPrefix : kGhostscriptPrefix;
            continues_ = false;
        }
        out += text[i];
        atLineStart_ = text[i] == '\n';
    }
    write(out);
}

void MessageLines::own(const std::string& line)
{
    std::string out = atLineStart_ ? "" : "\n";
    // Text "ab", then our line "x", then text "c" come out as "gs: ab", "kzrender: x" and "gs+ c".
    continues_ = !atLineStart_;
    out += kOwnPrefix;
    for (char c : line)
        out += c == '\n' || c == '\r' ? ' ' : c;
    out += '\n';
    atLineStart_ = true;
    write(out);
}

}  // namespace kzrender
