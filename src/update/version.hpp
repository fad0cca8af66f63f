#pragma once
// Semantic versions (major.minor.patch[-pre-release][+build]) and their order,
// used to decide whether a published release is newer than the running one.
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace zentik::update {

// The version of this build, which every release is compared against.
inline constexpr std::string_view kCurrentVersion = "0.6.1";

struct Version {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> pre_release;  // dot-separated identifiers, empty for a release
    std::string build;                     // ignored by the order

    std::string to_string() const;
};

// Strict parse: numbers without leading zeros, identifiers of [0-9A-Za-z-].
// Error: "invalid semantic version `{text}`".
Result<Version> parse_version(std::string_view text);

// Semantic-version precedence: a pre-release sorts before its release,
// build metadata plays no part.
std::strong_ordering compare_versions(const Version& a, const Version& b);

}  // namespace zentik::update
