// SPDX-License-Identifier: Apache-2.0
// The KZ-5100 as a PAPPL printer driver: what the printer stream can carry,
// offered as printer attributes with their defaults.
#pragma once

#include <string>

#include <pappl/pappl.h>

#include "admin_auth.h"
#include "media_catalog.h"

namespace kzapp {

constexpr const char* kDriverName = "kz5100";
constexpr const char* kDriverDescription = "Korvu KZ-5100";
// The printer's own stream, as the CUPS queue's PPD names it.
constexpr const char* kStreamFormat = "application/vnd.korvu-kz";

// The queue's own PPD options (KVTonerSaver, KVTurnPage, KVSkip) as IPP
// attributes: booleans, false unless asked for, as in the PPD. A job's
// choice reaches the driver in pappl_pr_options_t.vendor as "true" or "false".
constexpr const char* kTonerSaver = "kv-toner-saver";
constexpr const char* kTurnPage = "kv-turn-page";
constexpr const char* kSkipBlankPages = "kv-skip-blank-pages";
constexpr const char* kVendorOptions[] = {kTonerSaver, kTurnPage, kSkipBlankPages};

// What the driver callback needs; lives as long as the application.
struct DriverContext {
    MediaCatalog catalog;
    // The custom size range's PWG names (custom_min_..., custom_max_...), or
    // empty; PAPPL keeps pointers into them for as long as a printer lives.
    std::string customMinName;
    std::string customMaxName;
    std::string testPage;      // path of the test page document
    std::string outputFolder;  // where file:// printers may print; empty: nowhere
    int renderSeconds = 600;   // a document's rendering ends after this long
    AdminAuth auth;            // who administers it, when it signs people in
};

// Names the custom size range of the context's catalog; once, before the
// first printer is made.
void nameCustomRange(DriverContext* context);

// papplMainloop's driver callback; data is the DriverContext.
bool kzDriverCallback(pappl_system_t* system, const char* driverName, const char* deviceUri, const char* deviceId,
    pappl_pr_driver_data_t* driverData, ipp_t** driverAttrs, void* data);

// PAPPL 1.3.1 fills pappl_pr_options_t.vendor from the job's own attributes
// alone: this adds the printer's NAME-default (from its driver attributes)
// for each of the queue's options the job left out or gave as no boolean.
void addVendorDefaults(ipp_t* driverAttrs, pappl_pr_options_t* options);

// Called by PAPPL for each printer it creates or loads.
void kzPrinterCreated(pappl_printer_t* printer, void* data);

// papplMainloop's auto-add callback: a KZ printer by its IEEE 1284 device ID.
const char* kzAutoAdd(const char* deviceInfo, const char* deviceUri, const char* deviceId, void* data);

}  // namespace kzapp
