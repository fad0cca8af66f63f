/*
 * Rewrites text that goes to or comes from Jira and merges search pages, in free functions that
 * keep no state of their own. Two scanners replace quoted values with a mark and leave the rest of
 * a query or message readable. Document bodies go through one recursive walk, which joins block
 * nodes with a space and inline nodes without one; both extract_adf_text forms end in it. The
 * state that spans calls belongs to the caller: append_unseen_issues needs the same seen set for
 * each page of a search.
 */
#include "jira/text.hpp"

#include "common/utf8.hpp"

#include "common/text.hpp"

namespace zentik::jira {

namespace {

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";  // U+2026

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Checks the shape, not the calendar: 2024-99-99 passes, while 2024-1-05 fails because it has nine
// characters.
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

// Whether the whole text reads as a decimal floating-point number: an optional
// sign, then inf, infinity or NaN in any case, or digits with an optional
// fraction (at least one digit in all) and an optional exponent.
bool parses_as_float(std::string_view s) {
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) s.remove_prefix(1);
    if (text::iequals_ascii(s, "inf") || text::iequals_ascii(s, "infinity") || text::iequals_ascii(s, "nan"))
        return true;
    // Counts the digits on both sides of the point together, so "5." and ".5" are numbers but "."
    // is not.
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
        // Inline pieces are joined untouched, because one word may be split over several text
        // nodes: "ab" and "cd" give "abcd".
        if (inline_child) {
            out += piece;
            continue;
        }
        // trimmed is a view into piece, which must live until the append below. Blocks "a " and
        // "b" give "a b"; an empty block adds no second space.
        std::string_view trimmed = utf8::trim(piece);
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
            // Held back until the closing quote, since only the whole literal shows whether it is
            // a date: project = "ABC" AND created > "2024-01-05" loses ABC and keeps the date.
            out += date_shaped(literal) ? literal : std::string("***");
            out += '"';
            inside = false;
        } else {
            literal += c;
        }
    }
    // The opening quote is already written; the text after it is dropped even if it looks like a
    // date.
    if (inside) out += "***";
    return out;
}

std::string jql_quote(std::string_view value) {
    constexpr const char* kHex = text::kLowerHexDigits;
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
                    // Steps over the escaped character too, so that \" does not end the string; a
                    // backslash at the very end takes i one past the size.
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
            // `5` and `true` are hidden, `count` stays. inner holds no backtick, so the recursion
            // goes no deeper than one level.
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

std::string comparable_note(std::string_view note) {
    std::string out;
    out.reserve(note.size());
    bool blank = false;
    std::size_t i = 0;
    while (i < note.size()) {
        const std::size_t start = i;
        bool ok = false;
        const char32_t cp = utf8::next(note, i, ok);
        if (ok && utf8::is_white_space(cp)) {
            blank = true;
            continue;
        }
        // The space is written only once a further character follows, which drops white space at
        // the end; the test of out drops it at the start.
        if (blank && !out.empty()) out += ' ';
        blank = false;
        out.append(note.substr(start, i - start));
    }
    return out;
}

std::string extract_adf_text(const std::optional<json::Json>& node) { return node ? flatten(*node) : std::string(); }

std::size_t append_unseen_issues(std::vector<JiraIssueWithActivity>& collected, std::unordered_set<std::string>& seen,
                                 std::vector<JiraIssueWithActivity> page) {
    std::size_t dropped = 0;
    for (auto& issue : page) {
        // insert copies the key before the issue is moved away below, and its result also catches
        // a key repeated within the page.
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

}  // namespace zentik::jira
