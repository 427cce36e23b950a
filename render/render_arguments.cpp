// SPDX-License-Identifier: Apache-2.0
#include "render_arguments.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace kzrender {

// Checks the command line in two parts, kzrender's own options before "--" and Ghostscript's
// arguments after it. The first refusal ends the parsing and its reason is returned, while an
// empty string means success; after a refusal the job may be partly filled. The own options have
// to be read first, because Ghostscript's -r argument is compared with the resolution they set.
const char* const kUsage
    = "usage: kzrender --imageable-box=LEFT,BOTTOM,RIGHT,TOP --resolution=DPI -- GHOSTSCRIPT-ARGUMENTS...";

namespace {

constexpr int kMostResolution = 9600;
constexpr int kMostCopies = 9999;
constexpr double kMostPoints = 1e6;

const char* const kPpmDevice = "-sDEVICE=ppmraw";
const char* const kPpmOutput = "-sOutputFile=%stdout";

bool startsWith(const std::string& text, const char* prefix)
{
    return text.rfind(prefix, 0) == 0;
}

// A whole decimal number, nothing before or after it.
bool readNumber(const std::string& text, double* value)
{
    // strtod skips leading whitespace by itself, so it is refused beforehand.
    if (text.empty() || text.size() > 32 || text.find_first_of(" \t\n") != std::string::npos)
        return false;
    char* end = nullptr;
    errno = 0;
    *value = std::strtod(text.c_str(), &end);
    // The end check refuses "12x", errno catches an overflow such as 1e999, and isfinite refuses
    // "inf" and "nan", which strtod accepts.
    return errno == 0 && end == text.c_str() + text.size() && std::isfinite(*value);
}

bool readCount(const std::string& text, int most, int* value)
{
    // Nine digits at most cannot overflow strtol or an int, and a sign is refused with the other
    // characters that are no digits.
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    long n = std::strtol(text.c_str(), nullptr, 10);
    if (n < 1 || n > most)
        return false;
    *value = static_cast<int>(n);
    return true;
}

bool readBox(const std::string& text, kzraster::ImageableBox* box)
{
    double v[4];
    size_t from = 0;
    for (int i = 0; i < 4; ++i) {
        size_t comma = text.find(',', from);
        // The first three numbers need a comma after them and the fourth must have none: "1,2,3"
        // fails at the third number, "1,2,3,4,5" at the fourth.
        if ((i < 3) != (comma != std::string::npos))
            return false;
        if (!readNumber(text.substr(from, i < 3 ? comma - from : std::string::npos), &v[i])
            || std::fabs(v[i]) > kMostPoints)
            return false;
        from = comma + 1;
    }
    *box = {v[0], v[1], v[2], v[3]};
    // Equal edges pass, so a box may have no width or height.
    return box->left <= box->right && box->bottom <= box->top;
}

// Ghostscript's arguments, its PPM pages on its standard output, which is
// kzrender's page stream. Anything else that would choose a device or an
// output file is refused: the printer stream is ours alone.
std::string checkedArguments(const std::vector<std::string>& in, RenderJob* job)
{
    // These are counts, not flags, because a repeated argument is refused as well as a lacking
    // one.
    int device = 0, output = 0;
    bool safer = false, resolution = false;
    std::vector<std::string>& out = job->ghostscriptArgs;
    out.clear();
    for (size_t i = 0; i < in.size(); ++i) {
        const std::string& arg = in[i];
        if (i == 0) {
            out.push_back(arg);
        } else if (arg == kPpmDevice) {
            // The exact match has to come before the prefix tests below, since "-sDEVICE" would
            // refuse this argument too.
            ++device;
            out.push_back(arg);
        } else if (arg == kPpmOutput) {
            ++output;
            out.push_back(arg);
        } else if (startsWith(arg, "-sDEVICE") || startsWith(arg, "-dDEVICE=") || startsWith(arg, "-sOutputFile")
            || startsWith(arg, "-dOutputFile") || startsWith(arg, "-o") || startsWith(arg, "-sDisplay")
            || startsWith(arg, "-dDisplay")) {
            return "the Ghostscript argument " + arg + " is not for kzrender to pass on";
        } else {
            safer = safer || arg == "-dSAFER";
            // The text must match exactly: at 600 dpi "-r600" counts, "-r600x600" does not.
            resolution = resolution || arg == "-r" + std::to_string(job->resolution);
            // The number starts after the 12 characters of the prefix. When the argument is
            // repeated, the last count stays in the job.
            if (startsWith(arg, "-dNumCopies=") && !readCount(arg.substr(12), kMostCopies, &job->copies))
                return "the Ghostscript argument " + arg + " is no number of copies";
            out.push_back(arg);
        }
    }
    if (in.empty())
        return "no Ghostscript arguments follow \"--\"";
    if (device != 1 || output != 1)
        return std::string("the Ghostscript arguments need ") + kPpmDevice + " and " + kPpmOutput + " once each";
#ifndef KZ_RENDER_SAFER_UNCHECKED
    if (!safer)
        return "the Ghostscript arguments lack -dSAFER";
#endif
    if (!resolution)
        return "the Ghostscript arguments do not render at -r" + std::to_string(job->resolution);
    return "";
}

}  // namespace

std::string parseCommandLine(const std::vector<std::string>& args, RenderJob* job)
{
    bool box = false;
    size_t i = 1;
    for (; i < args.size() && args[i] != "--"; ++i) {
        const std::string& arg = args[i];
        if (startsWith(arg, "--imageable-box=")) {
            if (!readBox(arg.substr(16), &job->box))
                return "the imageable box " + arg.substr(16) + " is not four numbers LEFT,BOTTOM,RIGHT,TOP";
            box = true;
        } else if (startsWith(arg, "--resolution=")) {
            if (!readCount(arg.substr(13), kMostResolution, &job->resolution))
                return "the resolution " + arg.substr(13) + " is not a number of dots per inch";
        } else {
            return "unknown option " + arg;
        }
    }
    // readCount accepts nothing below 1, so a resolution of 0 cannot have come from the option.
    if (!box || job->resolution == 0)
        return "the imageable box and the resolution are needed";
    if (i == args.size())
        return "no \"--\" before Ghostscript's arguments";
    // i stands on "--", so the copy starts one past it. When nothing follows, the list is empty
    // and checkedArguments refuses it.
    return checkedArguments(std::vector<std::string>(args.begin() + static_cast<long>(i) + 1, args.end()), job);
}

}  // namespace kzrender
