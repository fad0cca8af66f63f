/*
 * Decides by scheme and host whether an update address may be fetched. An https address passes at
 * once, an http one passes only if its host is loopback, and the rest get an error worded for what
 * was wrong.
 */
#include "update/url_policy.hpp"

#include "common/text.hpp"

#include <curl/curl.h>

#include <memory>
#include <string>

#include "http/url.hpp"

namespace zentik::update {

namespace {

// The host of an absolute address with an explicit scheme, or empty.
std::string host_of(std::string_view url) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> h(curl_url(), &curl_url_cleanup);
    if (!h) return {};
    const std::string text(url);
    // With no flags set, libcurl does not guess a missing scheme, so text without one ends as an
    // empty host.
    if (curl_url_set(h.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return {};
    char* part = nullptr;
    std::string host;
    if (curl_url_get(h.get(), CURLUPART_HOST, &part, 0) == CURLUE_OK && part) host = part;
    curl_free(part);
    return host;
}

}  // namespace

Status check_update_address(std::string_view url) {
    if (http::is_https_url(url)) return ok_status();
    if (http::is_http_url(url)) {
        const std::string host = host_of(url);
        if (http::is_loopback_host(host)) return ok_status();
        return err("refusing to fetch an update over plain http from " + host + ": the address must be https://");
    }
    const std::string scheme = text::ascii_lower(url.substr(0, url.find(':')));
    if (url.find("://") == std::string_view::npos || scheme.empty())
        return err("refusing to fetch an update from `" + std::string(url) + "`: not an https:// address");
    return err("refusing to fetch an update from a " + scheme + ":// address: the address must be https://");
}

}  // namespace zentik::update
