// SPDX-License-Identifier: Apache-2.0
// kzrender's standard error, which it shares with Ghostscript. Ghostscript's
// text (its messages and whatever the document prints) goes out line by line
// behind "gs: ", kzrender's own lines behind "kzrender: ": no text of a
// document can pass for one of kzrender's, and the caller, which bounds and
// relays the lines, can count the pages from them. A line of Ghostscript's
// that one of kzrender's cut goes on behind "gs+ ", so that the reader can
// join it again (and bound it as one line).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kzrender {

constexpr const char* kGhostscriptPrefix = "gs: ";
constexpr const char* kContinuedPrefix = "gs+ ";
constexpr const char* kOwnPrefix = "kzrender: ";

class MessageLines {
public:
    explicit MessageLines(int fd) : fd_(fd) { }

    // Any bytes, cut anywhere: a line that stays open is cut before a line of
    // our own, and goes on behind kContinuedPrefix.
    void ghostscriptText(const char* text, size_t length);
    // One line; a line break inside becomes a space.
    void own(const std::string& line);
    // "kzrender: page N": page N has left whole.
    void pageDone(int32_t page) { own("page " + std::to_string(page)); }

private:
    void write(const std::string& bytes);

    int fd_;
    bool atLineStart_ = true;
    bool continues_ = false;  // the next text goes on with a line cut by one of ours
};

}  // namespace kzrender
