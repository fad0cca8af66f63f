#pragma once
// A partner on 127.0.0.1 that answers every request with the same raw bytes,
// for answers no well-behaved server sends: a body cut off before its
// announced length, or a status and headers followed by silence. After the
// bytes it closes the connection, or with `stall` keeps it open until the
// server stops.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace zentik::testing {

class RawHttpServer {
public:
    RawHttpServer(std::string answer, bool stall) : answer_(std::move(answer)), stall_(stall) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        if (listener_ < 0) throw std::runtime_error("socket failed");
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(listener_, 8) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            ::close(listener_);
            throw std::runtime_error("bind failed");
        }
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~RawHttpServer() {
        stopping_ = true;
        thread_.join();
        for (int fd : open_) ::close(fd);
        ::close(listener_);
    }
    RawHttpServer(const RawHttpServer&) = delete;
    RawHttpServer& operator=(const RawHttpServer&) = delete;

    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    int requests() const { return requests_; }

private:
    // Waits for `fd` to become readable, checking every 50 ms whether to stop.
    bool readable(int fd) {
        pollfd p{fd, POLLIN, 0};
        while (!stopping_) {
            if (::poll(&p, 1, 50) > 0) return true;
        }
        return false;
    }

    void serve() {
        while (readable(listener_)) {
            const int fd = ::accept(listener_, nullptr, nullptr);
            if (fd < 0) continue;
            read_request(fd);
            ++requests_;
            (void)!::write(fd, answer_.data(), answer_.size());
            if (stall_)
                open_.push_back(fd);
            else
                ::close(fd);
        }
    }

    // The head up to the blank line, then as many body bytes as it announces.
    void read_request(int fd) {
        std::string in;
        char buf[4096];
        std::size_t head_end = std::string::npos;
        while (head_end == std::string::npos) {
            if (!readable(fd)) return;
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0) return;
            in.append(buf, static_cast<std::size_t>(n));
            head_end = in.find("\r\n\r\n");
        }
        std::size_t length = 0;
        std::string head = in.substr(0, head_end);
        for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (auto at = head.find("content-length:"); at != std::string::npos) length = std::stoul(head.substr(at + 15));
        while (in.size() < head_end + 4 + length) {
            if (!readable(fd)) return;
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0) return;
            in.append(buf, static_cast<std::size_t>(n));
        }
    }

    std::string answer_;
    bool stall_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> requests_{0};
    std::vector<int> open_;
    std::thread thread_;
};

}  // namespace zentik::testing
