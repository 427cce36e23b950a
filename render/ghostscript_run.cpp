// SPDX-License-Identifier: Apache-2.0
#include "ghostscript_run.h"

#include <cerrno>
#include <cstring>

#include <unistd.h>

#include <ghostscript/gserrors.h>
#include <ghostscript/iapi.h>
#include <ghostscript/ierrors.h>

#include "printer_file.h"

namespace kzrender {

namespace {

// Takes one libgs interpreter from creation to deletion and turns its return codes into a
// GhostscriptEnd with a one-line reason. The calls depend on their order: the instance is made,
// its stdio callbacks and argument encoding are set, the arguments run, then it is exited and at
// last deleted. Input and text pass through callbacks that get the same Channels back as their
// handle, so that object has to live as long as the run.
const char* const kErrorNames[] = {ERROR_NAMES};

std::string errorName(int code)
{
    if (code == gs_error_Fatal)
        return "an error it could not recover from";
    // Error codes count down from -1, so -1 takes entry 0 and -7 entry 6. A code of zero or above
    // gives a negative index and is reported as a number.
    const int index = -code - 1;
    if (index >= 0 && index < static_cast<int>(sizeof kErrorNames / sizeof kErrorNames[0]))
        return std::string("the error ") + kErrorNames[index];
    return "error " + std::to_string(code);
}

struct Channels {
    int inFd;
    MessageLines* messages;
};

int readInput(void* handle, char* buffer, int length)
{
    for (;;) {
        ssize_t n = read(static_cast<Channels*>(handle)->inFd, buffer, static_cast<size_t>(length));
        // Zero is the end of the input and is passed on as such; only a read broken off by a
        // signal is tried again.
        if (n >= 0)
            return static_cast<int>(n);
        if (errno != EINTR)
            return -1;
    }
}

int writeText(void* handle, const char* text, int length)
{
    static_cast<Channels*>(handle)->messages->ghostscriptText(text, static_cast<size_t>(length));
    return length;
}

class Instance {
public:
    // The interpreter takes the C library's stdout as its own when it is made.
    explicit Instance(FILE* out)
    {
        // The swap ends with this constructor, so stdout is back before any argument is run.
        const StdoutSwap swap(out);
        code_ = gsapi_new_instance(&instance_, nullptr);
    }
    ~Instance()
    {
        if (instance_)
            gsapi_delete_instance(instance_);
    }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;
    void* get() const { return instance_; }
    int code() const { return code_; }

private:
    void* instance_ = nullptr;
    int code_;
};

}  // namespace

GhostscriptEnd runGhostscript(const std::vector<std::string>& args, FILE* pages, int inFd, MessageLines* messages)
{
    GhostscriptEnd end;
    Instance gs(pages);
    if (gs.code() < 0) {
        end.code = gs.code();
        end.failure = "cannot start Ghostscript's interpreter (" + errorName(gs.code()) + ")";
        return end;
    }
    Channels channels{inFd, messages};
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    // The pointers lead into the strings of args, which must stay unchanged until the run is over.
    // The closing null is not part of the count passed below.
    argv.push_back(nullptr);

    int code = gsapi_set_stdio_with_handle(gs.get(), readInput, writeText, writeText, &channels);
    if (code >= 0)
        code = gsapi_set_arg_encoding(gs.get(), GS_ARG_ENCODING_UTF8);
    if (code >= 0) {
        code = gsapi_init_with_args(gs.get(), static_cast<int>(args.size()), argv.data());
        // -dBATCH ends the run with quit, which is no failure.
        const int exitCode = gsapi_exit(gs.get());
        // An error from the run is kept over whatever the exit returned; the exit's code counts
        // only after 0 or a quit.
        if (code == 0 || code == gs_error_Quit)
            code = exitCode;
    }
    if (code < 0 && code != gs_error_Quit) {
        end.code = code;
        end.failure = "Ghostscript ended with " + errorName(code);
    }
    return end;
}

}  // namespace kzrender
