// SPDX-License-Identifier: Apache-2.0
// The settings record of a job, and the one decision that makes it: from a
// queue's PPD with the job's options marked (the CUPS filters), or from the
// IPP job attributes and the page frame of the PPD's media catalog (the
// printer application). Every reader takes its setting from the record.
#pragma once

#include <cstdint>
#include <string>

#include <cups/ppd.h>

#include "kzsettings.h"
#include "page_geometry.h"

namespace kzjob {

// IPP's print-scaling.
enum class Scaling { Auto, AutoFit, Fit, Fill, None };

// IPP's orientation-requested values; None when the job asks for none.
enum class Orientation {
    None = 0,
    Portrait = 3,
    Landscape = 4,
    ReverseLandscape = 5,
    ReversePortrait = 6,
};

struct PrintSettings {
    std::string pageSizeName;  // the PPD's name of the page size
    float paperWidth = 0;      // points
    float paperLength = 0;
    kzraster::ImageableBox box;  // points, from the paper's lower left corner
    int resolution = 600;        // dots per inch the job renders at
    // The PPM filter's resolution: KVOutputMode's alone, as its man page says.
    int ppmResolution = 600;
    bool monochrome = false;
    bool tonerSaving = false;
    bool turnPage = false;  // by 180 degrees
    bool skipBlankPages = false;
    Scaling scaling = Scaling::None;
    Orientation orientation = Orientation::None;
    int copies = 1;
    bool collated = false;
    // The document comes from CUPS's pstops or pdftopdf, which made the
    // collated copies; only those they left to the printer are rendered here.
    bool copiesFromCupsFilters = false;
    int renderingThreads = 0;  // Ghostscript's band threads; 0 for its one-thread default
};

// Why the PPD gave no page size to print on.
enum class PageSizeProblem {
    None,
    Reported,      // the settings library has named the reason
    NoSizeRecord,  // the marked choice (in choice) has no size record
    NoPaperSize,   // the size record has no paper, or the PPD leaves other job settings unanswered
};

struct PpdDecision {
    PageSizeProblem problem = PageSizeProblem::None;
    std::string choice;  // the marked PageSize (else PageRegion) choice
};

// From the PPD with the job's options marked on it. The page size is the
// marked PageSize, else PageRegion; 300 dpi when KVOutputMode is 300x300 or
// Resolution (IPP's printer-resolution through CUPS) is 300x300dpi, else 600;
// monochrome for KVColorMode=Monochrome; the effects from the settings
// library's queries. Copies and threads are left as they are.
PpdDecision decideFromPpd(ppd_file_t* ppd, const KzLog* log, PrintSettings* settings);

// The settings' page size as the PPD's size record (name, paper, box).
ppd_size_t sizeRecord(const PrintSettings& settings);

// What the printer application takes from a job's IPP attributes.
struct IppJob {
    std::string pageSizeName;  // the frame's PPD name, from the media catalog
    float paperWidth = 0;
    float paperLength = 0;
    kzraster::ImageableBox box;
    int printerResolution = 0;  // printer-resolution's dots per inch; 0 when not given
    bool draftQuality = false;  // print-quality draft
    bool monochrome = false;    // print-color-mode monochrome or bi-level
    const char* scaling = "";   // print-scaling's keyword
    int orientation = 0;        // orientation-requested, 0 when none
    int copies = 1;
    bool collated = true;
    const char* tonerSaver = nullptr;  // the vendor options' "true" or "false"
    const char* turnPage = nullptr;
    const char* skipBlankPages = nullptr;
};

// The same rules from IPP: 300 dpi for printer-resolution 300 or draft
// quality, else 600. The rendering threads are left at 0.
PrintSettings decideFromIpp(const IppJob& job);

// print-scaling's keyword; unknown ones are auto, IPP's default.
Scaling scalingFromKeyword(const char* keyword);
// orientation-requested's value; others are None.
Orientation orientationFromIpp(int value);

}  // namespace kzjob
