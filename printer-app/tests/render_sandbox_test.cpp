// SPDX-License-Identifier: Apache-2.0
// The application's Ghostscript launch, as startRender builds it, holds a
// document to its job even with -dNOSAFER.
#include "render_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "ghostscript_args.h"
#include "sandbox_proof.h"

namespace {

// Puts a document through the application's own steps, from Ghostscript arguments to policy to
// launch, and returns how Ghostscript ended. The test hands this function to proveSandboxHolds,
// which supplies the Run: document, folder, limits and whether the sandbox is on.
kzproof::GhostscriptEnd runThroughTheApplicationLaunch(const kzproof::Run& run)
{
    kzmain::RenderRequest request{};
    request.resolution = 72;
    request.pageWidthPoints = 100;
    request.pageLengthPoints = 100;
    request.inputPath = run.document;
    std::vector<std::string> args = kzmain::ghostscriptArguments(KZ_GHOSTSCRIPT, request);
    // Turns off Ghostscript's own file restrictions, so that only the sandbox can hold the
    // document back.
    std::replace(args.begin(), args.end(), std::string("-dSAFER"), std::string("-dNOSAFER"));
    std::vector<std::string> notes;
    kzproc::SandboxPolicy policy = kzapp::renderPolicy(args, run.folder, &notes);
    // Must come before the Sandbox is built from the policy.
    policy.limits = run.limits;
    kzproc::Sandbox sandbox(policy);

    kzproof::GhostscriptEnd end;
    int input = open("/dev/null", O_RDONLY | O_CLOEXEC);
    int pages = open("/dev/null", O_WRONLY | O_CLOEXEC);
    int messages[2];
    if (input < 0 || pages < 0 || pipe2(messages, O_CLOEXEC) != 0) {
        ADD_FAILURE() << std::strerror(errno);
        return end;
    }
    kzproc::ChildSpec launch = kzapp::renderLaunch(args, run.folder, sandbox, input, pages, messages[1]);
    // Everything else in the launch stays the same, so a different outcome comes from the sandbox
    // alone.
    if (!run.sandboxed)
        launch.sandbox = nullptr;
    return kzproof::runLaunch(launch, {input, pages, messages[1]}, messages[0]);
}

TEST(RenderSandbox, HoldsADocumentWithoutSafer)
{
    if (kzproc::landlockAbi() == 0)
        GTEST_SKIP() << "this kernel has no Landlock: the sandbox cannot be proved here";
    kzproof::proveSandboxHolds(runThroughTheApplicationLaunch);
}

}  // namespace
