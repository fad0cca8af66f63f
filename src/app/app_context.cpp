#include "app/app_context.hpp"

#include <charconv>
#include <string>

namespace zentik::app {

namespace {

// One numeric identifier: digits without a leading zero (except "0" itself).
bool read_number(std::string_view& text, unsigned long& out) {
    std::size_t n = 0;
    while (n < text.size() && text[n] >= '0' && text[n] <= '9') ++n;
    if (n == 0 || (n > 1 && text[0] == '0')) return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + n, out);
    if (ec != std::errc() || end != text.data() + n) return false;
    text.remove_prefix(n);
    return true;
}

// Dot-separated identifiers of [0-9A-Za-z-], none empty.
bool valid_identifiers(std::string_view text) {
    if (text.empty()) return false;
    bool empty_part = true;
    for (char c : text) {
        if (c == '.') {
            if (empty_part) return false;
            empty_part = true;
        } else if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-') {
            empty_part = false;
        } else {
            return false;
        }
    }
    return !empty_part;
}

}  // namespace

Result<SemVer> parse_semver(std::string_view text) {
    const std::string original(text);
    auto bad = [&] { return err("invalid semantic version: " + original); };
    SemVer v;
    if (!read_number(text, v.major) || text.empty() || text[0] != '.') return bad();
    text.remove_prefix(1);
    if (!read_number(text, v.minor) || text.empty() || text[0] != '.') return bad();
    text.remove_prefix(1);
    if (!read_number(text, v.patch)) return bad();
    auto plus = text.find('+');
    std::string_view build = plus == std::string_view::npos ? std::string_view{} : text.substr(plus + 1);
    std::string_view pre = text.substr(0, plus);
    if (!pre.empty() && (pre[0] != '-' || !valid_identifiers(pre.substr(1)))) return bad();
    if (plus != std::string_view::npos && !valid_identifiers(build)) return bad();
    return v;
}

Result<AppContext> build_app_context() {
    ZK_TRY_ASSIGN(SemVer version, parse_semver(kVersion));
    AppContext ctx;
    ctx.product_name = kProductName;
    ctx.version = version;
    ctx.identifier = kIdentifier;
    ctx.main_window = WindowDeclaration{
        .label = "main",
        .page = "index.html",
        .title = kProductName,
        .width = 440,
        .height = 640,
        .resizable = false,
        .decorations = false,
        .visible = false,
    };
    return ctx;
}

}  // namespace zentik::app
