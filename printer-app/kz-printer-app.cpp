// kz-printer-app: the KZ printers as an IPP Everywhere Printer Application.
//
//   kz-printer-app server [-o name=value ...]   run the application
//   kz-printer-app add -d NAME -m kz5100 -v URI add a printer
//   kz-printer-app --help                       every sub-command
//
// Clients (CUPS's driverless queues, phones, other systems) send PDF,
// PostScript, JPEG, PNG, PWG or Apple raster; each job leaves for the printer
// as its own raster stream, page by page.

#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include <pappl/pappl.h>

#include "document_filter.h"
#include "kz_driver.h"
#include "media_catalog.h"

#ifndef KZ_PRINTER_APP_PPD
#define KZ_PRINTER_APP_PPD "/usr/share/ppd/korvu/korvu-kz5100.ppd"
#endif
#ifndef KZ_PRINTER_APP_TEST_PAGE
#define KZ_PRINTER_APP_TEST_PAGE "/usr/share/kz-printer-app/testpage.ps"
#endif
#ifndef KZ_PRINTER_APP_VERSION
#define KZ_PRINTER_APP_VERSION "1.0.0"
#endif

namespace {

constexpr const char* kFooter = "KZ printers, kzfilters " KZ_PRINTER_APP_VERSION;

pappl_pr_driver_t drivers[] = {
    {kzapp::kDriverName, kzapp::kDriverDescription, "MFG:Korvu;MDL:KZ-5100;CMD:KZRASTER;", nullptr},
};

const char* optionOr(const char* name, int numOptions, cups_option_t* options, const char* fallback)
{
    const char* value = cupsGetOption(name, numOptions, options);
    return value && *value ? value : fallback;
}

pappl_loglevel_t logLevel(const char* name)
{
    const std::string level = name;
    if (level == "debug")
        return PAPPL_LOGLEVEL_DEBUG;
    if (level == "info")
        return PAPPL_LOGLEVEL_INFO;
    if (level == "error")
        return PAPPL_LOGLEVEL_ERROR;
    if (level == "fatal")
        return PAPPL_LOGLEVEL_FATAL;
    return PAPPL_LOGLEVEL_WARN;
}

// PAPPL's own system set-up, but listening on localhost unless told otherwise,
// logging to standard error (the service manager's journal), and with the
// PDF and PostScript filter.
pappl_system_t* createSystem(int numOptions, cups_option_t* options, void* data)
{
    auto* context = static_cast<kzapp::DriverContext*>(data);
    const char* portText = optionOr("server-port", numOptions, options, "0");
    char* end = nullptr;
    long port = std::strtol(portText, &end, 10);
    if (*end || port < 0 || port > 65535) {
        std::fprintf(stderr, "kz-printer-app: bad server-port \"%s\".\n", portText);
        return nullptr;
    }
    const char* spool = cupsGetOption("spool-directory", numOptions, options);
    std::string defaultSpool;
    if (!spool) {
        defaultSpool = getuid() == 0
            ? "/var/spool/kz-printer-app"
            : std::string(papplGetTempDir()) + "/kz-printer-app" + std::to_string(getuid()) + ".d";
        spool = defaultSpool.c_str();
    }
    const std::string listen = optionOr("listen-hostname", numOptions, options, "localhost");
    pappl_soptions_t soptions = PAPPL_SOPTIONS_MULTI_QUEUE | PAPPL_SOPTIONS_WEB_INTERFACE;
    // Loopback traffic never leaves the machine; without TLS the printer
    // offers ipp:// alone, and says so in uri-security-supported.
    if (listen == "localhost" || listen == "127.0.0.1" || listen == "::1")
        soptions |= PAPPL_SOPTIONS_NO_TLS;

    pappl_system_t* system = papplSystemCreate(soptions, "kz-printer-app", static_cast<int>(port), "_print,_universal",
        spool, optionOr("log-file", numOptions, options, "-"),
        logLevel(optionOr("log-level", numOptions, options, "warn")),
        cupsGetOption("auth-service", numOptions, options), false);
    if (!system)
        return nullptr;
    if (const char* group = cupsGetOption("admin-group", numOptions, options))
        papplSystemSetAdminGroup(system, group);
    if (!papplSystemAddListeners(system, listen.c_str())) {
        std::fprintf(stderr, "kz-printer-app: cannot listen for connections.\n");
        papplSystemDelete(system);
        return nullptr;
    }
    papplSystemSetFooterHTML(system, kFooter);
    papplSystemSetPrinterDrivers(
        system, 1, drivers, kzapp::kzAutoAdd, kzapp::kzPrinterCreated, kzapp::kzDriverCallback, context);
    papplSystemAddMIMEFilter(system, "application/pdf", kzapp::kStreamFormat, kzapp::printDocument, &context->catalog);
    papplSystemAddMIMEFilter(
        system, "application/postscript", kzapp::kStreamFormat, kzapp::printDocument, &context->catalog);
    return system;
}

}  // namespace

int main(int argc, char* argv[])
{
    static kzapp::DriverContext context;
    const char* ppd = std::getenv("KZ_PRINTER_APP_PPD");
    const char* testPage = std::getenv("KZ_PRINTER_APP_TEST_PAGE");
    context.testPage = testPage && *testPage ? testPage : KZ_PRINTER_APP_TEST_PAGE;
    std::string why;
    if (!kzapp::loadMediaCatalog(ppd && *ppd ? ppd : KZ_PRINTER_APP_PPD, &context.catalog, &why)) {
        std::fprintf(stderr, "kz-printer-app: %s\n", why.c_str());
        return 1;
    }

    return papplMainloop(argc, argv, KZ_PRINTER_APP_VERSION, kFooter, 1, drivers, kzapp::kzAutoAdd,
        kzapp::kzDriverCallback, nullptr, nullptr, createSystem, nullptr, &context);
}
