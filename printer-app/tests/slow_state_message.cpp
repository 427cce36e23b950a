// SPDX-License-Identifier: Apache-2.0
// Preloaded into the application by the job message test: each
// job-state-message that goes into an IPP response is held 20 ms before it
// is copied, so that a message freed meanwhile by the job is read freed (the
// sanitizer build then reports it) instead of once in a thousand runs.
#include <cstring>

#include <dlfcn.h>
#include <unistd.h>

#include <cups/ipp.h>

extern "C" ipp_attribute_t* ippAddString(
    ipp_t* ipp, ipp_tag_t group, ipp_tag_t valueTag, const char* name, const char* language, const char* value)
{
    using AddString = ipp_attribute_t* (*)(ipp_t*, ipp_tag_t, ipp_tag_t, const char*, const char*, const char*);
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): dlsym returns the function as a data pointer
    static const auto libcups = reinterpret_cast<AddString>(dlsym(RTLD_NEXT, "ippAddString"));
    if (name && std::strcmp(name, "job-state-message") == 0)
        usleep(20000);
    return libcups(ipp, group, valueTag, name, language, value);
}
