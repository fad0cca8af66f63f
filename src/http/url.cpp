/*
 * Builds addresses and vets them as text before a request goes out. The scheme and credential
 * checks pass through split_url, which lets libcurl's own parser find scheme and host, while
 * check_path_segments reads the raw text, because libcurl's parser by default folds "." and ".."
 * away and the check would then have nothing to find. Nothing here keeps state, so the functions
 * can be called in any order.
 */
#include "http/url.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <memory>
#include <optional>

#include "common/percent.hpp"
#include "common/text.hpp"

namespace zentik::http {

namespace {

// A field stays empty when libcurl gives no such part, so a caller that needs a host has to test
// for it, as is_http_url does.
struct UrlParts {
    std::string scheme;  // lower case
    std::string host;    // as libcurl gives it (IPv6 in brackets)
};

// Scheme and host of an absolute address, or the parser's description of why not.
Result<UrlParts> split_url(std::string_view url) {
    // The deleter frees the handle on every return path below.
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> h(curl_url(), &curl_url_cleanup);
    if (!h) return err("out of memory");
    // A string_view need not end in a NUL, and libcurl takes a C string.
    const std::string text(url);
    if (CURLUcode rc = curl_url_set(h.get(), CURLUPART_URL, text.c_str(), 0); rc != CURLUE_OK)
        return err(std::string("invalid address: ") + curl_url_strerror(rc));
    UrlParts parts;
    char* part = nullptr;
    // libcurl allocates each part for the caller: it is copied into `parts` and then released with
    // curl_free.
    if (curl_url_get(h.get(), CURLUPART_SCHEME, &part, 0) == CURLUE_OK && part) {
        parts.scheme = text::ascii_lower(std::string_view(part));
        curl_free(part);
    }
    part = nullptr;
    if (curl_url_get(h.get(), CURLUPART_HOST, &part, 0) == CURLUE_OK && part) {
        parts.host = part;
        curl_free(part);
    }
    return parts;
}

}  // namespace

std::string encode_path_segment(std::string_view value) { return percent::encode(value); }
std::string encode_query_component(std::string_view value) { return percent::encode(value); }

std::string with_query(std::string url, const std::vector<std::pair<std::string, std::string>>& query) {
    if (query.empty()) return url;
    // A fragment never goes to the server; keep the query in front of it.
    std::string fragment;
    if (auto hash = url.find('#'); hash != std::string::npos) {
        fragment = url.substr(hash);
        url.erase(hash);
    }
    // Looked up after the fragment is cut off, so a '?' inside the fragment does not count as an
    // existing query.
    char sep = url.find('?') == std::string::npos ? '?' : '&';
    for (const auto& [name, value] : query) {
        url += sep;
        url += percent::encode(name);
        url += '=';
        url += percent::encode(value);
        sep = '&';
    }
    return url + fragment;
}

// Judges the text alone, with no name lookup: a host name other than "localhost" is false even if
// it resolves to 127.0.0.1.
bool is_loopback_host(std::string_view host) {
    std::string h = text::ascii_lower(host);
    if (h == "localhost") return true;
    if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
    in6_addr v6{};
    if (inet_pton(AF_INET6, h.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
    in_addr v4{};
    if (inet_pton(AF_INET, h.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    return false;
}

Status check_credentials_allowed(std::string_view url) {
    // An address that cannot be parsed returns its error here, so credentials are refused for it
    // too.
    ZK_TRY_ASSIGN(auto parts, split_url(url));
    if (parts.scheme == "https") return ok_status();
    if (parts.scheme == "http") {
        if (is_loopback_host(parts.host)) return ok_status();
        return err("refusing to send credentials over plain http to " + parts.host +
                   ": use an https:// address (http:// is allowed only for this computer's own loopback address)");
    }
    return err("refusing to send credentials to a " + parts.scheme + ":// address: use an https:// address");
}

Status check_path_segments(std::string_view url) {
    // The path runs from the first '/' after the authority to the query or fragment.
    std::size_t start = 0;
    if (auto scheme_end = url.find("://"); scheme_end != std::string_view::npos) {
        // Skips the three characters of "://" so that its own slashes are not taken for the start
        // of the path.
        start = url.find('/', scheme_end + 3);
        if (start == std::string_view::npos) return ok_status();
    }
    std::string_view path = url.substr(start);
    if (auto end = path.find_first_of("?#"); end != std::string_view::npos) path = path.substr(0, end);
    while (!path.empty()) {
        if (path.front() == '/') {
            path.remove_prefix(1);
            continue;
        }
        const auto slash = path.find('/');
        const std::string_view raw = path.substr(0, slash);
        // Decoded after the split and compared whole: "%2e%2E" becomes ".." and is refused, while
        // "a..b" passes.
        const std::string segment = percent::decode(raw);
        if (segment == "." || segment == "..")
            return err("refused before sending: \"" + segment +
                       "\" is not a valid name or id in an address (\".\" and \"..\" would change the path)");
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash);
    }
    return ok_status();
}

bool is_http_url(std::string_view url) {
    // libcurl guesses a scheme for bare host names; only an explicit one counts.
    const std::string lower = text::ascii_lower(url.substr(0, 8));
    // rfind with position 0 tests the prefix only.
    if (lower.rfind("http://", 0) != 0 && lower.rfind("https://", 0) != 0) return false;
    auto parts = split_url(url);
    return parts.ok() && (parts->scheme == "http" || parts->scheme == "https") && !parts->host.empty();
}

bool is_https_url(std::string_view url) {
    return is_http_url(url) && text::ascii_lower(url.substr(0, 8)) == "https://";
}

// Text made only of slashes comes back empty, so callers that need a value must test for that.
std::string strip_trailing_slashes(std::string_view text) {
    while (!text.empty() && text.back() == '/') text.remove_suffix(1);
    return std::string(text);
}

}  // namespace zentik::http
