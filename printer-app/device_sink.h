// SPDX-License-Identifier: Apache-2.0
// PAPPL's device as the output of the job's raster stream.
#pragma once

#include <pappl/pappl.h>

#include "byte_sink.h"

namespace kzapp {

class DeviceSink final : public kzraster::ByteSink {
public:
    explicit DeviceSink(pappl_device_t* device) : device_(device) { }
    bool write(iovec* pieces, int count) override;
    bool flush() override;

private:
    pappl_device_t* device_;
};

}  // namespace kzapp
