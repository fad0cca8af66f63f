#pragma once
// A scripted HTTP partner on 127.0.0.1 for tests: routes answer fixed or
// computed replies, one-shot replies can be queued per route, every request
// is recorded (method, raw path, query, headers, body), and a reply can be
// held back until the test releases it (a partner that never answers).
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace zentik::testing {

struct RecordedRequest {
    std::string method;
    std::string path;                                          // as sent, still percent-encoded, without the query
    std::string query;                                         // the raw text after '?', empty when there is none
    std::vector<std::pair<std::string, std::string>> params;   // the query decoded, in order
    std::vector<std::pair<std::string, std::string>> headers;  // names as sent
    std::string body;

    // First header / query value of that name (header names ignore case).
    std::optional<std::string> header(std::string_view name) const;
    std::optional<std::string> param(std::string_view name) const;
    // Header names, lower-cased and sorted, for exact header-set checks.
    std::vector<std::string> header_names() const;
};

struct Reply {
    int status = 200;
    std::string body;
    std::string content_type = "application/json";  // empty: no Content-Type header
    std::vector<std::pair<std::string, std::string>> headers;
    // Held until release_held() or the server stops, then sent.
    bool hold = false;

    static Reply json(std::string body, int status = 200);
    static Reply text(int status, std::string body, std::string content_type = "text/plain");
    static Reply empty(int status);
    static Reply held(Reply r);
};

using ReplyFn = std::function<Reply(const RecordedRequest&)>;

class FakeHttpServer {
public:
    FakeHttpServer();
    ~FakeHttpServer();
    FakeHttpServer(const FakeHttpServer&) = delete;
    FakeHttpServer& operator=(const FakeHttpServer&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:{port}"
    std::string base_url() const;

    // Every request to method + raw path gets this reply (replacing an earlier route).
    void route(const std::string& method, const std::string& path, Reply reply);
    void route(const std::string& method, const std::string& path, ReplyFn fn);
    // One-shot replies, used in order before the route's own. Unrouted paths answer 404.
    void enqueue(const std::string& method, const std::string& path, Reply reply);

    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requests_to(std::string_view method, std::string_view path) const;
    std::size_t count(std::string_view method, std::string_view path) const;
    void clear_requests();

    // Called with each request as it arrives, before it is answered, on the
    // server's thread (for a log that others read while the server runs).
    void on_request(std::function<void(const RecordedRequest&)> fn);

    // Lets every held reply (and those held later) go.
    void release_held();
    // Waits until `n` requests to method + path have arrived (false after `patience`).
    bool wait_for(std::string_view method, std::string_view path, std::size_t n,
                  std::chrono::milliseconds patience = std::chrono::milliseconds(10'000)) const;

private:
    struct Impl;
    Reply answer(const RecordedRequest& request);

    std::unique_ptr<Impl> impl_;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex m_;
    mutable std::condition_variable cv_;
    std::vector<RecordedRequest> requests_;
    std::function<void(const RecordedRequest&)> on_request_;
    std::map<std::pair<std::string, std::string>, ReplyFn> routes_;
    std::map<std::pair<std::string, std::string>, std::vector<Reply>> queued_;
    bool released_ = false;
};

}  // namespace zentik::testing
