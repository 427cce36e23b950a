// SPDX-License-Identifier: Apache-2.0
#include "device_sink.h"

#include <cerrno>

namespace kzapp {

bool DeviceSink::write(iovec* pieces, int count)
{
    // PAPPL buffers small writes itself; each piece goes as it is.
    for (int i = 0; i < count; ++i) {
        const auto length = static_cast<ssize_t>(pieces[i].iov_len);
        if (length > 0 && papplDeviceWrite(device_, pieces[i].iov_base, pieces[i].iov_len) != length) {
            errno = EIO;
            return false;
        }
    }
    return true;
}

bool DeviceSink::flush()
{
    papplDeviceFlush(device_);
    return true;
}

}  // namespace kzapp
