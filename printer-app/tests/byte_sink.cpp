// SPDX-License-Identifier: Apache-2.0
// A printer on a loopback port for the tests: every connection's bytes go to
// a file of their own, OUT_DIR/stream-N.kz, in the order the connections come;
// with OUT_DIR "-" they are read and dropped. With CUT_AFTER, the sink
// closes the connection that brings its CUT_AFTER-th byte, once: a printer
// that drops a job halfway.
//
//   byte_sink PORT_FILE OUT_DIR [CUT_AFTER]
//
// Writes the port it listens on to PORT_FILE (once listening) and runs until
// it is killed.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

int main(int argc, char* argv[])
{
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: byte_sink PORT_FILE OUT_DIR [CUT_AFTER]\n");
        return 2;
    }
    // Bytes the first connection may still deliver; negative: no cut.
    long long cutAfter = argc == 4 ? std::atoll(argv[3]) : -1;
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || listen(listener, 4) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::fprintf(stderr, "byte_sink: cannot listen: %s\n", std::strerror(errno));
        return 1;
    }
    const std::string portFile = argv[1];
    FILE* port = std::fopen((portFile + ".new").c_str(), "w");
    if (!port || std::fprintf(port, "%d\n", ntohs(address.sin_port)) < 0 || std::fclose(port) != 0
        || std::rename((portFile + ".new").c_str(), portFile.c_str()) != 0) {
        std::fprintf(stderr, "byte_sink: cannot write %s\n", argv[1]);
        return 1;
    }
    static char buffer[1 << 16];
    for (int n = 1;; ++n) {
        int connection = accept(listener, nullptr, nullptr);
        if (connection < 0) {
            if (errno == EINTR)
                continue;
            std::fprintf(stderr, "byte_sink: accept: %s\n", std::strerror(errno));
            return 1;
        }
        const bool drop = std::strcmp(argv[2], "-") == 0;
        const std::string path = std::string(argv[2]) + "/stream-" + std::to_string(n) + ".kz";
        int out = drop ? -1 : open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ssize_t got;
        while ((drop || out >= 0) && cutAfter != 0 && (got = read(connection, buffer, sizeof buffer)) > 0) {
            if (cutAfter > 0 && got > cutAfter)
                got = static_cast<ssize_t>(cutAfter);
            if (!drop && write(out, buffer, static_cast<size_t>(got)) != got)
                break;
            if (cutAfter > 0)
                cutAfter -= got;
        }
        if (cutAfter == 0)
            cutAfter = -1;
        if (out >= 0)
            close(out);
        close(connection);
    }
}
