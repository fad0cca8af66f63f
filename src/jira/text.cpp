#include "jira/text.hpp"

namespace zentik::jira {

namespace {

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";  // U+2026

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool date_shaped(std::string_view s) {
    if (s.size() != 10) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (i == 4 || i == 7) {
            if (s[i] != '-') return false;
        } else if (!is_digit(s[i])) {
            return false;
        }
    }
    return true;
}

bool iequals_ascii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (x != b[i]) return false;
    }
    return true;
}

// Whether the whole text reads as a decimal floating-point number: an optional
// sign, then inf, infinity or NaN in any case, or digits with an optional
// fraction (at least one digit in all) and an optional exponent.
bool parses_as_float(std::string_view s) {
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) s.remove_prefix(1);
    if (iequals_ascii(s, "inf") || iequals_ascii(s, "infinity") || iequals_ascii(s, "nan")) return true;
    std::size_t i = 0, digits = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && is_digit(s[i])) ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        std::size_t exp_digits = 0;
        while (i < s.size() && is_digit(s[i])) ++i, ++exp_digits;
        if (exp_digits == 0) return false;
    }
    return i == s.size();
}

// Decodes one UTF-8 sequence at `i`; invalid bytes decode as themselves with length 1 and ok=false.
char32_t decode_utf8(std::string_view s, std::size_t i, std::size_t& len, bool& ok) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    ok = true;
    len = 1;
    if (b0 < 0x80) return b0;
    int extra = 0;
    char32_t cp = 0;
    if ((b0 & 0xE0) == 0xC0) {
        extra = 1;
        cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        extra = 2;
        cp = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        extra = 3;
        cp = b0 & 0x07;
    } else {
        ok = false;
        return b0;
    }
    if (i + static_cast<std::size_t>(extra) >= s.size()) {
        ok = false;
        return b0;
    }
    for (int k = 1; k <= extra; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) {
            ok = false;
            return b0;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    len = static_cast<std::size_t>(extra) + 1;
    return cp;
}

bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string flatten(const json::Json& node) {
    if (!node.is_object()) return {};
    auto type = node.find("type");
    const bool typed = type != node.end() && type->is_string();
    if (typed && type->get_ref<const std::string&>() == "hardBreak") return " ";
    if (typed && type->get_ref<const std::string&>() == "text") {
        auto text = node.find("text");
        return (text != node.end() && text->is_string()) ? text->get<std::string>() : std::string();
    }
    auto content = node.find("content");
    if (content == node.end() || !content->is_array()) return {};
    std::string out;
    for (const auto& child : *content) {
        bool inline_child = false;
        if (child.is_object()) {
            auto ct = child.find("type");
            if (ct != child.end() && ct->is_string()) {
                const auto& name = ct->get_ref<const std::string&>();
                inline_child = name == "text" || name == "hardBreak";
            }
        }
        std::string piece = flatten(child);
        if (inline_child) {
            out += piece;
            continue;
        }
        std::string_view trimmed = trim_unicode(piece);
        if (trimmed.empty()) continue;
        if (!out.empty()) out += ' ';
        out += trimmed;
    }
    return out;
}

}  // namespace

std::string redact_jql(std::string_view jql) {
    std::string out;
    out.reserve(jql.size());
    bool inside = false;
    std::string literal;
    for (char c : jql) {
        if (!inside) {
            out += c;
            if (c == '"') {
                inside = true;
                literal.clear();
            }
        } else if (c == '"') {
            out += date_shaped(literal) ? literal : std::string("***");
            out += '"';
            inside = false;
        } else {
            literal += c;
        }
    }
    if (inside) out += "***";
    return out;
}

std::string jql_quote(std::string_view value) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "\"";
    for (char c : value) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\'': out += "\\'"; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
                    out += "\\u00";
                    out += kHex[(static_cast<unsigned char>(c) >> 4) & 15];
                    out += kHex[static_cast<unsigned char>(c) & 15];
                } else {
                    out += c;
                }
        }
    }
    out += '"';
    return out;
}

std::string mask_quoted_values(std::string_view m) {
    std::string out;
    out.reserve(m.size());
    std::size_t i = 0;
    while (i < m.size()) {
        const char c = m[i];
        if (c == '"') {
            out += '"';
            out += kEllipsis;
            out += '"';
            ++i;
            while (i < m.size()) {
                if (m[i] == '\\') {
                    i += 2;
                    continue;
                }
                if (m[i] == '"') {
                    ++i;
                    break;
                }
                ++i;
            }
            if (i > m.size()) i = m.size();
        } else if (c == '`') {
            const std::size_t start = i + 1;
            const std::size_t close = m.find('`', start);
            const bool closed = close != std::string_view::npos;
            const std::string_view inner = m.substr(start, closed ? close - start : std::string_view::npos);
            out += '`';
            if (inner == "true" || inner == "false" || parses_as_float(inner))
                out += kEllipsis;
            else
                out += mask_quoted_values(inner);
            if (closed) out += '`';
            i = closed ? close + 1 : m.size();
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

std::string extract_adf_text(const json::Json& node) { return flatten(node); }

std::string extract_adf_text(const std::optional<json::Json>& node) { return node ? flatten(*node) : std::string(); }

std::size_t append_unseen_issues(std::vector<JiraIssueWithActivity>& collected, std::unordered_set<std::string>& seen,
                                 std::vector<JiraIssueWithActivity> page) {
    std::size_t dropped = 0;
    for (auto& issue : page) {
        if (!seen.insert(issue.key).second) {
            ++dropped;
            continue;
        }
        collected.push_back(std::move(issue));
    }
    return dropped;
}

std::map<std::string, std::string> status_categories(const std::vector<JiraStatus>& statuses) {
    std::map<std::string, std::string> out;
    for (const auto& s : statuses)
        if (s.id && s.status_category) out[*s.id] = s.status_category->key;
    return out;
}

std::string_view trim_unicode(std::string_view text) {
    // Leading.
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t len = 0;
        bool ok = false;
        const char32_t cp = decode_utf8(text, begin, len, ok);
        if (!ok || !is_unicode_space(cp)) break;
        begin += len;
    }
    // Trailing: step back to the start of each sequence.
    std::size_t end = text.size();
    while (end > begin) {
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        std::size_t len = 0;
        bool ok = false;
        const char32_t cp = decode_utf8(text, start, len, ok);
        if (!ok || start + len != end || !is_unicode_space(cp)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

}  // namespace zentik::jira
