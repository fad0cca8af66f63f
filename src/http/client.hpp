#pragma once
// The application's one HTTP client, over libcurl: TLS verified against the
// system's certificates, bounded connect and overall times, connections kept
// and reused across reads, every other request sent once on a connection of
// its own, and no credentials over plain http except to this machine.
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.hpp"

namespace zentik::http {

using Headers = std::vector<std::pair<std::string, std::string>>;

// The largest answer a partner may send (64 MiB).
inline constexpr std::size_t kDefaultMaxBodyBytes = std::size_t{64} << 20;

struct Request {
    std::string method = "GET";
    // Absolute http(s) address; `query` pairs are appended to it, each part percent-encoded.
    std::string url;
    std::vector<std::pair<std::string, std::string>> query;
    // Sent as given; nothing is added but what HTTP itself needs (Host, Content-Length).
    Headers headers;
    std::optional<std::string> body;
    // Set when the body carries a secret (a refresh token); an Authorization
    // header marks a request as carrying credentials by itself.
    bool carries_credentials = false;
    // A tighter overall limit for this request; the smaller of this and the client's applies.
    std::optional<std::chrono::milliseconds> timeout;
    // Long downloads: no overall limit, but receiving nothing for the client's
    // stall limit ends the transfer.
    bool download = false;
    // Partners' redirects are answers like any other (the 3xx comes back to the
    // caller). Only a request without credentials may ask to follow them, and
    // then only to https.
    bool follow_redirects = false;
    // A tighter limit on the answer's body than the client's.
    std::optional<std::size_t> max_body_bytes;
};

struct Response {
    int status = 0;
    // Headers of the response (the last one after an interim 1xx), names as received.
    Headers headers;
    std::string body;
    // Set when the status arrived but the body could not be received whole.
    std::optional<std::string> body_error;

    // The first header of that name, compared ignoring ASCII case.
    std::optional<std::string> header(std::string_view name) const;
    // The body, or why it could not be read.
    Result<std::string> text() const;
};

struct ClientOptions {
    std::chrono::milliseconds connect_timeout{15'000};
    std::chrono::milliseconds total_timeout{60'000};
    std::chrono::milliseconds stall_timeout{60'000};
    // An answer whose body would exceed this ends the request with an error.
    std::size_t max_body_bytes = kDefaultMaxBodyBytes;
};

class Client {
public:
    explicit Client(ClientOptions options = {});
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Sends one request and receives the whole answer. Any status is an
    // answer (a redirect too, unless the request follows them); the error is a
    // transport failure (libcurl's description), an answer over the size
    // limit, or the reason the request was refused before anything was sent
    // (credentials over plain http, a "." or ".." path segment). A request
    // other than GET or HEAD reaches the partner at most once: when its answer
    // is lost, the error (code `network`) is all the caller learns. Safe to
    // call from many threads at once.
    Result<Response> send(const Request& request) const;

    const ClientOptions& options() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace zentik::http
