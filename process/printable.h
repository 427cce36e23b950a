// SPDX-License-Identifier: Apache-2.0
// Text from outside (a path, a name from a script's first line, a note) for
// one line on standard error, the scheduler's command channel.
#pragma once

#include <string>

namespace kzproc {

// The text with control bytes, DEL and '\' written as \xHH, so that nothing
// in it can start a line of its own.
std::string printable(const std::string& text);

}  // namespace kzproc
