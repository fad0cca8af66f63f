/*
 * Reduces a meeting title to the words that identify it, so that titles differing only in date,
 * weekday, case or punctuation give the same text. normalize_title runs the steps in a fixed
 * order: lower-casing, dates, other symbols, splitting into words, then dropping words. Dates go
 * before symbols because the date pattern needs the separator between the two numbers. The word
 * lists are in lower case and are compared with whole words, so they rely on the earlier steps.
 * The compiled patterns and the character locale are created once and shared by later calls.
 */
#include "commands/calendar_title.hpp"

#include <array>
#include <clocale>
#include <cstdint>
#include <cwctype>
#include <string>
#include <vector>

#include <locale.h>
#include <wctype.h>

// Must stand before the include: it makes the unsuffixed PCRE2 names mean the 8-bit library, which
// fits UTF-8 held in std::string.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include "common/utf8.hpp"
#include "jira/text.hpp"

namespace zentik::commands {

namespace {

// Compiled once, on first use; read-only afterwards, so shared by every thread.
struct Patterns {
    // Day and month ("12.05", "3/4"); \b is the ASCII word boundary (no UCP).
    pcre2_code* date = nullptr;
    // Anything that is not a letter, a number or white space (White_Space listed
    // out, because \s follows other rules in different engines).
    pcre2_code* non_word = nullptr;
    // A whole word of number characters in any script; "q3" does not match and stays in the title.
    pcre2_code* number = nullptr;
};

// Gives null when the pattern does not compile, which both users of the patterns check for.
// Malformed UTF-8 in a title does not make a match fail as a whole, because
// PCRE2_MATCH_INVALID_UTF lets the search go on around it. The result of the JIT step is ignored,
// since matching works without it.
pcre2_code* compile(const char* pattern, std::uint32_t options) {
    int code = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* re = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED,
                                   options | PCRE2_UTF | PCRE2_MATCH_INVALID_UTF, &code, &offset, nullptr);
    // The patterns are fixed text; a failure is a programming error caught by the tests.
    if (re) pcre2_jit_compile(re, PCRE2_JIT_COMPLETE);
    return re;
}

const Patterns& patterns() {
    static const Patterns p = [] {
        Patterns out;
        // In "12.05.2024" this takes "12.05"; the remaining ".2024" loses its dot to non_word and
        // its digits to the number check.
        out.date = compile(R"(\b[0-9]{1,2}[./-][0-9]{1,2}\b)", 0);
        out.non_word = compile(
            R"([^\p{L}\p{N}\x{9}-\x{D}\x{20}\x{85}\x{A0}\x{1680}\x{2000}-\x{200A}\x{2028}\x{2029}\x{202F}\x{205F}\x{3000}])",
            PCRE2_UCP);
        out.number = compile(R"(^\p{N}+$)", PCRE2_UCP | PCRE2_DOLLAR_ENDONLY);
        return out;
    }();
    return p;
}

// Every match replaced by one space, left to right, not overlapping. The
// replacement is never longer than a match, so the input's size bounds the output.
std::string replace_all_with_space(const pcre2_code* re, const std::string& text) {
    if (!re || text.empty()) return text;
    // One unit more than the text, because pcre2_substitute also writes a closing zero; out_len
    // comes back without counting it.
    std::string out(text.size() + 1, '\0');
    PCRE2_SIZE out_len = out.size();
    int rc = pcre2_substitute(re, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, PCRE2_SUBSTITUTE_GLOBAL,
                              nullptr, nullptr, reinterpret_cast<PCRE2_SPTR>(" "), 1,
                              reinterpret_cast<PCRE2_UCHAR*>(out.data()), &out_len);
    // On an error the text goes on unchanged, so a title still gets a normal form.
    if (rc < 0) return text;
    out.resize(out_len);
    return out;
}

bool matches(const pcre2_code* re, const std::string& text) {
    if (!re) return false;
    pcre2_match_data* md = pcre2_match_data_create_from_pattern(re, nullptr);
    int rc = pcre2_match(re, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0, md, nullptr);
    pcre2_match_data_free(md);
    return rc >= 0;
}

// A separate locale object keeps the letter test independent of the process's global locale. If it
// cannot be created it is null, and is_letter then accepts ASCII letters only.
locale_t utf8_ctype() {
    static const locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return loc;
}

bool is_letter(char32_t c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const locale_t loc = utf8_ctype();
    return loc != static_cast<locale_t>(nullptr) && iswalpha_l(static_cast<wint_t>(c), loc);
}

// Full lower case. Capital sigma becomes the final form at the end of a word
// (after a letter, not before one), as the interface's lower-casing does.
std::string lower(std::string_view text) {
    std::vector<char32_t> cps;
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t start = i;
        bool ok = true;
        char32_t cp = utf8::next(text, i, ok);
        // Malformed bytes get a value that is neither a sigma nor a letter, while their span still
        // covers them, so flush passes them on with their neighbours.
        cps.push_back(ok ? cp : 0xFFFFFFFF);
        spans.emplace_back(start, i - start);
    }
    std::string out;
    out.reserve(text.size());
    std::size_t run_start = 0;
    // Lower-cases the bytes between the last sigma handled and the given offset. For "ΟΔΟΣ" the
    // sigma starts at byte 6, so bytes 0 to 5 are flushed, then "ς" is appended and run_start
    // becomes 8.
    auto flush = [&](std::size_t upto) {
        if (upto > run_start) out += jira::unicode_lower(text.substr(run_start, upto - run_start));
    };
    for (std::size_t k = 0; k < cps.size(); ++k) {
        if (cps[k] != 0x3A3) continue;
        flush(spans[k].first);
        bool after_letter = k > 0 && is_letter(cps[k - 1]);
        bool before_letter = k + 1 < cps.size() && is_letter(cps[k + 1]);
        utf8::append(out, after_letter && !before_letter ? char32_t{0x3C2} : char32_t{0x3C3});
        run_start = spans[k].first + spans[k].second;
    }
    flush(text.size());
    return out;
}

std::vector<std::string> split_white(std::string_view text) {
    std::vector<std::string> words;
    std::string word;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t start = i;
        bool ok = true;
        char32_t cp = utf8::next(text, i, ok);
        if (ok && utf8::is_white_space(cp)) {
            if (!word.empty()) words.push_back(std::move(word));
            // The word was moved from, so it is cleared to give it a known state before it is used
            // again.
            word.clear();
        } else {
            word.append(text.substr(start, i - start));
        }
    }
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

constexpr std::array<std::string_view, 34> kWeekdays = {
    "monday",  "tuesday", "wednesday", "thursday", "friday",  "saturday", "sunday",  "mon",     "tue",
    "tues",    "wed",     "thu",       "thur",     "thurs",   "fri",      "sat",     "sun",     "понедельник",
    "вторник", "среда",   "среду",     "четверг",  "пятница", "пятницу",  "суббота", "субботу", "воскресенье",
    "пн",      "вт",      "ср",        "чт",       "пт",      "сб",       "вс"};

constexpr std::array<std::string_view, 9> kTrailingMeetingWords = {"sync",    "call",   "daily",   "weekly", "meeting",
                                                                   "standup", "созвон", "стендап", "встреча"};

template <std::size_t N>
bool one_of(const std::array<std::string_view, N>& list, std::string_view w) {
    for (auto x : list)
        if (x == w) return true;
    return false;
}

}  // namespace

// For example, "Team Sync 12.05 - Monday" is lower-cased, loses its date and dash, and splits into
// "team", "sync" and "monday". The weekday is dropped, which leaves "sync" last, so it is stripped
// too and the result is "team". Stripping has to follow the filter for this reason. "Sync
// planning" keeps both words, and "Daily sync" ends up empty.
std::string normalize_title(std::string_view title) {
    const Patterns& p = patterns();
    std::string text = lower(title);
    text = replace_all_with_space(p.date, text);
    text = replace_all_with_space(p.non_word, text);
    std::vector<std::string> kept;
    for (auto& w : split_white(text)) {
        if (matches(p.number, w) || one_of(kWeekdays, w)) continue;
        kept.push_back(std::move(w));
    }
    while (!kept.empty() && one_of(kTrailingMeetingWords, kept.back())) kept.pop_back();
    std::string out;
    for (const auto& w : kept) {
        if (!out.empty()) out += ' ';
        out += w;
    }
    return out;
}

// "team" alone gives false and "team planning" true; an empty form gives false as well.
bool title_rule_eligible(std::string_view normalized) { return split_white(normalized).size() >= 2; }

}  // namespace zentik::commands
