#pragma once
// A server address that never answers: a TCP socket listening on 127.0.0.1 that is never read.
// The kernel completes every connection's handshake, so a database client connects at once and
// then waits for an answer to its first message until its own time-out, as it does when a
// firewall or a pulled cable swallows a real server's packets. Going away (or Hang()) closes
// every connection, which ends such a wait at once. POSIX only, like the suites that use it.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

namespace zora::test {

class SilentServer {
public:
    SilentServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0; // any free port
        socklen_t size = sizeof address;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(fd_, 64) != 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            return;
        port_ = ntohs(address.sin_port);
    }
    ~SilentServer() {
        Hang();
        if (fd_ >= 0)
            ::close(fd_);
    }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    // 0 when the socket could not be made.
    std::uint16_t port() const { return port_; }

    // Connections made to it so far (each taken in and held open, never read).
    int connections() {
        for (int c; (c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0; ++made_)
            held_.push_back(c);
        return made_;
    }

    // Closes the connections made so far: their clients see the server go away.
    void Hang() {
        connections();
        for (int c : held_)
            ::close(c);
        held_.clear();
    }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::vector<int> held_;
    int made_ = 0;
};

} // namespace zora::test
