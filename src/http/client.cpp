#include "http/client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <mutex>

#include "common/text.hpp"
#include "http/fault_hook.hpp"
#include "http/url.hpp"

namespace zentik::http {

namespace {

constexpr std::size_t kMaxIdleHandles = 16;
constexpr long kMaxRedirects = 10;

bool has_header(const Headers& headers, std::string_view name) {
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto& h) { return text::iequals_ascii(h.first, name); });
}

struct Transfer {
    Response response;
    std::size_t max_body = kDefaultMaxBodyBytes;
    bool too_large = false;
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    if (n > t->max_body - std::min(t->max_body, t->response.body.size())) {
        // Returning short ends the transfer; what was read is dropped.
        t->too_large = true;
        t->response.body.clear();
        t->response.body.shrink_to_fit();
        return 0;
    }
    t->response.body.append(data, n);
    return n;
}

std::string size_text(std::size_t bytes) {
    if (bytes >= (std::size_t{1} << 20) && bytes % (std::size_t{1} << 20) == 0)
        return std::to_string(bytes >> 20) + " MiB";
    return std::to_string(bytes) + " bytes";
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::string_view line(data, size * count);
    if (line.rfind("HTTP/", 0) == 0) {
        // A new response begins (after a redirect or an interim answer): keep only the last one's headers.
        t->response.headers.clear();
        return size * count;
    }
    auto colon = line.find(':');
    if (colon != std::string_view::npos)
        t->response.headers.emplace_back(std::string(text::trim_ascii(line.substr(0, colon))),
                                         std::string(text::trim_ascii(line.substr(colon + 1))));
    return size * count;
}

struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

long to_ms(std::chrono::milliseconds d) { return static_cast<long>(std::max<std::int64_t>(d.count(), 1)); }

std::function<void(const std::string&, const std::string&)>& after_request_hook() {
    static std::function<void(const std::string&, const std::string&)> hook;
    return hook;
}

}  // namespace

void set_after_request(std::function<void(const std::string& method, const std::string& url)> hook) {
    after_request_hook() = std::move(hook);
}

std::optional<std::string> Response::header(std::string_view name) const {
    for (const auto& [n, v] : headers)
        if (text::iequals_ascii(n, name)) return v;
    return std::nullopt;
}

Result<std::string> Response::text() const {
    if (body_error) return err(*body_error);
    return body;
}

struct Client::Impl {
    ClientOptions options;
    mutable std::mutex m;
    mutable std::vector<CURL*> idle;

    ~Impl() {
        for (CURL* h : idle) curl_easy_cleanup(h);
    }

    // A handle with its connection cache; reused handles keep their open connections.
    CURL* take() const {
        {
            std::lock_guard l(m);
            if (!idle.empty()) {
                CURL* h = idle.back();
                idle.pop_back();
                return h;
            }
        }
        return curl_easy_init();
    }

    void give_back(CURL* h) const {
        curl_easy_reset(h);  // drops pointers into the finished transfer, keeps the connections
        std::lock_guard l(m);
        if (idle.size() < kMaxIdleHandles) {
            idle.push_back(h);
            return;
        }
        curl_easy_cleanup(h);
    }
};

Client::Client(ClientOptions options) : impl_(std::make_unique<Impl>()) {
    static std::once_flag curl_ready;
    std::call_once(curl_ready, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    impl_->options = std::move(options);
}

Client::~Client() = default;

const ClientOptions& Client::options() const { return impl_->options; }

Result<Response> Client::send(const Request& request) const {
    const auto& opt = impl_->options;
    const std::string url = with_query(request.url, request.query);
    ZK_TRY(check_path_segments(url));
    const bool credentials = request.carries_credentials || has_header(request.headers, "Authorization");
    if (credentials) ZK_TRY(check_credentials_allowed(url));
    if (request.follow_redirects && credentials)
        return err("refusing to follow redirects with credentials: a redirect could hand them to another host");

    CURL* h = impl_->take();
    if (!h) return err("could not create a transfer handle");

    Transfer transfer;
    transfer.max_body = std::min(opt.max_body_bytes, request.max_body_bytes.value_or(opt.max_body_bytes));
    char errbuf[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    // The path goes out exactly as built: no dot-segment squashing by libcurl.
    curl_easy_setopt(h, CURLOPT_PATH_AS_IS, 1L);
    // An announced length over the limit ends the transfer before the body is read.
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(transfer.max_body));
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, to_ms(opt.connect_timeout));
    if (request.download) {
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, 0L);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME,
                         static_cast<long>(std::max<std::int64_t>(
                             std::chrono::duration_cast<std::chrono::seconds>(opt.stall_timeout).count(), 1)));
    } else {
        auto total = opt.total_timeout;
        if (request.timeout) total = std::min(total, *request.timeout);
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, to_ms(total));
    }
    // A partner's redirect is its answer: following it would re-send a
    // worklog or a token to whatever host the Location names. Only a request
    // without credentials may follow, and only to https.
    if (request.follow_redirects) {
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects);
        curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    } else {
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    }

    if (request.method == "GET") {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else if (request.method == "HEAD") {
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else if (request.method == "POST") {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
    } else {
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    // A request that may change something at the partner goes out exactly
    // once. libcurl sends a request again on a fresh connection when a reused
    // one closes before the first byte of the answer; the partner may have
    // acted on the first copy, so a worklog would be added twice. Such a
    // request gets a new connection that nothing reuses, where libcurl never
    // sends again, and a lost answer is an error the caller sees. Reads keep
    // sharing the kept connections.
    if (request.method != "GET" && request.method != "HEAD") {
        curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
        curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
    }
    const bool sends_body = request.body.has_value() || request.method == "POST";
    static const std::string kEmpty;
    const std::string& body = request.body ? *request.body : kEmpty;
    if (sends_body) {
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.c_str());
    }

    // Exactly the caller's headers: libcurl's own defaults are switched off.
    curl_slist* list = nullptr;
    for (const auto& [name, value] : request.headers) list = curl_slist_append(list, (name + ": " + value).c_str());
    list = curl_slist_append(list, "Expect:");
    if (!has_header(request.headers, "Accept")) list = curl_slist_append(list, "Accept:");
    if (sends_body && !has_header(request.headers, "Content-Type")) list = curl_slist_append(list, "Content-Type:");
    std::unique_ptr<curl_slist, SlistDeleter> headers(list);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());

    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);

    const CURLcode rc = curl_easy_perform(h);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    impl_->give_back(h);
    if (after_request_hook()) after_request_hook()(request.method, url);

    if (transfer.too_large || rc == CURLE_FILESIZE_EXCEEDED)
        return err("the answer is larger than " + size_text(transfer.max_body) + " and was not read");
    if (rc != CURLE_OK) {
        std::string what = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
        // No answer at all (name lookup, connection, TLS, time-out): the network's fault, not the partner's word.
        if (status == 0) return err(ErrorCode::network, std::move(what));
        transfer.response.body_error = std::move(what);
    }
    transfer.response.status = static_cast<int>(status);
    return std::move(transfer.response);
}

}  // namespace zentik::http
