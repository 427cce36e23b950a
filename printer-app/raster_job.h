// SPDX-License-Identifier: Apache-2.0
// PAPPL's raster callbacks for a KZ printer: PWG and Apple raster from the
// client, and JPEG and PNG as PAPPL renders them, leave as the printer's
// raster stream. The printer's extension data is its MediaCatalog.
#pragma once

#include <pappl/pappl.h>

namespace kzapp {

bool rasterStartJob(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device);
bool rasterStartPage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device, unsigned page);
bool rasterWriteLine(
    pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device, unsigned y, const unsigned char* line);
bool rasterEndPage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device, unsigned page);
bool rasterEndJob(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device);

// True for the print-color-mode values that print in gray.
bool printsGray(pappl_color_mode_t mode);

}  // namespace kzapp
