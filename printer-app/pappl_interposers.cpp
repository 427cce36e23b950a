#include "pappl_interposers.h"

#include <cstring>

#include <dlfcn.h>

#include <pappl/pappl.h>

#include "device_policy.h"

namespace kzapp {
namespace {

const std::string* outputFolder;

template <typename Function>
Function next(const char* name)
{
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): dlsym returns the function as a data pointer
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

void setOutputFolder(const std::string* folder)
{
    outputFolder = folder;
}

}  // namespace kzapp

extern "C" {

pappl_device_t* papplDeviceOpen(const char* uri, const char* name, pappl_deverror_cb_t errorCb, void* errorData)
{
    using Open = pappl_device_t* (*)(const char*, const char*, pappl_deverror_cb_t, void*);
    static const Open pappl = kzapp::next<Open>("papplDeviceOpen");
    if (!pappl)
        return nullptr;
    if (!uri || std::strncmp(uri, "file:", 5) != 0)
        return pappl(uri, name, errorCb, errorData);
    std::string path;
    std::string why;
    static const std::string none;
    if (!kzapp::createJobFile(uri, kzapp::outputFolder ? *kzapp::outputFolder : none, name, &path, &why)) {
        if (errorCb)
            errorCb(why.c_str(), errorData);
        return nullptr;
    }
    // PAPPL opens a plain file for appending: the new file the job alone has.
    char fileUri[2048];
    if (httpAssembleURI(HTTP_URI_CODING_ALL, fileUri, sizeof fileUri, "file", nullptr, "", 0, path.c_str())
        < HTTP_URI_STATUS_OK) {
        if (errorCb)
            errorCb("The job's file name is too long.", errorData);
        return nullptr;
    }
    return pappl(fileUri, name, errorCb, errorData);
}

// The types are avahi's, by their C representation: its headers are not
// needed to build the application.
void* avahi_service_browser_new(void* client, int interfaceIndex, int protocol, const char* type, const char* domain,
    int flags, void* callback, void* userdata)
{
    using Browse = void* (*)(void*, int, int, const char*, const char*, int, void*, void*);
    static const Browse avahi = kzapp::next<Browse>("avahi_service_browser_new");
    if (!client || !avahi)
        return nullptr;
    return avahi(client, interfaceIndex, protocol, type, domain, flags, callback, userdata);
}

}  // extern "C"
