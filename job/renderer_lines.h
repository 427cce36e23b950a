// SPDX-License-Identifier: Apache-2.0
// kzrender's standard error as its parent reads it: Ghostscript's text
// behind "gs: " (a document's prints among it; "gs+ " goes on with a line
// that one of kzrender's cut, and is joined to it), kzrender's own lines behind
// "kzrender: ": "page N" as each page has left whole, otherwise why it
// failed. Bytes come cut anywhere; a line that starts with neither prefix (a
// message of the C library, say) counts as Ghostscript's text, so that
// nothing a document prints can pose as a page or a reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace kzjob {

struct RendererLineHandlers {
    std::function<void(const char* text, size_t length)> ghostscript;  // line ends included
    std::function<void(int32_t page)> pageDone;
    std::function<void(const std::string& line)> own;  // without prefix and line end
};

class RendererLines {
public:
    explicit RendererLines(RendererLineHandlers handlers);

    void feed(const char* bytes, size_t length);
    // A last line without its line end.
    void finish();

private:
    enum class Kind { Start, Ghostscript, Own };

    void startLine(const char* bytes, size_t length, size_t* used);
    void endOwnLine();
    void ghostscriptPiece(const char* bytes, size_t length);

    RendererLineHandlers handlers_;
    Kind kind_ = Kind::Start;
    bool breakWaits_ = false;  // a line of Ghostscript's ended, unless the next goes on with it
    std::string head_;         // the start of a line, until its prefix is known
    std::string own_;          // one of kzrender's lines, bounded
};

}  // namespace kzjob
