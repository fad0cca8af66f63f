// A request that changes something at a partner goes out once: a partner that
// acts on it and then closes the connection without answering must not see
// it a second time, however the connection it came on was used before.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "http/client.hpp"

namespace zentik::http {
namespace {

// A partner on 127.0.0.1 speaking plain HTTP/1.1 over raw sockets: it answers
// every GET ("200 ok") and keeps the connection; any other request is
// counted, acted on, and answered by closing the connection without a byte.
class LosingServer {
public:
    LosingServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
            ::listen(listener_, 16) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            throw std::runtime_error("losing server: cannot listen on 127.0.0.1");
        port_ = ntohs(addr.sin_port);
        acceptor_ = std::thread([this] { accept_loop(); });
    }

    ~LosingServer() {
        stopping_ = true;
        {
            std::lock_guard l(m_);
            for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
        }
        acceptor_.join();
        for (auto& t : workers_) t.join();
        for (int fd : open_) ::close(fd);
        ::close(listener_);
    }

    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    int connections() const { return connections_; }
    int received(const std::string& method) const {
        std::lock_guard l(m_);
        auto it = received_.find(method);
        return it == received_.end() ? 0 : it->second;
    }

private:
    void accept_loop() {
        while (!stopping_) {
            pollfd p{listener_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            const int fd = ::accept(listener_, nullptr, nullptr);
            if (fd < 0) continue;
            ++connections_;
            std::lock_guard l(m_);
            open_.push_back(fd);
            workers_.emplace_back([this, fd] { serve(fd); });
        }
    }

    // One connection: requests in turn until the client closes it or a
    // request other than a GET arrives.
    void serve(int fd) {
        std::string buffer;
        while (true) {
            std::size_t end;
            while ((end = buffer.find("\r\n\r\n")) == std::string::npos)
                if (!read_more(fd, buffer)) return;
            const std::string head = buffer.substr(0, end);
            std::size_t length = 0;
            const std::string marker = "\r\ncontent-length:";
            std::string lower = head;
            for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (auto at = lower.find(marker); at != std::string::npos)
                length = std::stoul(head.substr(at + marker.size()));
            while (buffer.size() < end + 4 + length)
                if (!read_more(fd, buffer)) return;
            buffer.erase(0, end + 4 + length);
            const std::string method = head.substr(0, head.find(' '));
            {
                std::lock_guard l(m_);
                ++received_[method];
            }
            if (method != "GET") {
                ::shutdown(fd, SHUT_RDWR);
                return;
            }
            const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
            if (::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(answer.size())) return;
        }
    }

    static bool read_more(int fd, std::string& buffer) {
        char chunk[4096];
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        buffer.append(chunk, static_cast<std::size_t>(n));
        return true;
    }

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> connections_{0};
    std::thread acceptor_;
    mutable std::mutex m_;
    std::vector<int> open_;
    std::vector<std::thread> workers_;
    std::map<std::string, int> received_;
};

Request request(const LosingServer& server, std::string method, std::string path) {
    Request r;
    r.method = std::move(method);
    r.url = server.url(path);
    if (r.method != "GET" && r.method != "DELETE") {
        r.headers = {{"Content-Type", "application/json"}};
        r.body = R"({"timeSpentSeconds":1500})";
    }
    return r;
}

class SendOnceTest : public ::testing::TestWithParam<const char*> {};

// After a read, the kept connection is alive and would be reused; the change
// is acted on and its answer lost. It reached the partner once, and the
// caller hears of a failure with no answer (an unknown outcome), not success.
TEST_P(SendOnceTest, AChangeWhoseAnswerIsLostReachesThePartnerOnce) {
    LosingServer server;
    Client client;
    const std::string method = GetParam();
    auto read = client.send(request(server, "GET", "/rest/api/3/myself"));
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(read->body, "ok");

    auto change = client.send(request(server, method, "/rest/api/3/issue/ABC-1/worklog"));
    ASSERT_FALSE(change.ok()) << method << " answered " << change->status;
    EXPECT_EQ(change.code(), ErrorCode::network) << change.error();
    EXPECT_EQ(server.received(method), 1) << method;

    // The read's connection is still there for the next read.
    auto again = client.send(request(server, "GET", "/rest/api/3/myself"));
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_EQ(server.received("GET"), 2);
    EXPECT_EQ(server.connections(), 2);
}

INSTANTIATE_TEST_SUITE_P(Changes, SendOnceTest, ::testing::Values("POST", "PUT", "DELETE", "PATCH"));

TEST(SendOnce, ReadsShareAKeptConnection) {
    LosingServer server;
    Client client;
    for (int i = 0; i < 3; ++i) {
        auto r = client.send(request(server, "GET", "/rest/api/3/issue/ABC-1/worklog"));
        ASSERT_TRUE(r.ok()) << r.error();
    }
    EXPECT_EQ(server.received("GET"), 3);
    EXPECT_EQ(server.connections(), 1);
}

}  // namespace
}  // namespace zentik::http
