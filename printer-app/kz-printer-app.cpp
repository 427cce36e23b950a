// SPDX-License-Identifier: Apache-2.0
// kz-printer-app: the KZ printers as an IPP Everywhere Printer Application.
//
//   kz-printer-app server [-o name=value ...]   run the application
//   kz-printer-app add -d NAME -m kz5100 -v URI add a printer
//   kz-printer-app --help                       every sub-command
//
// Clients (CUPS's driverless queues, phones, other systems) send PDF,
// PostScript, JPEG, PNG, PWG or Apple raster; each job leaves for the printer
// as its own raster stream, page by page.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include <pappl/pappl.h>

#include "admin_auth.h"
#include "device_policy.h"
#include "document_filter.h"
#include "kz_driver.h"
#include "kzsettings.h"
#include "log_escape.h"
#include "media_catalog.h"
#include "pappl_interposers.h"

#ifndef KZ_PRINTER_APP_PPD
#define KZ_PRINTER_APP_PPD "/usr/share/ppd/korvu/korvu-kz5100.ppd"
#endif
#ifndef KZ_PRINTER_APP_TEST_PAGE
#define KZ_PRINTER_APP_TEST_PAGE "/usr/share/kz-printer-app/testpage.ps"
#endif
#ifndef KZ_PRINTER_APP_PPD_FROM_BIN
#define KZ_PRINTER_APP_PPD_FROM_BIN "../share/ppd/korvu/korvu-kz5100.ppd"
#endif
#ifndef KZ_PRINTER_APP_TEST_PAGE_FROM_BIN
#define KZ_PRINTER_APP_TEST_PAGE_FROM_BIN "../share/kz-printer-app/testpage.ps"
#endif
#ifndef KZ_PRINTER_APP_VERSION
#define KZ_PRINTER_APP_VERSION "1.0.0"
#endif

namespace {

using kzsettings::logEscape;

// Set-up problems before PAPPL's log exists: one line each on standard
// error, which the service manager's journal keeps.
void startUpMessage(void*, KzLogLevel, const char* message)
{
    std::fprintf(stderr, "kz-printer-app: %s\n", message);
}

const KzLog startUpLog{startUpMessage, nullptr};

// An administrator's setting, quoted in a message.
std::string quoted(const char* text)
{
    return logEscape(text, 200, "\"");
}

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

// A file the application reads: the environment's choice, else the configured
// path, else the same file relative to the running binary's folder (an
// install under another prefix), else the configured path for the message.
std::string dataFile(const char* variable, const char* configured, const char* fromBinary)
{
    const char* chosen = std::getenv(variable);
    if (chosen && *chosen)
        return chosen;
    if (access(configured, R_OK) == 0)
        return configured;
    std::string self(4096, '\0');
    const ssize_t n = readlink("/proc/self/exe", self.data(), self.size() - 1);
    if (n > 0) {
        self.resize(static_cast<size_t>(n));
        std::string candidate = self.substr(0, self.rfind('/') + 1) + fromBinary;
        if (access(candidate.c_str(), R_OK) == 0)
            return candidate;
    }
    return configured;
}

bool parseNumber(const char* text, long low, long high, long* value)
{
    char* end = nullptr;
    errno = 0;
    *value = std::strtol(text, &end, 10);
    return end != text && !*end && errno == 0 && *value >= low && *value <= high;
}

// PAPPL's own system set-up, but listening on localhost unless told otherwise,
// logging to standard error (the service manager's journal), and with the
// PDF and PostScript filter.
pappl_system_t* createSystem(int numOptions, cups_option_t* options, void* data)
{
    auto* context = static_cast<kzapp::DriverContext*>(data);
    std::string why;
    const std::string ppd = dataFile("KZ_PRINTER_APP_PPD", KZ_PRINTER_APP_PPD, KZ_PRINTER_APP_PPD_FROM_BIN);
    if (!kzapp::loadMediaCatalog(ppd.c_str(), &context->catalog, &why)) {
        kzLogf(&startUpLog, KZ_LOG_ERROR, "%s", why.c_str());
        return nullptr;
    }
    kzapp::nameCustomRange(context);
    const char* portText = optionOr("server-port", numOptions, options, "0");
    long port = 0;
    if (!parseNumber(portText, 0, 65535, &port)) {
        kzLogf(&startUpLog, KZ_LOG_ERROR, "bad server-port \"%s\".", quoted(portText).c_str());
        return nullptr;
    }
    const char* limitText = optionOr("render-time-limit", numOptions, options, "600");
    long limit = 0;
    if (!parseNumber(limitText, 1, 7L * 24 * 3600, &limit)) {
        kzLogf(&startUpLog, KZ_LOG_ERROR, "bad render-time-limit \"%s\" (seconds).", quoted(limitText).c_str());
        return nullptr;
    }
    context->renderSeconds = static_cast<int>(limit);
    if (const char* folder = cupsGetOption("output-directory", numOptions, options); folder && *folder) {
        context->outputFolder = kzapp::realFolder(folder);
        if (folder[0] != '/' || context->outputFolder.empty()) {
            kzLogf(&startUpLog, KZ_LOG_ERROR, "the output-directory \"%s\" is not a folder.", quoted(folder).c_str());
            return nullptr;
        }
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
    // Security (password or PAM), the log and the network settings are
    // administrators' pages: PAPPL asks for an administrator on each.
    pappl_soptions_t soptions = PAPPL_SOPTIONS_MULTI_QUEUE | PAPPL_SOPTIONS_WEB_INTERFACE | PAPPL_SOPTIONS_WEB_SECURITY
        | PAPPL_SOPTIONS_WEB_LOG | PAPPL_SOPTIONS_WEB_NETWORK;
    // Loopback traffic never leaves the machine; without TLS the printer
    // offers ipp:// alone, and says so in uri-security-supported.
    if (listen == "localhost" || listen == "127.0.0.1" || listen == "::1")
        soptions |= PAPPL_SOPTIONS_NO_TLS;

    const std::string logFile = optionOr("log-file", numOptions, options, "-");
    pappl_system_t* system = papplSystemCreate(soptions, "kz-printer-app", static_cast<int>(port), "_print,_universal",
        spool, logFile.c_str(), logLevel(optionOr("log-level", numOptions, options, "warn")), nullptr, false);
    if (!system)
        return nullptr;
    // Administrators sign in through PAM; PAPPL's own PAM sign-in would ask
    // every printing client for a password too.
    if (const char* service = cupsGetOption("auth-service", numOptions, options); service && *service) {
        context->auth.pamService = service;
        context->auth.adminGroup = optionOr("admin-group", numOptions, options, "lpadmin");
        papplSystemSetAdminGroup(system, context->auth.adminGroup.c_str());
        kzapp::requireAdminSignIn(system, &context->auth);
    } else if (const char* group = cupsGetOption("admin-group", numOptions, options)) {
        papplSystemSetAdminGroup(system, group);
    }
    // PAPPL 1.3.1 rotates standard error as if it were a file of its own and
    // deadlocks doing so; the journal (or whoever redirected it) keeps it.
    if (logFile == "-")
        papplSystemSetMaxLogSize(system, 0);
    if (!papplSystemAddListeners(system, listen.c_str())) {
        kzLogf(&startUpLog, KZ_LOG_ERROR, "cannot listen for connections.");
        papplSystemDelete(system);
        return nullptr;
    }
    // Where the service manager's folder (not everyone) may reach it.
    if (const char* control = cupsGetOption("control-socket", numOptions, options);
        control && *control && !papplSystemAddListeners(system, control)) {
        kzLogf(&startUpLog, KZ_LOG_ERROR, "cannot listen on \"%s\".", quoted(control).c_str());
        papplSystemDelete(system);
        return nullptr;
    }
    papplSystemSetFooterHTML(system, kFooter);
    kzapp::setPictureLimit(kzapp::picturePixelLimit(context->catalog));
    papplSystemSetPrinterDrivers(
        system, 1, drivers, kzapp::kzAutoAdd, kzapp::kzPrinterCreated, kzapp::kzDriverCallback, context);
    papplSystemAddMIMEFilter(system, "application/pdf", kzapp::kStreamFormat, kzapp::printDocument, context);
    papplSystemAddMIMEFilter(system, "application/postscript", kzapp::kStreamFormat, kzapp::printDocument, context);
    return system;
}

}  // namespace

int main(int argc, char* argv[])
{
    // The PPD is read when a server starts (createSystem): --help, drivers and
    // the client sub-commands need none.
    static kzapp::DriverContext context;
    context.testPage
        = dataFile("KZ_PRINTER_APP_TEST_PAGE", KZ_PRINTER_APP_TEST_PAGE, KZ_PRINTER_APP_TEST_PAGE_FROM_BIN);
    kzapp::setOutputFolder(&context.outputFolder);

    return papplMainloop(argc, argv, KZ_PRINTER_APP_VERSION, kFooter, 1, drivers, kzapp::kzAutoAdd,
        kzapp::kzDriverCallback, nullptr, nullptr, createSystem, nullptr, &context);
}
