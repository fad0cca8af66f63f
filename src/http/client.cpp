#include "http/client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <mutex>

#include "http/url.hpp"

namespace zentik::http {

namespace {

constexpr std::size_t kMaxIdleHandles = 16;
constexpr long kMaxRedirects = 10;

bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

bool has_header(const Headers& headers, std::string_view name) {
    return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return iequals(h.first, name); });
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

struct Transfer {
    Response response;
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    t->response.body.append(data, size * count);
    return size * count;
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
        t->response.headers.emplace_back(std::string(trim(line.substr(0, colon))),
                                         std::string(trim(line.substr(colon + 1))));
    return size * count;
}

struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

long to_ms(std::chrono::milliseconds d) { return static_cast<long>(std::max<std::int64_t>(d.count(), 1)); }

}  // namespace

std::optional<std::string> Response::header(std::string_view name) const {
    for (const auto& [n, v] : headers)
        if (iequals(n, name)) return v;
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
    if (request.carries_credentials || has_header(request.headers, "Authorization"))
        ZK_TRY(check_credentials_allowed(url));

    CURL* h = impl_->take();
    if (!h) return err("could not create a transfer handle");

    Transfer transfer;
    char errbuf[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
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
    // Redirects never downgrade from https; libcurl keeps Authorization to the original host.
    const bool secure = url.size() >= 8 && iequals(std::string_view(url).substr(0, 8), "https://");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");

    if (request.method == "GET") {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else if (request.method == "HEAD") {
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else if (request.method == "POST") {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
    } else {
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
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
    for (const auto& [name, value] : request.headers)
        list = curl_slist_append(list, (name + ": " + value).c_str());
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

    if (rc != CURLE_OK) {
        std::string what = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
        if (status == 0) return err(std::move(what));
        transfer.response.body_error = std::move(what);
    }
    transfer.response.status = static_cast<int>(status);
    return std::move(transfer.response);
}

}  // namespace zentik::http
