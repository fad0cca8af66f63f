/*
 * Turns version text into a Version, writes it back as text and ranks two of them. parse_version
 * cuts the text into build, pre-release and core with the semver_detail helpers and returns an
 * error at the first malformed piece. compare_versions relies on the form that parsing enforces,
 * so a Version filled in by hand must keep to the same rules to be ordered correctly.
 */
#pragma once
// Semantic versions (major.minor.patch[-pre-release][+build]) and their order:
// the application's own version and those of published releases.
#include <charconv>
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace zentik {

struct Version {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> pre_release;  // dot-separated identifiers, empty for a release
    std::string build;                     // ignored by the order

    std::string to_string() const;
};

namespace semver_detail {

inline bool is_digits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

inline bool is_identifier(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-')) return false;
    return true;
}

// Rejects "" and "01" but accepts "0"; a number too large for 64 bits makes from_chars report an
// error, so it fails instead of wrapping.
inline bool read_number(std::string_view s, std::uint64_t& out) {
    if (!is_digits(s) || (s.size() > 1 && s.front() == '0')) return false;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && end == s.data() + s.size();
}

// An empty input or a doubled, leading or trailing dot yields an empty part, which the callers'
// checks then refuse. The parts are views into the caller's text.
inline std::vector<std::string_view> split_dots(std::string_view s) {
    std::vector<std::string_view> parts;
    while (true) {
        auto dot = s.find('.');
        parts.push_back(s.substr(0, dot));
        if (dot == std::string_view::npos) return parts;
        s.remove_prefix(dot + 1);
    }
}

inline std::strong_ordering compare_identifiers(const std::string& a, const std::string& b) {
    const bool na = is_digits(a), nb = is_digits(b);
    // Digits are compared as text, so identifiers too long for an integer still order correctly:
    // "9" is below "10" by length, "10" below "11" by characters.
    if (na && nb) {
        // Numeric identifiers have no leading zeros, so length orders them first.
        if (a.size() != b.size()) return a.size() <=> b.size();
        return a.compare(b) <=> 0;
    }
    // A numeric identifier ranks below an alphanumeric one, so "1" comes before "alpha".
    if (na != nb) return na ? std::strong_ordering::less : std::strong_ordering::greater;
    return a.compare(b) <=> 0;
}

}  // namespace semver_detail

inline std::string Version::to_string() const {
    std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    for (std::size_t i = 0; i < pre_release.size(); ++i) out += (i == 0 ? "-" : ".") + pre_release[i];
    if (!build.empty()) out += "+" + build;
    return out;
}

// Strict parse: numbers without leading zeros, identifiers of [0-9A-Za-z-].
// Error: "invalid semantic version `{text}`".
inline Result<Version> parse_version(std::string_view text) {
    auto fail = [&] { return err("invalid semantic version `" + std::string(text) + "`"); };
    std::string_view rest = text;
    Version v;
    // The build goes first because it may itself contain '-': "1.2.3+a-b" has build "a-b" and no
    // pre-release.
    if (auto plus = rest.find('+'); plus != std::string_view::npos) {
        std::string_view build = rest.substr(plus + 1);
        for (auto part : semver_detail::split_dots(build))
            if (!semver_detail::is_identifier(part)) return fail();
        v.build = std::string(build);
        rest = rest.substr(0, plus);
    }
    // Only the first '-' separates, so "1.2.3-rc-1.2" gives the identifiers "rc-1" and "2".
    if (auto dash = rest.find('-'); dash != std::string_view::npos) {
        for (auto part : semver_detail::split_dots(rest.substr(dash + 1))) {
            // compare_identifiers needs this check for its length rule; build parts are not
            // ordered and may be "001".
            const bool leading_zero = semver_detail::is_digits(part) && part.size() > 1 && part.front() == '0';
            if (!semver_detail::is_identifier(part) || leading_zero) return fail();
            v.pre_release.emplace_back(part);
        }
        rest = rest.substr(0, dash);
    }
    auto core = semver_detail::split_dots(rest);
    using semver_detail::read_number;
    if (core.size() != 3 || !read_number(core[0], v.major) || !read_number(core[1], v.minor) ||
        !read_number(core[2], v.patch))
        return fail();
    return v;
}

// Semantic-version precedence: a pre-release sorts before its release,
// build metadata plays no part.
inline std::strong_ordering compare_versions(const Version& a, const Version& b) {
    if (auto c = a.major <=> b.major; c != 0) return c;
    if (auto c = a.minor <=> b.minor; c != 0) return c;
    if (auto c = a.patch <=> b.patch; c != 0) return c;
    // With true above false, the side without identifiers is the greater; two releases come out
    // equal.
    if (a.pre_release.empty() || b.pre_release.empty()) return a.pre_release.empty() <=> b.pre_release.empty();
    for (std::size_t i = 0; i < a.pre_release.size() && i < b.pre_release.size(); ++i)
        if (auto c = semver_detail::compare_identifiers(a.pre_release[i], b.pre_release[i]); c != 0) return c;
    // When the shared identifiers tie, the longer list wins: "alpha" is below "alpha.1".
    return a.pre_release.size() <=> b.pre_release.size();
}

}  // namespace zentik
