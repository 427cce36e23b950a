// SPDX-License-Identifier: Apache-2.0
// One job at a time on a printer's device, and each job once. PAPPL 1.3.1
// can start a streamed raster job (PWG or Apple raster, printed as it
// arrives) while a spooled job is starting on the same printer, and two
// clients whose uploads end together can each start the same queued job;
// both are then handed the same device. The second waits here until the
// first has written its last page, so the pages of two jobs never mix and
// the device's buffer is never shared; a job started twice prints once.
#pragma once

#include <pappl/pappl.h>

namespace kzapp {

void lockDevice(pappl_printer_t* printer);
void unlockDevice(pappl_printer_t* printer);

// True the first time a job is seen, false when it has been started before.
bool claimJob(pappl_job_t* job);

// The first start of a job calls jobPrinted once it has written its last
// byte; a repeated start calls waitUntilPrinted before it returns to PAPPL,
// which closes a file:// device when a job returns: returning early would
// close it under the first start's feet.
void jobPrinted(pappl_job_t* job);
void waitUntilPrinted(pappl_job_t* job);

}  // namespace kzapp
