// SPDX-License-Identifier: Apache-2.0
// kzrender in Ghostscript's sandbox, as the job code starts it: the same
// policy (with kzrender as the program), the job's folder as TMPDIR. It
// renders there as it does outside, and it holds a document that tries to
// leave the job even without -dSAFER.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "ghostscript_args.h"
#include "pipeline.h"
#include "process_runner.h"
#include "render_sandbox.h"
#include "sandbox_proof.h"
#include "test_files.h"

namespace {

struct Launch {
    kzmain::RenderRequest request;
    std::string program;  // kzrender, or its build that passes on -dNOSAFER
    std::string folder;
};

std::vector<std::string> arguments(const Launch& l)
{
    std::vector<std::string> args
        = {l.program, "--imageable-box=12,12,600,780", "--resolution=" + std::to_string(l.request.resolution), "--"};
    const std::vector<std::string> gs = kzmain::ghostscriptArguments(KZ_GHOSTSCRIPT, l.request);
    args.insert(args.end(), gs.begin(), gs.end());
    return args;
}

// Runs it with its page stream into pagesFd, in the sandbox when sandbox is
// set; with -dNOSAFER in place of -dSAFER when withoutSafer.
kzproof::GhostscriptEnd runKzrender(
    const Launch& l, const kzproc::Sandbox* sandbox, int pagesFd, bool withoutSafer = false)
{
    kzmain::Command render{l.program, arguments(l)};
    if (withoutSafer)
        std::replace(render.args.begin(), render.args.end(), std::string("-dSAFER"), std::string("-dNOSAFER"));
    render.setEnv = {"TMPDIR=" + l.folder, "TEMP=" + l.folder};
#ifdef KZ_SANITIZED
    // The leak check at the end traces the threads, which the sandbox's
    // system call filter forbids; outside it the check runs.
    if (sandbox)
        render.setEnv.push_back("ASAN_OPTIONS=detect_leaks=0");
#endif
    render.sandbox = sandbox;
    int messages[2];
    if (pipe2(messages, O_CLOEXEC) != 0) {
        ADD_FAILURE() << std::strerror(errno);
        return {};
    }
    return kzproof::runLaunch(
        kzmain::childLaunch(render, -1, pagesFd, messages[1]), {pagesFd, messages[1]}, messages[0]);
}

kzproc::SandboxPolicy policyFor(const Launch& l)
{
    std::vector<std::string> notes;
    kzproc::SandboxPolicy policy = kzmain::renderPolicy(l.program, l.request, l.folder, &notes);
#ifdef KZ_SANITIZED
    // The sanitizers reserve terabytes of shadow memory at the start, which
    // no address-space limit allows, and read their options from
    // /proc/self/environ.
    policy.limits.addressSpaceBytes = RLIM_INFINITY;
    policy.readOnly.push_back("/proc");
#endif
    return policy;
}

TEST(RenderSandbox, RendersTheSameBytesInside)
{
    if (kzproc::landlockAbi() == 0)
        GTEST_SKIP() << "this kernel has no Landlock";
    kztest::TempDir dir;
    kztest::writeFile(dir.file("document.ps"),
        "%!PS\n/Times-Roman findfont 40 scalefont setfont 72 600 moveto (Sandboxed) show\n"
        "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 612 300] /Function << /FunctionType 2 "
        "/Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >> shfill showpage\n");
    Launch l{kzmain::RenderRequest{150, 612, 792, dir.file("document.ps")}, KZRENDER, dir.file("job")};
    ASSERT_EQ(mkdir(l.folder.c_str(), 0700), 0);
    kzproc::Sandbox sandbox(policyFor(l));

    std::string streams[2];
    for (int inside = 0; inside < 2; ++inside) {
        const std::string path = dir.file(inside ? "inside.kz" : "outside.kz");
        int pages = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(pages, 0);
        const kzproof::GhostscriptEnd end = runKzrender(l, inside ? &sandbox : nullptr, pages);
        EXPECT_TRUE(WIFEXITED(end.status) && WEXITSTATUS(end.status) == 0)
            << (inside ? "inside" : "outside") << " the sandbox\n"
            << end.messages;
        EXPECT_NE(end.messages.find("kzrender: page 1\n"), std::string::npos) << end.messages;
        streams[inside] = kztest::readFile(path);
    }
    EXPECT_GT(streams[0].size(), 44u);
    EXPECT_TRUE(streams[0] == streams[1]) << "the page differs inside the sandbox";
}

kzproof::GhostscriptEnd runWithoutSafer(const kzproof::Run& run)
{
    kzmain::RenderRequest request{72, 612, 792, run.document};
    Launch l{request, KZRENDER_SAFER_UNCHECKED, run.folder};
    kzproc::SandboxPolicy policy = policyFor(l);
    policy.limits = run.limits;
    kzproc::Sandbox sandbox(policy);
    int pages = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (pages < 0) {
        ADD_FAILURE() << std::strerror(errno);
        return {};
    }
    return runKzrender(l, run.sandboxed ? &sandbox : nullptr, pages, true);
}

TEST(RenderSandbox, HoldsADocumentWithoutSafer)
{
#ifdef KZ_SANITIZED
    GTEST_SKIP() << "a sanitized kzrender cannot start under the address-space limit the proof needs";
#endif
    if (kzproc::landlockAbi() == 0)
        GTEST_SKIP() << "this kernel has no Landlock: the sandbox cannot be proved here";
    kzproof::proveSandboxHolds(runWithoutSafer);
}

}  // namespace
