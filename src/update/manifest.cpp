/*
 * Reads the feed's answer into a Release and decides whether it counts as an update. The status is
 * judged first, then the manifest is parsed and its fields validated, and last its version is
 * compared with the current one. The platform's keys select the entry that gives the package's
 * address and signature. The first problem found ends the reading with an error that names the
 * field where it can.
 */
#include "update/manifest.hpp"

#include "datetime/datetime.hpp"
#include "json/value.hpp"
#include "update/version.hpp"

namespace zentik::update {

namespace {

std::string not_set(std::string_view field) {
    return "the `" + std::string(field) + "` field was not set on the updater response";
}

// An optional text member: absent or null is no value, anything but a string fails.
Result<std::optional<std::string>> optional_text(const json::Value& object, std::string_view field) {
    const json::Value* v = object.find(field);
    if (!v || v->is_null()) return std::optional<std::string>();
    auto text = json::read_string(*v);
    if (!text.ok())
        return prefixed("the `" + std::string(field) + "` field of the updater response: ",
                        std::move(text).take_error());
    return std::optional<std::string>(std::move(text).value());
}

// An absent member and a null one give the same "not set" error.
Result<std::string> required_text(const json::Value& object, std::string_view field) {
    ZK_TRY_ASSIGN(auto text, optional_text(object, field));
    if (!text) return err(not_set(field));
    return std::move(*text);
}

// Rust-style list of the keys: ["a", "b"].
std::string key_list(const std::vector<std::string>& keys) {
    std::string out = "[";
    for (std::size_t i = 0; i < keys.size(); ++i) out += (i ? ", \"" : "\"") + keys[i] + "\"";
    return out + "]";
}

// Fills only the address and signature of `release`. Without a `platforms` member, or with a null
// one, both are read from the top level of the manifest.
Status read_package(const json::Value& manifest, const Platform& platform, Release& release) {
    const json::Value* platforms = manifest.find("platforms");
    const json::Value* entry = &manifest;
    if (platforms && !platforms->is_null()) {
        if (!platforms->is_object())
            return err("the `platforms` field of the updater response: " +
                       json::type_error(*platforms, "a map", json::Where::NoPosition));
        const auto keys = platform_keys(platform);
        entry = nullptr;
        // The first key present decides. If its entry lacks a url or signature, the reading fails
        // instead of going on to the next key.
        for (const auto& key : keys) {
            if (const json::Value* found = platforms->find(key)) {
                entry = found;
                break;
            }
        }
        if (!entry)
            return err("None of the fallback platforms `" + key_list(keys) +
                       "` were found in the response `platforms` object");
        if (!entry->is_object())
            return err("the `platforms` entry of the updater response: " +
                       json::type_error(*entry, "a map", json::Where::NoPosition));
    }
    ZK_TRY_ASSIGN(release.url, required_text(*entry, "url"));
    ZK_TRY_ASSIGN(release.signature, required_text(*entry, "signature"));
    return ok_status();
}

}  // namespace

// Chosen by the preprocessor, so it names the architecture compiled for, not the machine it runs
// on: a 32-bit x86 build says "i686" on a 64-bit system too.
std::string_view build_arch() {
#if defined(__x86_64__)
    return "x86_64";
#elif defined(__aarch64__)
    return "aarch64";
#elif defined(__i386__)
    return "i686";
#elif defined(__arm__)
    return "armv7";
#elif defined(__riscv) && __riscv_xlen == 64
    return "riscv64";
#else
#error "unknown processor architecture for the update feed"
#endif
}

// With no package kind, platform_keys gives a single key, such as "linux-x86_64".
Platform this_platform() { return Platform{"linux", std::string(build_arch()), std::nullopt}; }

std::vector<std::string> platform_keys(const Platform& platform) {
    const std::string base = platform.target + "-" + platform.arch;
    std::vector<std::string> keys;
    // The more specific key goes first so that it wins: kind "deb" gives "linux-x86_64-deb", then
    // "linux-x86_64". An empty kind is skipped, as it would leave a key ending in a dash.
    if (platform.package_kind && !platform.package_kind->empty()) keys.push_back(base + "-" + *platform.package_kind);
    keys.push_back(base);
    return keys;
}

Result<Release> parse_manifest(std::string_view body, const Platform& platform) {
    auto parsed = json::parse(body);
    if (!parsed.ok()) return prefixed("the updater response is not valid JSON: ", std::move(parsed).take_error());
    const json::Value& manifest = *parsed;
    if (!manifest.is_object()) return err("the updater response is not a JSON object");

    Release release;
    ZK_TRY_ASSIGN(auto version, optional_text(manifest, "version"));
    // `name` is consulted only when `version` is absent or null; a `version` that is not a string
    // has already failed above.
    if (!version) {
        ZK_TRY_ASSIGN(version, optional_text(manifest, "name"));
    }
    if (!version) return err(not_set("version"));
    // A view into `version`, which must stay unchanged while `v` is in use. The loop drops each
    // leading "v", so "vv1.2.3" becomes "1.2.3".
    std::string_view v = *version;
    while (!v.empty() && v.front() == 'v') v.remove_prefix(1);
    if (auto checked = parse_version(v); !checked.ok())
        return prefixed("the `version` field of the updater response: ", std::move(checked).take_error());
    release.version = std::string(v);

    ZK_TRY_ASSIGN(release.notes, optional_text(manifest, "notes"));
    ZK_TRY_ASSIGN(release.pub_date, optional_text(manifest, "pub_date"));
    // Parsed only to validate it; the release keeps the text as published.
    if (release.pub_date && !datetime::parse_rfc3339(*release.pub_date).ok())
        return err("the `pub_date` field of the updater response is not an RFC 3339 timestamp: " + *release.pub_date);
    ZK_TRY(read_package(manifest, platform, release));
    return release;
}

// Three outcomes: an error, an empty optional for no update, or the release to offer.
Result<std::optional<Release>> read_feed_answer(int status, std::string_view body, const Platform& platform,
                                                std::string_view current_version) {
    // Tested before the range check, since 204 lies within 2xx but has no manifest to parse.
    if (status == 204) return std::optional<Release>();
    if (status < 200 || status > 299) return err("the update feed answered with status " + std::to_string(status));
    // The whole manifest is validated before the versions are compared, so a malformed one fails
    // the check even when its release is not newer.
    ZK_TRY_ASSIGN(auto release, parse_manifest(body, platform));
    ZK_TRY_ASSIGN(auto current, parse_version(current_version));
    ZK_TRY_ASSIGN(auto offered, parse_version(release.version));
    // Equal and older versions are no update: with 1.2.0 current, an offered 1.2.0 or 1.1.9 gives
    // an empty optional, and 1.3.0 gives the release.
    if (compare_versions(offered, current) <= 0) return std::optional<Release>();
    return std::optional<Release>(std::move(release));
}

}  // namespace zentik::update
