#pragma once
// Standard reason phrases of HTTP status codes (the IANA registry, with the
// long-established names for 413, 418 and 422).
#include <optional>
#include <string>
#include <string_view>

namespace zentik::http {

std::optional<std::string_view> reason_phrase(int status);

// "404 Not Found"; "599 <unknown status code>" for a code without a phrase.
std::string status_text(int status);

// Partners' redirects are never followed. For a redirect status (3xx other
// than 304): "{who} answered with a redirect (HTTP {status}), which is not
// followed"; none for any other status.
std::optional<std::string> redirect_refusal(std::string_view who, int status);

}  // namespace zentik::http
