// SPDX-License-Identifier: Apache-2.0
// PDF and PostScript jobs: the job's IPP attributes decide its settings by
// the filters' rules, and the main filter's own print function renders and
// writes it to the device.
#pragma once

#include <pappl/pappl.h>

namespace kzapp {

// A MIME filter for papplSystemAddMIMEFilter; data is the DriverContext.
bool printDocument(pappl_job_t* job, pappl_device_t* device, void* data);

}  // namespace kzapp
