// SPDX-License-Identifier: Apache-2.0
#include "pappl_interposers.h"

#include <cstring>
#include <map>
#include <mutex>

#include <dlfcn.h>

#include <cups/raster.h>
#include <pappl/pappl.h>

#include "device_policy.h"
#include "kz_driver.h"
#include "picture_size.h"

namespace kzapp {
namespace {

// Definitions under the names of PAPPL and avahi functions, which do their own work and pass the
// call on to the library's definition found by next(). An open of a file: URI is turned into one
// of a new file, a document is checked by format, header and picture size, print options gain the
// printer's defaults, and a browse without a client ends at once. Closing is shared between
// papplDeviceClose and releaseDevice through deviceUses, a count of holders per device guarded by
// deviceUsesLock. The output folder and the picture limit come from the two setters and are read
// when a device opens or a document arrives.
const std::string* outputFolder;
uint64_t pictureLimit;

// An entry lives from the first holdDevice to the last releaseDevice. closeAsked remembers a close
// that came while holders was above 0.
struct DeviceUse {
    int holders = 0;
    bool closeAsked = false;
};
std::mutex deviceUsesLock;
std::map<pappl_device_t*, DeviceUse> deviceUses;

using CloseFunction = void (*)(pappl_device_t*);

// The formats a printer of this application advertises.
bool formatAdvertised(const char* format)
{
    // The comparison is exact, so a name with other letter case or with parameters after it does
    // not match.
    for (const char* known : {"application/octet-stream", "application/pdf", "application/postscript", "image/jpeg",
             "image/png", "image/pwg-raster", "image/urf", "application/vnd.korvu-kz"})
        if (std::strcmp(format, known) == 0)
            return true;
    return false;
}

// PAPPL 1.3.1 hands the driver any PWG raster page as if it were of a type it
// advertises (sgray_8, srgb_8): the first page's header is checked here.
// When fewer bytes than a header have come, nothing can be told.
bool pwgRasterAdvertised(const unsigned char* bytes, size_t length)
{
    // Offsets count from the start of the stream, so the 4 sync bytes are added: the bits lie at
    // bytes 388 to 391 and the colour space at 404 to 407, which makes 408 bytes the least that
    // can be judged.
    constexpr size_t kBitsPerColor = 4 + 384;  // after "RaS2", big-endian words
    constexpr size_t kColorSpace = 4 + 400;
    if (length < kColorSpace + 4)
        return true;
    // Each byte is widened before its shift, as a byte of 0x80 or more shifted by 24 would not fit
    // a signed int.
    auto word = [bytes](size_t at) {
        return (static_cast<uint32_t>(bytes[at]) << 24) | (static_cast<uint32_t>(bytes[at + 1]) << 16)
            | (static_cast<uint32_t>(bytes[at + 2]) << 8) | bytes[at + 3];
    };
    const uint32_t bits = word(kBitsPerColor);
    const uint32_t space = word(kColorSpace);
    return bits == 8 && (space == CUPS_CSPACE_SW || space == CUPS_CSPACE_SRGB);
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
    // The type detected from the data wins over the one the client names. With neither, format is
    // null and the document passes.
    const char* format = detected ? detected : given;
    const bool withData = op == IPP_OP_PRINT_JOB || op == IPP_OP_SEND_DOCUMENT;
    if (format && !formatAdvertised(format)) {
        papplClientRespondIPP(
            client, IPP_STATUS_ERROR_DOCUMENT_FORMAT_NOT_SUPPORTED, "The printer does not take \"%s\".", format);
        return false;
    }
    // application/octet-stream passes the list above, since a request without data may still name
    // it. Once data comes with the request and the format is still this one, no real type is known
    // and the document is refused.
    if (withData && format && std::strcmp(format, "application/octet-stream") == 0) {
        papplClientRespondIPP(client, IPP_STATUS_ERROR_DOCUMENT_FORMAT_NOT_SUPPORTED,
            "The document is in none of the formats the printer takes.");
        return false;
    }
    if (!withData || !format)
        return true;
    const bool raster = std::strcmp(format, "image/pwg-raster") == 0;
    const bool picture = std::strcmp(format, "image/png") == 0 || std::strcmp(format, "image/jpeg") == 0;
    // A picture needs its header read only when a limit is set; other formats are done here.
    if (!raster && !(picture && pictureLimit > 0))
        return true;
    // The bytes are peeked, not read, so they are still there for whoever reads the document next.
    // A failed or empty peek gives got <= 0, which both branches below take as nothing known.
    unsigned char header[8192];
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): httpPeek takes chars
    const ssize_t got = httpPeek(papplClientGetHTTP(client), reinterpret_cast<char*>(header), sizeof header);
    if (raster) {
        if (!pwgRasterAdvertised(header, got > 0 ? static_cast<size_t>(got) : 0)) {
            papplClientRespondIPP(client, IPP_STATUS_ERROR_DOCUMENT_FORMAT_NOT_SUPPORTED,
                "The printer takes PWG raster as sgray_8 or srgb_8 only.");
            return false;
        }
        return true;
    }
    uint32_t width = 0;
    uint32_t height = 0;
    // A size that cannot be found in these bytes does not refuse the picture. The product is taken
    // in 64 bits: 70000 x 70000 is 4,900,000,000, which would wrap in 32 bits and could slip under
    // the limit.
    if (got > 0 && declaredPictureSize(header, static_cast<size_t>(got), &width, &height)
        && static_cast<uint64_t>(width) * height > pictureLimit) {
        papplClientRespondIPP(client, IPP_STATUS_ERROR_DOCUMENT_UNPRINTABLE,
            "The picture is %ux%u pixels, more than a page can print.", width, height);
        return false;
    }
    return true;
}

// RTLD_NEXT searches the objects after this one, so a function here finds the library's function
// of the same name and not itself. The result is null when there is none, which callers test
// before the call.
template <typename Function> Function next(const char* name)
{
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): dlsym returns the function as a data pointer
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

void setOutputFolder(const std::string* folder)
{
    // The pointer is kept, not the text, so the string must outlive the device opens that read it.
    // A null pointer counts as an empty folder name there.
    outputFolder = folder;
}

void setPictureLimit(uint64_t pixels)
{
    pictureLimit = pixels;
}

void holdDevice(pappl_device_t* device)
{
    if (!device)
        return;
    std::lock_guard<std::mutex> lock(deviceUsesLock);
    // The first hold creates the entry with holders at 0 and then counts it to 1.
    ++deviceUses[device].holders;
}

void releaseDevice(pappl_device_t* device)
{
    if (!device)
        return;
    bool close = false;
    {
        std::lock_guard<std::mutex> lock(deviceUsesLock);
        auto use = deviceUses.find(device);
        if (use == deviceUses.end())
            return;
        // With two holders, the first release goes from 2 to 1 and closes nothing; the second
        // reaches 0 and closes the device if a close was asked for in between. Erasing the entry
        // keeps an old closeAsked from applying to a later device at the same address, so the flag
        // is copied out first.
        if (--use->second.holders == 0) {
            close = use->second.closeAsked;
            deviceUses.erase(use);
        }
    }
    // This calls PAPPL's function directly, not the one below, and after the lock is released, so
    // a slow close does not hold up other devices.
    static const CloseFunction pappl = next<CloseFunction>("papplDeviceClose");
    if (close && pappl)
        pappl(device);
}

}  // namespace kzapp

extern "C" {

pappl_device_t* papplDeviceOpen(const char* uri, const char* name, pappl_deverror_cb_t errorCb, void* errorData)
{
    using Open = pappl_device_t* (*)(const char*, const char*, pappl_deverror_cb_t, void*);
    static const Open pappl = kzapp::next<Open>("papplDeviceOpen");
    if (!pappl)
        return nullptr;
    // Other schemes, and a null URI, go to PAPPL unchanged.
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
    // The path is put back into a URI with its special characters encoded, so that a space or a
    // percent sign in the file name survives PAPPL's parsing.
    if (httpAssembleURI(HTTP_URI_CODING_ALL, fileUri, sizeof fileUri, "file", nullptr, "", 0, path.c_str())
        < HTTP_URI_STATUS_OK) {
        if (errorCb)
            errorCb("The job's file name is too long.", errorData);
        return nullptr;
    }
    return pappl(fileUri, name, errorCb, errorData);
}

void papplDeviceClose(pappl_device_t* device)
{
    static const kzapp::CloseFunction pappl = kzapp::next<kzapp::CloseFunction>("papplDeviceClose");
    {
        std::lock_guard<std::mutex> lock(kzapp::deviceUsesLock);
        auto use = kzapp::deviceUses.find(device);
        // Without a holder the close goes straight through below.
        if (use != kzapp::deviceUses.end() && use->second.holders > 0) {
            use->second.closeAsked = true;  // the last holder closes it
            return;
        }
    }
    if (pappl)
        pappl(device);
}

bool _papplJobValidateDocumentAttributes(pappl_client_t* client)
{
    using Validate = bool (*)(pappl_client_t*);
    static const Validate pappl = kzapp::next<Validate>("_papplJobValidateDocumentAttributes");
    // PAPPL's check runs first, and when it refuses, the one here is skipped, so a request gets no
    // second answer from it. If PAPPL's function cannot be found, documents are refused.
    return pappl && pappl(client) && kzapp::documentAcceptable(client);
}

pappl_pr_options_t* papplJobCreatePrintOptions(pappl_job_t* job, unsigned numPages, bool color)
{
    using Create = pappl_pr_options_t* (*)(pappl_job_t*, unsigned, bool);
    static const Create pappl = kzapp::next<Create>("papplJobCreatePrintOptions");
    pappl_pr_options_t* options = pappl ? pappl(job, numPages, color) : nullptr;
    if (options) {
        // The attributes are this function's to free, and must stay until addVendorDefaults has
        // read them.
        ipp_t* driverAttrs = papplPrinterGetDriverAttributes(papplJobGetPrinter(job));
        kzapp::addVendorDefaults(driverAttrs, options);
        ippDelete(driverAttrs);
        for (int i = 0; i < options->num_vendor; ++i)
            papplLogJob(
                job, PAPPL_LOGLEVEL_DEBUG, "Driver option %s=%s", options->vendor[i].name, options->vendor[i].value);
    }
    return options;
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
