/*
 * Turns a request URI into a table key, and the first usable entry into a response. request_path
 * reduces the URI to a relative path, and answer_asset_request tries keys built from it until one
 * is found and decompresses. The content type is then chosen from that path and the bytes served.
 */
#include "app/asset_request.hpp"

#include <array>
#include <optional>

#include "app/app_context.hpp"
#include "app/content_type.hpp"
#include "app/text_decode.hpp"

namespace zentik::app {

std::string request_path(std::string_view uri) {
    auto cut = uri.find_first_of("?#");
    if (cut != std::string_view::npos) uri = uri.substr(0, cut);
    std::string_view rest;
    if (uri.substr(0, kAppOrigin.size()) == kAppOrigin) rest = uri.substr(kAppOrigin.size());
    if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
    std::string path = to_valid_utf8(percent_decode(rest));
    if (path.empty()) return "index.html";
    if (path.front() == '/') path.erase(0, 1);
    return path;
}

AssetResponse answer_asset_request(std::string_view uri, const AssetLookup& lookup) {
    const std::string path = request_path(uri);
    const std::string key = path.starts_with('/') ? path : "/" + path;
    const std::array<std::string, 4> candidates = {key, "/" + path + ".html", "/" + path + "/index.html",
                                                   "/index.html"};
    AssetResponse out;
    out.allow_origin = std::string(kAppOrigin);
    for (const auto& candidate : candidates) {
        const Asset* asset = lookup(candidate);
        if (!asset) continue;
        auto bytes = decompress(*asset);
        if (!bytes.ok()) continue;
        out.status = 200;
        out.body = std::move(bytes).value();
        // Typed by the requested path, even when a fallback entry was served.
        out.content_type = content_type_for(path, out.body);
        return out;
    }
    // Reached only when even "/index.html" is missing or does not decompress.
    out.status = 500;
    out.content_type = "text/plain";
    out.body = "asset not found: " + path;
    return out;
}

}  // namespace zentik::app
