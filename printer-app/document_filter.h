// SPDX-License-Identifier: Apache-2.0
// PDF and PostScript jobs: Ghostscript renders the document as the CUPS
// queue's main filter does (same arguments, page size and resolution), and
// its PPM pages are cut and written like ppmtokzraster's.
#pragma once

#include <pappl/pappl.h>

namespace kzapp {

// A MIME filter for papplSystemAddMIMEFilter; data is the DriverContext.
bool printDocument(pappl_job_t* job, pappl_device_t* device, void* data);

}  // namespace kzapp
