// SPDX-License-Identifier: Apache-2.0
#include "pipeline.h"

namespace kzmain {

// Only fills in the launch: nothing is started here and no descriptor is opened, duplicated or
// closed, so they stay the caller's to manage.
kzproc::ChildSpec childLaunch(const Command& command, int in, int out, int err)
{
    kzproc::ChildSpec launch;
    launch.program = command.program;
    launch.programFd = command.programFd;
    launch.args = command.args;
    launch.stdinFd = in;
    launch.stdoutFd = out;
    launch.stderrFd = err;
    launch.setEnv = command.setEnv;
    launch.sandbox = command.sandbox;
    return launch;
}

}  // namespace kzmain
