/*
 * Runs a real httplib server on a free loopback port and answers from a table that the test fills
 * in. For each request one catch-all handler records it, wakes waiting tests, calls the observer,
 * picks a reply and, if that reply is held, blocks its worker until release. The mutex m_ guards
 * the record, routes, queues and release flag, and one condition variable serves both waiting
 * tests and held replies. Test-supplied functions are called with the mutex free, so they may call
 * back into the server.
 */
#include "support/fake_http_server.hpp"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <stdexcept>

namespace zentik::testing {

namespace {

// Changes ASCII letters only, so the result does not depend on the locale.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Decodes form-style query text, where '+' means a space. A '%' without two hex digits after it is
// kept as it is: "a%20b+c%2" becomes "a b c%2".
std::string percent_decode(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') {
            out += ' ';
        } else if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
                   std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Splits first and decodes afterwards, so an encoded '&' or '=' stays inside its value.
// "a=1&b&&c=x%26y" gives a="1", b="" and c="x&y"; the empty part is dropped.
std::vector<std::pair<std::string, std::string>> split_query(std::string_view q) {
    std::vector<std::pair<std::string, std::string>> out;
    while (!q.empty()) {
        auto amp = q.find('&');
        std::string_view part = q.substr(0, amp);
        auto eq = part.find('=');
        if (!part.empty())
            out.emplace_back(percent_decode(part.substr(0, eq)),
                             eq == std::string_view::npos ? std::string() : percent_decode(part.substr(eq + 1)));
        if (amp == std::string_view::npos) break;
        q.remove_prefix(amp + 1);
    }
    return out;
}

}  // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
    for (const auto& [n, v] : headers)
        if (lower(n) == lower(name)) return v;
    return std::nullopt;
}

std::optional<std::string> RecordedRequest::param(std::string_view name) const {
    for (const auto& [n, v] : params)
        if (n == name) return v;
    return std::nullopt;
}

// A header sent twice appears twice, so exact comparisons also catch duplicates.
std::vector<std::string> RecordedRequest::header_names() const {
    std::vector<std::string> names;
    for (const auto& h : headers) names.push_back(lower(h.first));
    std::sort(names.begin(), names.end());
    return names;
}

Reply Reply::json(std::string body, int status) {
    return Reply{status, std::move(body), "application/json", {}, false};
}
Reply Reply::text(int status, std::string body, std::string content_type) {
    return Reply{status, std::move(body), std::move(content_type), {}, false};
}
// The empty content type is what makes the handler leave out the Content-Type header.
Reply Reply::empty(int status) { return Reply{status, "", "", {}, false}; }
Reply Reply::held(Reply r) {
    r.hold = true;
    return r;
}

// Keeps httplib out of the header, so tests that include it do not have to compile that library.
struct FakeHttpServer::Impl {
    httplib::Server server;
};

FakeHttpServer::FakeHttpServer() : impl_(std::make_unique<Impl>()) {
    auto& svr = impl_->server;
    // Enough workers for concurrent callers and replies that are held back.
    svr.new_task_queue = [] { return new httplib::ThreadPool(32); };
    // Replies go out at once (no Nagle delay between headers and body), and
    // kept-alive connections are let go soon so that stopping is quick.
    svr.set_tcp_nodelay(true);
    svr.set_keep_alive_timeout(1);
    auto handler = [this](const httplib::Request& req, httplib::Response& res) {
        RecordedRequest r;
        r.method = req.method;
        // Splits the raw target because httplib's own path is already decoded. A request to
        // "/a%40b?x=1" is recorded, and later looked up, as "/a%40b".
        const auto q = req.target.find('?');
        r.path = req.target.substr(0, q);
        r.query = q == std::string::npos ? std::string() : req.target.substr(q + 1);
        r.params = split_query(r.query);
        for (const auto& [name, value] : req.headers) {
            // httplib adds these for its own bookkeeping; they were not sent.
            if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT")
                continue;
            r.headers.emplace_back(name, value);
        }
        r.body = req.body;
        std::function<void(const RecordedRequest&)> observe;
        {
            std::lock_guard l(m_);
            requests_.push_back(r);
            // Copied out under the lock and called after it is released, since an observer that
            // calls requests() would otherwise deadlock on m_.
            observe = on_request_;
        }
        cv_.notify_all();
        if (observe) observe(r);
        // The reply is chosen before any holding, so a held request gets what was scripted when it
        // arrived, not when it is released.
        Reply reply = answer(r);
        if (reply.hold) {
            std::unique_lock l(m_);
            cv_.wait(l, [this] { return released_; });
        }
        res.status = reply.status;
        for (const auto& [name, value] : reply.headers) res.set_header(name, value);
        // set_content also writes a Content-Type header, so a reply without one has its body
        // assigned directly.
        if (!reply.content_type.empty())
            res.set_content(reply.body, reply.content_type.c_str());
        else
            res.body = reply.body;
    };
    svr.Get(".*", handler);
    svr.Post(".*", handler);
    svr.Put(".*", handler);
    svr.Patch(".*", handler);
    svr.Delete(".*", handler);
    svr.Options(".*", handler);

    // The system picks the port, so servers in parallel tests do not collide. Binding before the
    // thread starts means port_ is known when the constructor returns.
    port_ = svr.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("fake server: cannot bind to 127.0.0.1");
    thread_ = std::thread([this] { impl_->server.listen_after_bind(); });
    while (!impl_->server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Held replies must be let go first: their workers are blocked on the condition variable, and the
// listening thread cannot finish until its workers do.
FakeHttpServer::~FakeHttpServer() {
    release_held();
    impl_->server.stop();
    if (thread_.joinable()) thread_.join();
}

std::string FakeHttpServer::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void FakeHttpServer::route(const std::string& method, const std::string& path, Reply reply) {
    // A fixed reply becomes a function that returns a new copy for each request, so answer() has
    // one kind of route to handle.
    route(method, path, [reply](const RecordedRequest&) { return reply; });
}

void FakeHttpServer::route(const std::string& method, const std::string& path, ReplyFn fn) {
    std::lock_guard l(m_);
    routes_[{method, path}] = std::move(fn);
}

void FakeHttpServer::enqueue(const std::string& method, const std::string& path, Reply reply) {
    std::lock_guard l(m_);
    queued_[{method, path}].push_back(std::move(reply));
}

// Takes a queued reply if there is one, then the route, then 404. With a 503 queued on a route
// that answers 200, the first request gets 503 and the next 200. A queued reply works without any
// route.
Reply FakeHttpServer::answer(const RecordedRequest& request) {
    ReplyFn fn;
    {
        std::lock_guard l(m_);
        auto key = std::make_pair(request.method, request.path);
        auto q = queued_.find(key);
        if (q != queued_.end() && !q->second.empty()) {
            Reply r = std::move(q->second.front());
            // Taken and removed under one lock, so two requests arriving together cannot get the
            // same one-shot reply.
            q->second.erase(q->second.begin());
            return r;
        }
        auto it = routes_.find(key);
        if (it == routes_.end()) return Reply::text(404, "no route for " + request.method + " " + request.path);
        fn = it->second;
    }
    // Runs without the lock, so a computed route may add routes, queue replies or read the record.
    // It can also run on several workers at once, so it must guard any state of its own.
    return fn(request);
}

std::vector<RecordedRequest> FakeHttpServer::requests() const {
    std::lock_guard l(m_);
    return requests_;
}

void FakeHttpServer::on_request(std::function<void(const RecordedRequest&)> fn) {
    std::lock_guard l(m_);
    on_request_ = std::move(fn);
}

std::vector<RecordedRequest> FakeHttpServer::requests_to(std::string_view method, std::string_view path) const {
    std::lock_guard l(m_);
    std::vector<RecordedRequest> out;
    for (const auto& r : requests_)
        if (r.method == method && r.path == path) out.push_back(r);
    return out;
}

std::size_t FakeHttpServer::count(std::string_view method, std::string_view path) const {
    // Takes no lock here, because requests_to() locks m_ and the mutex is not recursive.
    return requests_to(method, path).size();
}

// Routes and queued replies stay; count() and wait_for() start again from zero.
void FakeHttpServer::clear_requests() {
    std::lock_guard l(m_);
    requests_.clear();
}

void FakeHttpServer::release_held() {
    {
        // Changed under the lock so that a worker between checking the flag and going to sleep
        // cannot miss the wake-up.
        std::lock_guard l(m_);
        released_ = true;
    }
    cv_.notify_all();
}

// Counts what is already recorded as well as new arrivals: with n = 2 and one matching request
// present, it waits for one more. It returns on arrival, which may be before the reply has been
// sent.
bool FakeHttpServer::wait_for(std::string_view method, std::string_view path, std::size_t n,
                              std::chrono::milliseconds patience) const {
    std::unique_lock l(m_);
    return cv_.wait_for(l, patience, [&] {
        return static_cast<std::size_t>(std::count_if(requests_.begin(), requests_.end(), [&](const auto& r) {
                   return r.method == method && r.path == path;
               })) >= n;
    });
}

}  // namespace zentik::testing
