// SPDX-License-Identifier: Apache-2.0
// Functions PAPPL 1.3.1 calls through the dynamic linker, given again by
// the application so that it can mend what PAPPL leaves unsafe or crashing:
//
// - papplDeviceOpen: PAPPL's file:// device appends to any file a URI names,
//   and in a folder it follows symlinks and overwrites "<job name>.prn". A
//   file:// device here opens a new file of the job's own, made by
//   createJobFile, and nothing outside the configured output folder. (PAPPL
//   1.3.1 cannot have its own "file" scheme replaced: a second one is added
//   beside it and never used.)
// - _papplJobValidateDocumentAttributes (exported by PAPPL, called for each
//   Print-Job and Send-Document): PAPPL 1.3.1 takes any document format and
//   fails the job once the document has come; here a format the printer does
//   not advertise is refused with client-error-document-format-not-supported,
//   as is PWG raster of a type it does not advertise (1-bit black among them),
//   and a PNG or JPEG declaring more pixels than a page at 600 dpi can use
//   with client-error-document-unprintable-error, before its data is read.
// - papplDeviceClose: PAPPL 1.3.1 may run several jobs of one printer at
//   once, all handed its one device, and closes that device when the first of
//   them returns (a file:// device after every job). A device a job still
//   holds (holdDevice) is closed when the last holder lets go.
// - papplJobCreatePrintOptions: PAPPL 1.3.1 hands the driver a vendor
//   option only when the job names it, so a printer default an administrator
//   sets (kv-toner-saver-default) would not take effect; here the printer's
//   default is added for each one the job leaves out (addVendorDefaults).
// - avahi_service_browser_new: without a running avahi-daemon, PAPPL's DNS-SD
//   printer discovery calls it with no client and avahi aborts the process.
//   Here it then finds nothing, as avahi's own failure return says.
#pragma once

#include <cstdint>
#include <string>

#include <pappl/pappl.h>

namespace kzapp {

// Where file:// devices may print; read by every device open. Empty: nowhere.
void setOutputFolder(const std::string* folder);
// A job's use of the device PAPPL handed it: from before its wait for the
// device to after its last byte.
void holdDevice(pappl_device_t* device);
void releaseDevice(pappl_device_t* device);

// The most pixels a picture may declare (width times height); 0: no limit.
void setPictureLimit(uint64_t pixels);

}  // namespace kzapp
