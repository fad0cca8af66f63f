/*
 * Builds the manifest's address for a platform, fetches it with one request and hands the status
 * and body on to be read as a release. The address is checked before the request is sent. Failures
 * to send or to read the body share one prefix, while an unwelcome status is left to
 * read_feed_answer.
 */
#include "update/feed.hpp"

#include "http/url.hpp"
#include "update/url_policy.hpp"

namespace zentik::update {

namespace {

// The search resumes after the inserted text, so a replacement that contains `what` is not
// replaced again. `what` must not be empty, or the loop would not end.
void replace_all(std::string& text, std::string_view what, std::string_view with) {
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

}  // namespace

std::string feed_url(std::string_view endpoint, const Platform& platform) {
    // For "linux" and "x86_64" the path becomes /zentik/releases/linux/x86_64/latest.json.
    std::string path(kFeedPath);
    replace_all(path, "{{target}}", http::encode_path_segment(platform.target));
    replace_all(path, "{{arch}}", http::encode_path_segment(platform.arch));
    return http::strip_trailing_slashes(endpoint) + path;
}

Result<std::optional<Release>> check_feed(const http::Client& client, std::string_view endpoint,
                                          const Platform& platform, std::string_view current_version) {
    http::Request request;
    request.url = feed_url(endpoint, platform);
    ZK_TRY(check_update_address(request.url));
    request.headers = {{"Accept", "application/json"}};
    auto response = client.send(request);
    if (!response.ok()) return prefixed("the update feed could not be reached: ", std::move(response).take_error());
    auto body = response->text();
    if (!body.ok()) return prefixed("the update feed could not be reached: ", std::move(body).take_error());
    return read_feed_answer(response->status, *body, platform, current_version);
}

}  // namespace zentik::update
