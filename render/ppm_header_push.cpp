// SPDX-License-Identifier: Apache-2.0
#include "ppm_header_push.h"

namespace kzrender {

using kzraster::PageHeaderStatus;

namespace {

// Reads a header byte by byte, keeping the mode, the field and the token so far in members, so
// that it may be split between calls at any point. feed collects a token, and the whitespace after
// it makes tokenDone check it and move to the next field, until maxval completes the header or
// lose gives it up. After that, reset has to come before the next feed. The limit leaves one byte
// of the token buffer for the closing null.
constexpr size_t kLimit = kzraster::kTokenBufferSize - 1;
const char* const kFieldNames[] = {"", "width", "height", "maxval"};

// The "C" locale's isspace and iscntrl, as the descriptor reader has them.
bool isWhitespace(unsigned char c)
{
    return c == ' ' || (c >= 0x09 && c <= 0x0D);
}
bool isControl(unsigned char c)
{
    return c < 0x20 || c == 0x7F;
}

}  // namespace

void PpmHeaderPush::reset()
{
    mode_ = Mode::TokenStart;
    field_ = 0;
    stored_ = 0;
    commentBytes_ = 0;
    header_ = {};
    status_ = PageHeaderStatus::NoFurtherPage;
}

const char* PpmHeaderPush::item() const
{
    return kFieldNames[field_ < 4 ? field_ : 3];
}

PageHeaderStatus PpmHeaderPush::atEnd() const
{
    return field_ == 0 ? PageHeaderStatus::NoFurtherPage : PageHeaderStatus::Truncated;
}

// The result is true in either case, so that callers can return it as feed's sign that reading is
// over.
bool PpmHeaderPush::lose(PageHeaderStatus status)
{
    // Before a whole magic no page has begun.
    status_ = field_ == 0 ? PageHeaderStatus::NoFurtherPage : status;
    return true;
}

bool PpmHeaderPush::tokenDone()
{
    token_[stored_] = '\0';
    mode_ = Mode::TokenStart;
    if (field_ == 0) {
        if (stored_ != 2 || token_[0] != 'P' || token_[1] != '6')
            return lose(PageHeaderStatus::NoFurtherPage);
    } else {
        if (!kzraster::headerTokenHasNumber(token_))
            return lose(PageHeaderStatus::NotANumber);
        const int32_t value = kzraster::headerTokenValue(token_);
        (field_ == 1 ? header_.width : field_ == 2 ? header_.height : header_.maxval) = value;
        if (field_ == 3) {
            status_ = PageHeaderStatus::Read;
            return true;
        }
    }
    ++field_;
    stored_ = 0;
    return false;
}

bool PpmHeaderPush::feed(const unsigned char* bytes, size_t length, size_t* used)
{
    for (size_t i = 0; i < length; ++i) {
        const unsigned char c = bytes[i];
        bool done = false;
        switch (mode_) {
        case Mode::TokenStart:
            // A "#" opens a comment only where a token would start; inside a token it is stored
            // like other bytes.
            if (c == '#') {
                mode_ = Mode::Comment;
                commentBytes_ = 0;
                break;
            }
            // The first byte starts a token whatever it is, so a space before 640 is stored along
            // with the number.
            mode_ = Mode::InToken;
            token_[stored_++] = static_cast<char>(c);
            done = stored_ == kLimit && lose(PageHeaderStatus::TooLong);
            break;
        case Mode::Comment:
            ++commentBytes_;
            // The control character is used up with the comment, and the byte after it may start a
            // token or another comment.
            if (isControl(c))
                mode_ = Mode::TokenStart;
            else
                done = commentBytes_ == kLimit && lose(PageHeaderStatus::TooLong);
            break;
        case Mode::InToken:
            if (isWhitespace(c)) {
                done = tokenDone();
            } else {
                token_[stored_++] = static_cast<char>(c);
                done = stored_ == kLimit && lose(PageHeaderStatus::TooLong);
            }
            break;
        }
        // The byte that ended the header counts as taken: after "255" and a newline, the next byte
        // is the first pixel's.
        if (done) {
            *used = i + 1;
            return true;
        }
    }
    *used = length;
    return false;
}

}  // namespace kzrender
