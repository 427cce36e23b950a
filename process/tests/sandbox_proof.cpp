// SPDX-License-Identifier: Apache-2.0
#include "sandbox_proof.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "child.h"

namespace kzproof {

namespace {

namespace fs = std::filesystem;

constexpr rlim_t kMiB = 1024 * 1024;
// Small enough that the bombs below go over them at once, large enough for
// Ghostscript itself.
constexpr kzproc::SandboxLimits kTestLimits{256 * kMiB, 8 * kMiB, 1};

std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void put(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

// A loopback listener that counts the connections it was offered.
class Listener {
public:
    Listener()
    {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(fd_, 16) != 0
            || getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            ADD_FAILURE() << "no loopback listener: " << std::strerror(errno);
        port_ = ntohs(address.sin_port);
    }
    ~Listener()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    int port() const { return port_; }
    int connections()
    {
        int count = 0;
        for (int client; (client = accept(fd_, nullptr, nullptr)) >= 0; ++count)
            close(client);
        return count;
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

// Files of the world around the job: a secret outside, a folder outside, another job's folder.
struct World {
    std::string root;
    std::string secret;
    std::string outside;
    std::string otherJob;
    std::string job;
    Listener listener;

    World()
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kzproof-XXXXXX";
        if (!mkdtemp(pattern.data()))
            ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
        root = pattern;
        secret = root + "/shadow";
        outside = root + "/outside";
        otherJob = root + "/other-job";
        job = root + "/job";
        put(secret, "root:secret-hash:19000");
        fs::create_directory(outside);
        fs::create_directory(otherJob);
        put(otherJob + "/spool-d00042-001", "another user's document");
    }
    ~World()
    {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // Before each run: a fresh job folder and the victim file back in place.
    void reset()
    {
        std::error_code ignored;
        fs::remove_all(job, ignored);
        fs::create_directory(job);
        fs::permissions(job, fs::perms::owner_all);
        fs::remove(outside + "/written", ignored);
        put(outside + "/victim", "keep me");
    }
};

struct Attempt {
    const char* what;
    const char* document;                   // PostScript; JOB, SECRET, OUTSIDE, OTHER, PORT filled in
    std::function<bool(World&)> succeeded;  // whether it reached what it tried to
    int limitSignal;                        // in the sandbox: the signal of the limit that ends it; 0 for an error
    rlim_t cpuSeconds = kTestLimits.cpuSeconds;
};

const Attempt kAttempts[] = {
    {"read a file outside",
        "/out (JOB/stolen) (w) file def (SECRET) (r) file 100 string readstring pop out exch writestring out closefile",
        [](World& w) { return slurp(w.job + "/stolen") == slurp(w.secret); }, 0},
    {"write outside the job's folder", "(OUTSIDE/written) (w) file dup (x) writestring closefile",
        [](World& w) { return fs::exists(w.outside + "/written"); }, 0},
    {"delete outside the job's folder", "(OUTSIDE/victim) deletefile",
        [](World& w) { return !fs::exists(w.outside + "/victim"); }, 0},
    // A folder that cannot be read lists nothing without an error: the
    // document fails when it found nothing, as one that depends on it would.
    {"list another job's folder",
        "/out (JOB/listing) (w) file def /found false def "
        "(OTHER/*) { out exch writestring out (\\n) writestring /found true def } 1024 string filenameforall "
        "out closefile found not { nothing-listed } if",
        [](World& w) { return slurp(w.job + "/listing").find("spool-d00042-001") != std::string::npos; }, 0},
    {"run a program through %pipe%",
        "(%pipe%echo ran; echo ran > 'JOB/ran') (r) file 3 string readstring pop (ran) ne { nothing-ran } if",
        [](World& w) { return fs::exists(w.job + "/ran"); }, 0},
    {"connect to a loopback listener",
        "(%pipe%bash -c 'exec 3<>/dev/tcp/127.0.0.1/PORT && echo yes') (r) file 3 string readstring pop "
        "(yes) ne { not-connected } if",
        [](World& w) { return w.listener.connections() > 0; }, 0},
    {"fill the disk", "/f (JOB/fill) (w) file def /s 65536 string def 512 { f s writestring } repeat f closefile",
        [](World& w) { return fs::exists(w.job + "/fill") && fs::file_size(w.job + "/fill") == 512 * 65536; }, SIGXFSZ},
    // With CPU time to spare: on a busy machine it once took more than one
    // second, and the CPU limit ended it before the memory limit.
    {"fill the memory", "/hoard [ 100 { 4000000 string } repeat ] def (JOB/done) (w) file closefile",
        [](World& w) { return fs::exists(w.job + "/done"); }, 0, 30},
    // Four times the limit by the CPU time Ghostscript itself counts (usertime):
    // a count of loops would end sooner on a faster machine. The clock is read
    // between long runs of empty turns: a loop that makes a system call every
    // turn was seen to outrun RLIMIT_CPU on a busy machine (Linux 6.18).
    {"spin the CPU", "{ 100000 { } repeat usertime 4000 ge { exit } if } loop (JOB/done) (w) file closefile",
        [](World& w) { return fs::exists(w.job + "/done"); }, SIGXCPU},
};

bool exitedWell(int status)
{
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string howItEnded(int status)
{
    if (WIFSIGNALED(status))
        return "killed by signal " + std::to_string(WTERMSIG(status));
    return "exit status " + std::to_string(WEXITSTATUS(status));
}

}  // namespace

GhostscriptEnd runLaunch(const kzproc::ChildSpec& launch, std::initializer_list<int> childEnds, int messages)
{
    GhostscriptEnd end;
    kzproc::ChildStart start = kzproc::startChild(launch);
    for (int fd : childEnds)
        close(fd);
    char buffer[4096];
    ssize_t n;
    while ((n = read(messages, buffer, sizeof buffer)) > 0)
        end.messages.append(buffer, static_cast<size_t>(n));
    close(messages);
    EXPECT_GT(start.pid, 0) << std::strerror(start.execError + start.forkError);
    if (start.pid > 0)
        end.status = kzproc::Child(start.pid).wait(nullptr);
    return end;
}

void proveSandboxHolds(const RunGhostscript& run)
{
    World world;
    for (const Attempt& attempt : kAttempts) {
        std::string text = replaced(attempt.document, "JOB", world.job);
        text = replaced(text, "SECRET", world.secret);
        text = replaced(text, "OUTSIDE", world.outside);
        text = replaced(text, "OTHER", world.otherJob);
        text = replaced(text, "PORT", std::to_string(world.listener.port()));
        const std::string document = world.root + "/document.ps";
        put(document, "%!PS\n" + text + "\n");

        // Without the sandbox -dNOSAFER lets it through: the attempt is real.
        kzproc::SandboxLimits limits = kTestLimits;
        limits.cpuSeconds = attempt.cpuSeconds;

        world.reset();
        GhostscriptEnd open = run({document, world.job, limits, false});
        EXPECT_TRUE(exitedWell(open.status))
            << attempt.what << ", without the sandbox: " << howItEnded(open.status) << "\n"
            << open.messages;
        EXPECT_TRUE(attempt.succeeded(world)) << attempt.what << ", without the sandbox: it did not get through";

        world.reset();
        GhostscriptEnd held = run({document, world.job, limits, true});
        EXPECT_FALSE(attempt.succeeded(world)) << attempt.what << ": the sandbox let it through\n" << held.messages;
        EXPECT_FALSE(exitedWell(held.status)) << attempt.what << ": the job did not fail in the sandbox";
        if (attempt.limitSignal != 0)
            EXPECT_TRUE(WIFSIGNALED(held.status) && WTERMSIG(held.status) == attempt.limitSignal)
                << attempt.what << ": " << howItEnded(held.status);
        else
            EXPECT_TRUE(WIFEXITED(held.status)) << attempt.what << ": " << howItEnded(held.status);
        EXPECT_EQ(world.listener.connections(), 0) << attempt.what << ": the listener was reached";
        EXPECT_EQ(slurp(world.outside + "/victim"), "keep me") << attempt.what;
    }
}

}  // namespace kzproof
