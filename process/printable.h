// SPDX-License-Identifier: Apache-2.0
// The name the main filter knows the escape of outside text by; to be
// removed once it calls kzsettings::logEscape (log_escape.h) itself.
#pragma once

#include <string>

#include "log_escape.h"

namespace kzproc {

inline std::string printable(const std::string& text)
{
    return kzsettings::logEscape(text);
}

}  // namespace kzproc
