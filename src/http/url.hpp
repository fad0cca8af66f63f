#pragma once
// Addresses: percent-encoding of path segments and query parts, and the
// checks that keep credentials off plain http and partner links to http(s).
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.hpp"

namespace zentik::http {

// Every byte except ASCII letters, digits, '-', '.', '_' and '~' becomes %XX
// (upper-case hex), '/' included, so a value can never change the shape of a path.
std::string encode_path_segment(std::string_view value);
// The same encoding for a query name or value.
std::string encode_query_component(std::string_view value);
// `url` with the pairs appended as "?a=b&c=d" (or after '&' when it already has a query).
std::string with_query(std::string url, const std::vector<std::pair<std::string, std::string>>& query);

// 127.0.0.0/8 (dotted quad), ::1 (with or without brackets) or "localhost", any letter case.
bool is_loopback_host(std::string_view host);

// Whether credentials may travel to this address: https anywhere, plain http
// only to a loopback host. The error names the reason.
Status check_credentials_allowed(std::string_view url);

// Refuses an address whose path has a "." or ".." segment, written plainly or
// percent-encoded: such a segment would collapse and change the path (a value
// such as an issue key or id of ".." would address its parent resource).
Status check_path_segments(std::string_view url);

// An absolute http:// or https:// address with a host.
bool is_http_url(std::string_view url);
// An absolute https:// address with a host.
bool is_https_url(std::string_view url);

// Removes every trailing '/'.
std::string strip_trailing_slashes(std::string_view text);

}  // namespace zentik::http
