// SPDX-License-Identifier: Apache-2.0
// The job's choices that shape its rendering, read from the queue's PPD with
// the job's options marked on it.
#pragma once

#include <string>

#include <cups/ppd.h>

#include "ghostscript_args.h"

namespace kzmain {

struct JobChoices {
    int resolution = 600;  // dots per inch
    // The raster filter reads the resolution from KVOutputMode alone: true
    // when the job chose 300 dpi by another name, which it must be told.
    bool rasterNeedsResolution = false;
    bool skipBlankPages = false;
    RenderEffects effects;
};

// 300 dpi when KVOutputMode or Resolution (IPP's printer-resolution) asks for
// it, else 600; monochrome, toner saving and the turned page as marked.
JobChoices readJobChoices(ppd_file_t* ppd);

// The options the raster filter gets: the job's own, with the resolution
// added when the raster filter would not find it by itself.
std::string rasterOptions(const std::string& jobOptions, const JobChoices& choices);

}  // namespace kzmain
