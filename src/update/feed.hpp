#pragma once
// The update check: one GET of the release manifest under the update feed
// endpoint.
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "http/client.hpp"
#include "update/manifest.hpp"

namespace zentik::update {

inline constexpr std::string_view kFeedPath = "/zentik/releases/{{target}}/{{arch}}/latest.json";

// The endpoint (trailing slashes dropped) followed by kFeedPath with the
// platform's target and architecture in place.
std::string feed_url(std::string_view endpoint, const Platform& platform);

// Fetches the manifest and reads it (see read_feed_answer). The endpoint must
// be https (plain http only to a loopback address). Transport failures read
// "the update feed could not be reached: {why}".
Result<std::optional<Release>> check_feed(const http::Client& client, std::string_view endpoint,
                                          const Platform& platform, std::string_view current_version);

}  // namespace zentik::update
