#pragma once
// The release feed's answer: which platform entry applies to this build, the
// release manifest's fields, and whether the release is newer than this one.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace zentik::update {

// What this copy of the application is, as the feed names it.
struct Platform {
    std::string target = "linux";
    std::string arch;  // the processor architecture of this build ("x86_64")
    // How this copy was installed ("deb", "rpm", "appimage"), when it knows.
    std::optional<std::string> package_kind;
};

// The architecture this executable was built for, in the feed's spelling.
std::string_view build_arch();
// Platform{"linux", build_arch(), no kind}.
Platform this_platform();

// The manifest keys tried in order: "{target}-{arch}-{kind}" when the kind is
// known, then "{target}-{arch}".
std::vector<std::string> platform_keys(const Platform& platform);

struct Release {
    std::string version;  // as published, without its leading "v" characters
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;  // RFC 3339, as published
    std::string url;                      // where the package is downloaded from
    std::string signature;                // the package's minisign signature, as published
};

// Reads a manifest: "version" (or "name"), "notes", "pub_date", and either a
// "platforms" object whose first matching key gives "url" and "signature", or
// those two at the top level. Errors:
//   "the `url` field was not set on the updater response"
//   "the `signature` field was not set on the updater response"
//   "None of the fallback platforms `[\"linux-x86_64\"]` were found in the response `platforms` object"
Result<Release> parse_manifest(std::string_view body, const Platform& platform);

// One answer of the feed: 204 is no update; another 2xx carries a manifest,
// which is an update only when its version is above `current_version`; any
// other status fails the check.
Result<std::optional<Release>> read_feed_answer(int status, std::string_view body, const Platform& platform,
                                                std::string_view current_version);

}  // namespace zentik::update
