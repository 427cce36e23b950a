// SPDX-License-Identifier: Apache-2.0
#include "kz_driver.h"

#include <cstdlib>
#include <cstring>

#include "device_policy.h"
#include "log_escape.h"
#include "raster_job.h"

namespace kzapp {
namespace {

const DriverContext* context;  // set by the first driver callback, read-only afterwards

void identify(pappl_printer_t* printer, pappl_identify_actions_t, const char* message)
{
    // The stream has no command for a light or a sound; the request is logged
    // so that whoever watches the printer's log sees which one was asked for.
    papplLogPrinter(printer, PAPPL_LOGLEVEL_INFO, "Identify-Printer: %s",
        message ? kzsettings::logEscape(message).c_str() : "(no message)");
}

const char* testPage(pappl_printer_t*, char* buffer, size_t size)
{
    if (!context || context->testPage.empty() || context->testPage.size() >= size)
        return nullptr;
    std::memcpy(buffer, context->testPage.c_str(), context->testPage.size() + 1);
    return buffer;
}

bool status(pappl_printer_t*)
{
    // The stream is one-way: the printer reports nothing back.
    return true;
}

}  // namespace

// The printer reports no toner levels, so its supplies are listed once, with
// their levels unknown. (Not from the status callback: PAPPL may call that
// with the printer locked, and setting supplies locks it again.)
void kzPrinterCreated(pappl_printer_t* printer, void*)
{
    static const struct {
        pappl_supply_color_t color;
        const char* name;
    } toners[] = {
        {PAPPL_SUPPLY_COLOR_BLACK, "Black Toner"},
        {PAPPL_SUPPLY_COLOR_CYAN, "Cyan Toner"},
        {PAPPL_SUPPLY_COLOR_MAGENTA, "Magenta Toner"},
        {PAPPL_SUPPLY_COLOR_YELLOW, "Yellow Toner"},
    };
    pappl_supply_t supplies[4];
    std::memset(supplies, 0, sizeof supplies);
    for (size_t i = 0; i < 4; ++i) {
        supplies[i].color = toners[i].color;
        std::strncpy(supplies[i].description, toners[i].name, sizeof supplies[i].description - 1);
        supplies[i].is_consumed = true;
        supplies[i].level = -1;
        supplies[i].type = PAPPL_SUPPLY_TYPE_TONER;
    }
    papplPrinterSetSupplies(printer, 4, supplies);
}

namespace {

// What IPP Everywhere asks for that PAPPL leaves to the driver, and the
// queue's own options. (PAPPL itself offers every print-scaling and
// orientation-requested value.)
ipp_t* driverAttributes()
{
    ipp_t* attrs = ippNew();
    ippAddString(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "print-rendering-intent-supported", nullptr, "auto");
    ippAddString(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "print-rendering-intent-default", nullptr, "auto");
    ippAddString(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "pwg-raster-document-sheet-back", nullptr, "normal");
    ippAddBoolean(attrs, IPP_TAG_PRINTER, "preferred-attributes-supported", 0);
    // A boolean NAME-supported is what makes PAPPL's web interface offer a
    // check box, and its defaults booleans too.
    for (const char* name : kVendorOptions) {
        ippAddBoolean(attrs, IPP_TAG_PRINTER, (std::string(name) + "-supported").c_str(), 1);
        ippAddBoolean(attrs, IPP_TAG_PRINTER, (std::string(name) + "-default").c_str(), 0);
    }
    return attrs;
}

pappl_media_col_t mediaCol(const MediaSize& size)
{
    pappl_media_col_t col;
    std::memset(&col, 0, sizeof col);
    col.size_width = hundredthsOfMm(size.widthPoints);
    col.size_length = hundredthsOfMm(size.lengthPoints);
    col.left_margin = hundredthsOfMm(size.box.left);
    col.bottom_margin = hundredthsOfMm(size.box.bottom);
    col.right_margin = hundredthsOfMm(size.widthPoints - size.box.right);
    col.top_margin = hundredthsOfMm(size.lengthPoints - size.box.top);
    std::strncpy(col.size_name, size.pwgName.c_str(), sizeof col.size_name - 1);
    std::strncpy(col.source, "auto", sizeof col.source - 1);
    std::strncpy(col.type, "stationery", sizeof col.type - 1);
    return col;
}

}  // namespace

// Custom sizes as PAPPL expects them: a custom_min_ and a custom_max_ name.
void nameCustomRange(DriverContext* context)
{
    const MediaCatalog& catalog = context->catalog;
    context->customMinName.clear();
    context->customMaxName.clear();
    if (!catalog.customSizes)
        return;
    char min[128];
    char max[128];
    pwgFormatSizeName(min, sizeof min, "custom", "min", hundredthsOfMm(catalog.customMinPoints[0]),
        hundredthsOfMm(catalog.customMinPoints[1]), nullptr);
    pwgFormatSizeName(max, sizeof max, "custom", "max", hundredthsOfMm(catalog.customMaxPoints[0]),
        hundredthsOfMm(catalog.customMaxPoints[1]), nullptr);
    context->customMinName = min;
    context->customMaxName = max;
}

bool kzDriverCallback(pappl_system_t* system, const char* driverName, const char* deviceUri, const char*,
    pappl_pr_driver_data_t* d, ipp_t** driverAttrs, void* data)
{
    if (std::strcmp(driverName, kDriverName) != 0)
        return false;
    context = static_cast<const DriverContext*>(data);
    // Called for every printer created, and for each one loaded from the state.
    std::string why;
    if (!deviceUriAllowed(deviceUri, context->outputFolder, &why)) {
        papplLog(system, PAPPL_LOGLEVEL_ERROR, "Printer refused: %s", why.c_str());
        return false;
    }
    const MediaCatalog& catalog = context->catalog;

    d->extension = const_cast<MediaCatalog*>(&catalog);
    d->identify_cb = identify;
    d->rstartjob_cb = rasterStartJob;
    d->rstartpage_cb = rasterStartPage;
    d->rwriteline_cb = rasterWriteLine;
    d->rendpage_cb = rasterEndPage;
    d->rendjob_cb = rasterEndJob;
    d->status_cb = status;
    d->testpage_cb = testPage;
    d->format = kStreamFormat;
    std::strncpy(d->make_and_model, kDriverDescription, sizeof d->make_and_model - 1);
    d->ppm = 30;
    d->ppm_color = 30;
    d->kind = PAPPL_KIND_DOCUMENT | PAPPL_KIND_ENVELOPE | PAPPL_KIND_POSTCARD;
    d->color_supported = PAPPL_COLOR_MODE_COLOR | PAPPL_COLOR_MODE_MONOCHROME;
    d->color_default = PAPPL_COLOR_MODE_COLOR;
    d->content_default = PAPPL_CONTENT_AUTO;
    d->quality_default = IPP_QUALITY_NORMAL;
    d->scaling_default = PAPPL_SCALING_AUTO;
    d->raster_types = PAPPL_PWG_RASTER_TYPE_SRGB_8 | PAPPL_PWG_RASTER_TYPE_SGRAY_8;
    d->duplex = PAPPL_DUPLEX_NONE;
    d->sides_supported = PAPPL_SIDES_ONE_SIDED;
    d->sides_default = PAPPL_SIDES_ONE_SIDED;
    d->finishings = PAPPL_FINISHINGS_NONE;
    // Portrait, not PAPPL's "none": IPP Everywhere clients (and CUPS's own
    // conformance suite) expect one of the four orientations here.
    d->orient_default = IPP_ORIENT_PORTRAIT;
    d->has_supplies = true;
    d->identify_supported = PAPPL_IDENTIFY_ACTIONS_DISPLAY;
    d->identify_default = PAPPL_IDENTIFY_ACTIONS_DISPLAY;

    // Draft prints at the first resolution, normal at the middle one, high at
    // the last: 300, 600 and 600 dpi, as the CUPS queue prints them.
    d->num_resolution = 2;
    d->x_resolution[0] = d->y_resolution[0] = 300;
    d->x_resolution[1] = d->y_resolution[1] = 600;
    d->x_default = d->y_default = 600;

    d->num_media = 0;
    const MediaSize* defaultSize = &catalog.sizes.front();
    for (const MediaSize& size : catalog.sizes) {
        if (d->num_media >= PAPPL_MAX_MEDIA - 2)
            break;
        d->media[d->num_media++] = size.pwgName.c_str();
        if (size.pwgName == catalog.defaultPwgName)
            defaultSize = &size;
    }
    if (!context->customMinName.empty() && !context->customMaxName.empty()) {
        d->media[d->num_media++] = context->customMinName.c_str();
        d->media[d->num_media++] = context->customMaxName.c_str();
    }
    d->left_right = hundredthsOfMm(defaultSize->box.left);
    d->bottom_top = hundredthsOfMm(defaultSize->box.bottom);
    d->borderless = false;

    // The stream has no tray field: the printer feeds from whatever tray it
    // picks itself, which IPP calls "auto".
    d->num_source = 1;
    d->source[0] = "auto";
    d->media_default = mediaCol(*defaultSize);
    d->media_ready[0] = d->media_default;

    d->num_type = 1;
    d->type[0] = "stationery";

    d->num_vendor = 0;
    for (const char* name : kVendorOptions)
        d->vendor[d->num_vendor++] = name;
    *driverAttrs = driverAttributes();
    return true;
}

void addVendorDefaults(ipp_t* driverAttrs, pappl_pr_options_t* options)
{
    for (const char* name : kVendorOptions) {
        const char* given = cupsGetOption(name, options->num_vendor, options->vendor);
        if (given && (std::strcmp(given, "true") == 0 || std::strcmp(given, "false") == 0))
            continue;
        // PAPPL does not check a vendor attribute's syntax: a job's value that
        // is no boolean counts as not given.
        if (given) {
            options->num_vendor = cupsRemoveOption(name, options->num_vendor, &options->vendor);
            // libcups neither frees an emptied array nor reuses it.
            if (options->num_vendor == 0) {
                std::free(options->vendor);
                options->vendor = nullptr;
            }
        }
        ipp_attribute_t* byDefault
            = ippFindAttribute(driverAttrs, (std::string(name) + "-default").c_str(), IPP_TAG_ZERO);
        char value[256];
        if (!byDefault || ippAttributeString(byDefault, value, sizeof value) == 0)
            continue;
        options->num_vendor = cupsAddOption(name, value, options->num_vendor, &options->vendor);
    }
}

const char* kzAutoAdd(const char*, const char*, const char* deviceId, void*)
{
    if (!deviceId)
        return nullptr;
    const char* model = std::strstr(deviceId, "MDL:");
    if (!model)
        model = std::strstr(deviceId, "MODEL:");
    return model && std::strstr(model, "KZ-5100") ? kDriverName : nullptr;
}

}  // namespace kzapp
