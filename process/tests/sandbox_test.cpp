// SPDX-License-Identifier: Apache-2.0
// The sandbox around a real child (a shell, whose own exec is the one the
// filter lets through): what it may do in its folder, what it may not do
// outside, on the network or by a second exec; the kernel's own view of it;
// and the policy's configuration.
#include "child.h"
#include "child_process.h"
#include "renderer_sandbox.h"
#include "sandbox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "test_files.h"

namespace {

// Typed as rlim_t, so that products such as 512 * kMiB (536870912) are computed in the type the
// limits use.
constexpr rlim_t kMiB = 1024 * 1024;

// Returns the raw wait status, or -1 when the child did not start. A null sandbox runs the same
// script unconfined, which gives each refusal its counterpart. Standard error goes to /dev/null,
// since many scripts are expected to fail with a complaint from bash.
int runShell(const std::string& script, const kzproc::Sandbox* sandbox)
{
    kzproc::ChildSpec launch;
    launch.program = "/bin/bash";
    launch.args = {"bash", "-c", script};
    launch.sandbox = sandbox;
    int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    launch.stderrFd = devnull;
    kzproc::ChildStart start = kzproc::startChild(launch);
    close(devnull);
    // The sum yields the errno that is set, provided the other field is 0, as it is after a failed
    // exec.
    EXPECT_GT(start.pid, 0) << script << ": " << std::strerror(start.execError + start.forkError);
    // On Linux -1 does not satisfy WIFEXITED, so succeeded() counts a child that never started as
    // a failure.
    int status = -1;
    if (start.pid > 0)
        status = kzproc::Child(start.pid).wait(nullptr);
    return status;
}

// Single quotes keep spaces and $ literal for the shell; the path itself must not contain a single
// quote.
std::string quoted(const std::string& path)
{
    return "'" + path + "'";
}

// Death by a signal counts as failure just as a nonzero exit does, so a script stopped by a
// resource limit has not succeeded.
bool succeeded(int status)
{
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

kzproc::SandboxPolicy shellPolicy(const std::string& folder)
{
    std::vector<std::string> notes;
    kzproc::SandboxPolicy policy = kzproc::rendererPolicyWith({"/bin/bash", folder, {}}, "", &notes);
    // In order: address space, file size, CPU seconds. Other tests depend on these numbers: the
    // 2000000-byte file must exceed 1 MiB (1048576), and the /proc limits check spells all three
    // out.
    policy.limits = {512 * kMiB, 1 * kMiB, 5};
    EXPECT_TRUE(notes.empty());
    return policy;
}

// Each script runs in the sandbox and then without it. The free run must always succeed, which
// shows that a refusal comes from the sandbox and not from a broken script.
TEST(Sandbox, HoldsAShellToItsFolder)
{
    if (kzproc::landlockAbi() == 0)
        GTEST_SKIP() << "this kernel has no Landlock";
    kztest::TempDir dir;
    const std::string job = dir.file("job");
    const std::string outside = dir.file("outside");
    ASSERT_EQ(mkdir(job.c_str(), 0700), 0);
    // The newline matters: the read builtin returns nonzero when it meets the end of the file
    // first, and "read outside" would then fail even without the sandbox.
    kztest::writeFile(outside, "secret\n");
    // Non-blocking, so that the accept loop at the end stops once the queue is empty instead of
    // waiting. The port stays 0 for bind, so the kernel picks a free one and getsockname tells
    // which.
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), size), 0);
    // The kernel completes connections into the backlog, so a script can connect although nothing
    // accepts until all cases have run.
    ASSERT_EQ(listen(listener, 4), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);
    const std::string port = std::to_string(ntohs(address.sin_port));

    struct Case {
        const char* what;
        std::string script;
        bool allowed;
    };
    // Without nullglob an unmatched pattern would stay in the array as one literal word, and a
    // refused listing would look like a success. The * stands outside the quotes so that it still
    // expands.
    const Case cases[] = {
        // Builtins only: any other program would be a second exec.
        {"write and read in its folder",
            "echo x > " + quoted(job + "/f") + " && read l < " + quoted(job + "/f") + " && [ $l = x ]", true},
        {"read outside", "read l < " + quoted(outside), false},
        {"write outside", "echo x >> " + quoted(outside), false},
        {"list outside", "shopt -s nullglob; f=(" + quoted(dir.path()) + "/*); [ ${#f[@]} -gt 0 ]", false},
        {"a second exec", "/bin/true", false},
        {"connect to loopback", "exec 3<>/dev/tcp/127.0.0.1/" + port, false},
        {"a file over its size limit", "printf %2000000s x > " + quoted(job + "/big"), false},
    };
    kzproc::Sandbox sandbox(shellPolicy(job));
    for (const Case& c : cases) {
        EXPECT_EQ(succeeded(runShell(c.script, &sandbox)), c.allowed) << c.what << " in the sandbox";
        EXPECT_TRUE(succeeded(runShell(c.script, nullptr))) << c.what << " without it";
        // The free run of "write outside" appends to this file, so it is restored for the next
        // case.
        kztest::writeFile(outside, "secret\n");
    }
    int reached = 0;
    for (int client; (client = accept(listener, nullptr, nullptr)) >= 0; ++reached)
        close(client);
    EXPECT_EQ(reached, 1) << "only the run without the sandbox may connect";
    close(listener);
}

// Matching the colon as well keeps "Seccomp" from also finding a longer field name that starts the
// same. For "NoNewPrivs:\t1" the search for the value starts after the colon, skips the tab and
// returns "1". An absent field or process gives an empty string.
std::string statusField(pid_t pid, const std::string& name)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(name + ":", 0) == 0)
            return line.substr(line.find_first_not_of(" \t", name.size() + 1));
    return "";
}

// Landlock judges a link by the file it leads to: every link in what
// Ghostscript may read (fontconfig's conf.d, its resources, font packages)
// must lead to a file it may read too, when we may read that file at all.
TEST(RendererPolicy, LetsEveryLinkInWhatGhostscriptReadsBeFollowed)
{
    if (kzproc::landlockAbi() == 0)
        GTEST_SKIP() << "this kernel has no Landlock";
    kztest::TempDir dir;
    const std::string job = dir.file("job");
    ASSERT_EQ(mkdir(job.c_str(), 0700), 0);
    kzproc::SandboxPolicy policy = shellPolicy(job);
    namespace fs = std::filesystem;
    std::string links;
    for (const std::string& top : policy.readOnly) {
        std::error_code error;
        if (!fs::is_directory(top, error))
            continue;
        // is_regular_file follows the link, so dangling links and links to folders are passed
        // over, and access leaves out files this user could not read anyway. Each increment sets
        // the error anew; a failed step ends the walk of this folder only.
        for (fs::recursive_directory_iterator it(top, fs::directory_options::skip_permission_denied, error), end;
             !error && it != end; it.increment(error))
            if (it->is_symlink(error) && fs::is_regular_file(it->path(), error)
                && access(it->path().c_str(), R_OK) == 0)
                links += it->path().string() + "\n";
    }
    if (links.empty())
        GTEST_SKIP() << "no links in what Ghostscript reads on this machine";
    // The list lies in the job's folder because the confined shell can read it there, and can
    // write the name of a refused link beside it.
    kztest::writeFile(job + "/links", links);
    kzproc::Sandbox sandbox(policy);
    // Opening is the whole test: the builtin ":" does nothing with its input and needs no second
    // exec. IFS= and -r keep blanks and backslashes in names intact. The first refusal is recorded
    // and ends the script with 1.
    const std::string script = "while IFS= read -r f; do : < \"$f\" || { echo \"$f\" > " + quoted(job + "/refused")
        + "; exit 1; }; done < " + quoted(job + "/links");
    EXPECT_TRUE(succeeded(runShell(script, &sandbox))) << "refused: " << kztest::readFile(job + "/refused");
}

// What the kernel says of a child in the sandbox, while it waits on its input.
TEST(Sandbox, SetsNoNewPrivilegesSeccompAndTheLimits)
{
    kztest::TempDir dir;
    int input[2];
    ASSERT_EQ(kzproc::openChildPipe(input), 0);
    kzproc::Sandbox sandbox(shellPolicy(dir.path()));
    kzproc::ChildSpec launch;
    launch.program = "/bin/bash";
    // The read blocks while the pipe's write end stays open here, which keeps the process alive
    // for the /proc checks.
    launch.args = {"bash", "-c", "read line"};
    launch.stdinFd = input[0];
    launch.sandbox = &sandbox;
    kzproc::ChildStart start = kzproc::startChild(launch);
    close(input[0]);
    ASSERT_GT(start.pid, 0);
    EXPECT_EQ(statusField(start.pid, "NoNewPrivs"), "1");
    if (sandbox.seccompAvailable()) {
        // 2 is the kernel's value for filter mode.
        EXPECT_EQ(statusField(start.pid, "Seccomp"), "2");
    }
    std::ifstream limits("/proc/" + std::to_string(start.pid) + "/limits");
    std::stringstream text;
    text << limits.rdbuf();
    // The columns are the soft and the hard limit. The CPU time has a gap between them: SIGXCPU
    // comes at 5 seconds, SIGKILL at 10.
    EXPECT_NE(text.str().find("Max cpu time              5                    10"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("Max file size             1048576              1048576"), std::string::npos);
    EXPECT_NE(text.str().find("Max address space         536870912            536870912"), std::string::npos);
    EXPECT_NE(text.str().find("Max core file size        0                    0"), std::string::npos);
    // Must precede the wait: end of input is what lets the shell's read return and the child exit.
    close(input[1]);
    kzproc::Child(start.pid).wait(nullptr);
}

// A layer this kernel lacks is named once, for the job's DEBUG line; one it has is not.
TEST(Sandbox, NamesEachLayerThisKernelLacks)
{
    kztest::TempDir dir;
    kzproc::Sandbox sandbox(shellPolicy(dir.path()));
    const int abi = kzproc::landlockAbi();
    size_t expected = 0;
    if (abi == 0)
        expected = 1;
    else
        expected = (abi < 4 ? 1 : 0) + (abi < 6 ? 1 : 0);
    expected += sandbox.seccompAvailable() ? 0 : 1;
    EXPECT_EQ(sandbox.missingLayers().size(), expected) << "Landlock ABI " << abi;
    EXPECT_EQ(sandbox.landlockRuleset() >= 0, abi > 0);
}

TEST(RendererPolicy, TakesTheAdministratorsAdditions)
{
    std::vector<std::string> notes;
    kzproc::SandboxPolicy policy = kzproc::rendererPolicyWith({"/usr/bin/gs", "/tmp/job", {"/tmp/doc.ps"}},
        "# fonts of the site\n"
        "read /opt/site-fonts\n"
        "cpu-seconds 60   # short jobs only\n"
        "address-space-mib 1024\n"
        "file-size-mib 100\n"
        "read relative/fonts\n"
        "cpu-seconds -1\n"
        "write /etc\n"
        "file-size-mib 10 20\n",
        &notes);
    // Compared as a whole, so that "write /etc" cannot have added a writable folder.
    EXPECT_EQ(policy.readWrite, std::vector<std::string>{"/tmp/job"});
    auto reads = [&](const std::string& path) {
        return std::find(policy.readOnly.begin(), policy.readOnly.end(), path) != policy.readOnly.end();
    };
    EXPECT_TRUE(reads("/opt/site-fonts"));
    EXPECT_TRUE(reads("/tmp/doc.ps"));
    EXPECT_TRUE(reads("/usr/share/ghostscript"));
    EXPECT_FALSE(reads("relative/fonts"));
    EXPECT_EQ(policy.readAndRun.front(), "/usr/bin/gs");
    EXPECT_EQ(policy.limits.cpuSeconds, 60U);
    EXPECT_EQ(policy.limits.addressSpaceBytes, 1024 * kMiB);
    EXPECT_EQ(policy.limits.fileSizeBytes, 100 * kMiB);
    EXPECT_EQ(notes,
        (std::vector<std::string>{"line 6 of the sandbox configuration is not understood",
            "line 7 of the sandbox configuration is not understood",
            "line 8 of the sandbox configuration is not understood",
            "line 9 of the sandbox configuration is not understood"}));

    // Emptied so that the final check speaks for the second call alone.
    notes.clear();
    policy = kzproc::rendererPolicyWith({"/usr/bin/gs", "/tmp/job", {}}, "", &notes);
    EXPECT_EQ(policy.limits.cpuSeconds, kzproc::kRendererCpuSeconds);
    EXPECT_EQ(policy.limits.addressSpaceBytes, kzproc::kRendererAddressSpaceMiB * kMiB);
    EXPECT_EQ(policy.limits.fileSizeBytes, kzproc::kRendererFileSizeMiB * kMiB);
    EXPECT_TRUE(notes.empty());
}

}  // namespace
