#include "pappl_interposers.h"

#include <cstring>

#include <dlfcn.h>

#include <pappl/pappl.h>

#include "device_policy.h"
#include "picture_size.h"

namespace kzapp {
namespace {

const std::string* outputFolder;
uint64_t pictureLimit;

// The formats a printer of this application advertises.
bool formatAdvertised(const char* format)
{
    for (const char* known : {"application/octet-stream", "application/pdf", "application/postscript", "image/jpeg",
             "image/png", "image/pwg-raster", "image/urf", "application/vnd.korvu-kz"})
        if (std::strcmp(format, known) == 0)
            return true;
    return false;
}

// Refuses the document by its format or its declared picture size; true when
// it may come.
bool documentAcceptable(pappl_client_t* client)
{
    ipp_t* request = papplClientGetRequest(client);
    const ipp_op_t op = papplClientGetOperation(client);
    const char* given = ippGetString(ippFindAttribute(request, "document-format", IPP_TAG_MIMETYPE), 0, nullptr);
    const char* detected
        = ippGetString(ippFindAttribute(request, "document-format-detected", IPP_TAG_MIMETYPE), 0, nullptr);
    const char* format = detected ? detected : given;
    const bool withData = op == IPP_OP_PRINT_JOB || op == IPP_OP_SEND_DOCUMENT;
    if (format && !formatAdvertised(format)) {
        papplClientRespondIPP(
            client, IPP_STATUS_ERROR_DOCUMENT_FORMAT_NOT_SUPPORTED, "The printer does not take \"%s\".", format);
        return false;
    }
    if (withData && format && std::strcmp(format, "application/octet-stream") == 0) {
        papplClientRespondIPP(client, IPP_STATUS_ERROR_DOCUMENT_FORMAT_NOT_SUPPORTED,
            "The document is in none of the formats the printer takes.");
        return false;
    }
    if (!withData || !format || pictureLimit == 0
        || (std::strcmp(format, "image/png") != 0 && std::strcmp(format, "image/jpeg") != 0))
        return true;
    unsigned char header[8192];
    const ssize_t got = httpPeek(papplClientGetHTTP(client), reinterpret_cast<char*>(header), sizeof header);
    uint32_t width = 0;
    uint32_t height = 0;
    if (got > 0 && declaredPictureSize(header, static_cast<size_t>(got), &width, &height)
        && static_cast<uint64_t>(width) * height > pictureLimit) {
        papplClientRespondIPP(client, IPP_STATUS_ERROR_DOCUMENT_UNPRINTABLE,
            "The picture is %ux%u pixels, more than a page can print.", width, height);
        return false;
    }
    return true;
}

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

void setPictureLimit(uint64_t pixels)
{
    pictureLimit = pixels;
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

bool _papplJobValidateDocumentAttributes(pappl_client_t* client)
{
    using Validate = bool (*)(pappl_client_t*);
    static const Validate pappl = kzapp::next<Validate>("_papplJobValidateDocumentAttributes");
    return pappl && pappl(client) && kzapp::documentAcceptable(client);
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
