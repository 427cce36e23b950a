// SPDX-License-Identifier: Apache-2.0
// The main filter's Ghostscript launch, as kzmainfilter builds it, holds a
// document to its job even with -dNOSAFER.
#include "render_sandbox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "sandbox_proof.h"

namespace {

// Has the signature proveSandboxHolds() takes, so the document, folder, limits and sandbox switch
// all come from the run it is given.
kzproof::GhostscriptEnd runThroughTheFilterLaunch(const kzproof::Run& run)
{
    kzmain::RenderRequest request{};
    request.resolution = 72;
    request.pageWidthPoints = 100;
    request.pageLengthPoints = 100;
    request.inputPath = run.document;
    std::vector<std::string> notes;
    kzproc::SandboxPolicy policy = kzmain::renderPolicy(KZ_GHOSTSCRIPT, request, run.folder, &notes);
    // The limits have to be in the policy before the sandbox is built from it.
    policy.limits = run.limits;
    kzproc::Sandbox sandbox(policy);
    kzmain::Command render = kzmain::renderCommand(KZ_GHOSTSCRIPT, request, run.folder, sandbox);
    // std::replace compares whole arguments, so just an exact -dSAFER is swapped and the rest of
    // the filter's command stays as built.
    std::replace(render.args.begin(), render.args.end(), std::string("-dSAFER"), std::string("-dNOSAFER"));
    if (!run.sandboxed)
        render.sandbox = nullptr;

    kzproof::GhostscriptEnd end;
    int pages = open("/dev/null", O_WRONLY | O_CLOEXEC);
    int messages[2];
    // ADD_FAILURE records the error without returning, which FAIL could not do in a function with
    // a return value; the caller then gets a default end.
    if (pages < 0 || pipe2(messages, O_CLOEXEC) != 0) {
        ADD_FAILURE() << std::strerror(errno);
        return end;
    }
    return kzproof::runLaunch(kzmain::childLaunch(render, -1, pages, messages[1]), {pages, messages[1]}, messages[0]);
}

TEST(RenderSandbox, HoldsADocumentWithoutSafer)
{
    if (kzproc::landlockAbi() == 0)
        GTEST_SKIP() << "this kernel has no Landlock: the sandbox cannot be proved here";
    kzproof::proveSandboxHolds(runThroughTheFilterLaunch);
}

}  // namespace
