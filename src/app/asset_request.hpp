#pragma once
// How a webview's request on the app's own scheme is answered from the asset
// table: the path is taken from the URI, looked up with a few fallbacks (the
// page itself last), decompressed, and typed.
#include <functional>
#include <string>
#include <string_view>

#include "app/assets.hpp"

namespace zentik::app {

using AssetLookup = std::function<const Asset*(std::string_view key)>;

struct AssetResponse {
    int status = 200;
    std::string content_type;
    std::string body;
    // Every answer carries Access-Control-Allow-Origin with this value.
    std::string allow_origin;
};

// The path a request URI names: query and fragment cut off, the origin
// stripped, one trailing "/" removed, percent-decoded (invalid UTF-8 becomes
// U+FFFD), "index.html" when empty, one leading "/" removed.
std::string request_path(std::string_view uri);

// Looks up "/p", "/p.html", "/p/index.html" and "/index.html" in that order;
// an entry that does not decompress counts as missing. 200 with the body, or
// 500 "asset not found: {path}".
AssetResponse answer_asset_request(std::string_view uri, const AssetLookup& lookup);

}  // namespace zentik::app
