// A port on 127.0.0.1 whose connects are never answered, as a mistyped sensor address
// behind a firewall is: a listener with a backlog of 0 whose one queued place is taken by
// a connect of its own and never accepted. The kernel then drops every further SYN, so a
// connect to the port waits out its retries. Loopback only; plain POSIX sockets.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace orbel::testing {

class UnansweredPort {
public:
    UnansweredPort() {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        filler_ = ::socket(AF_INET, SOCK_STREAM, 0);
        if (listener_ < 0 || filler_ < 0) throw std::runtime_error("socket failed");
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        auto* any = reinterpret_cast<sockaddr*>(&address);
        if (::bind(listener_, any, sizeof(address)) != 0) throw std::runtime_error("bind failed");
        if (::listen(listener_, 0) != 0) throw std::runtime_error("listen failed");
        socklen_t length = sizeof(address);
        ::getsockname(listener_, any, &length);
        port_ = ntohs(address.sin_port);
        // Completed by the kernel alone; it fills the queue until the listener closes.
        if (::connect(filler_, any, sizeof(address)) != 0) throw std::runtime_error("filling connect failed");
    }
    ~UnansweredPort() {
        ::close(filler_);
        ::close(listener_);
    }
    UnansweredPort(const UnansweredPort&) = delete;
    UnansweredPort& operator=(const UnansweredPort&) = delete;

    int Port() const { return port_; }

    // Whether a socket of this network namespace is waiting for an answer from the port
    // (state SYN_SENT in /proc/net/tcp, whose remote port is hexadecimal).
    bool ConnectPending() const {
        std::ifstream table("/proc/net/tcp");
        std::string line;
        std::getline(table, line);  // the column names
        char remote[16];
        std::snprintf(remote, sizeof remote, ":%04X", static_cast<unsigned>(port_));
        while (std::getline(table, line)) {
            std::istringstream fields(line);
            std::string slot, local, peer, state;
            fields >> slot >> local >> peer >> state;
            if (state == "02" && peer.size() > 5 && peer.compare(peer.size() - 5, 5, remote) == 0) return true;
        }
        return false;
    }

private:
    int listener_ = -1;
    int filler_ = -1;
    int port_ = 0;
};

}  // namespace orbel::testing
