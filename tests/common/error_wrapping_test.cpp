// An error told again after some context keeps its code: the interface and
// the timer's retry decide on codes, and `err("context: " + r.error())` would
// turn every one of them into `internal`. This reads the sources and names
// every call of `err` that builds its text from another error's text without
// saying which code it means (`prefixed(context, std::move(r).take_error())`
// keeps the code; `err(ErrorCode::…, …)` names one on purpose).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace zentik {
namespace {

namespace fs = std::filesystem;

bool word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The end of a string or character literal that starts at `i` (one past the
// closing quote); raw strings R"d(...)d" included.
std::size_t skip_literal(const std::string& s, std::size_t i) {
    if (s[i] == 'R' && i + 1 < s.size() && s[i + 1] == '"') {
        const std::size_t open = s.find('(', i + 2);
        if (open == std::string::npos) return s.size();
        const std::string close = ")" + s.substr(i + 2, open - i - 2) + "\"";
        const std::size_t end = s.find(close, open + 1);
        return end == std::string::npos ? s.size() : end + close.size();
    }
    const char quote = s[i];
    for (std::size_t j = i + 1; j < s.size(); ++j) {
        if (s[j] == '\\') {
            ++j;
        } else if (s[j] == quote) {
            return j + 1;
        }
    }
    return s.size();
}

// The text without comments and with every literal emptied, so that words in
// comments and messages never count.
std::string code_only(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        if (s.compare(i, 2, "//") == 0) {
            i = s.find('\n', i);
            if (i == std::string::npos) break;
        } else if (s.compare(i, 2, "/*") == 0) {
            const std::size_t end = s.find("*/", i + 2);
            for (std::size_t j = i; j < (end == std::string::npos ? s.size() : end + 2); ++j)
                if (s[j] == '\n') out += '\n';
            i = end == std::string::npos ? s.size() : end + 2;
        } else if ((s[i] == '"' || s[i] == '\'' || (s[i] == 'R' && i + 1 < s.size() && s[i + 1] == '"')) &&
                   (i == 0 || !word_char(s[i - 1]) || s[i] != '\'')) {
            const std::size_t end = skip_literal(s, i);
            for (std::size_t j = i; j < end; ++j)
                if (s[j] == '\n') out += '\n';
            out += "\"\"";
            i = end;
        } else {
            out += s[i++];
        }
    }
    return out;
}

struct Finding {
    std::string file;
    int line;
    std::string call;
};

// Every `err(...)` whose arguments read another error's text (`.error()`,
// `.message`) and do not start with an ErrorCode.
std::vector<Finding> wrapped_without_code(const std::string& file, const std::string& text) {
    std::vector<Finding> out;
    const std::string code = code_only(text);
    for (std::size_t at = code.find("err("); at != std::string::npos; at = code.find("err(", at + 4)) {
        if (at > 0 && (word_char(code[at - 1]) || code[at - 1] == '.' || code[at - 1] == '>')) continue;
        int depth = 0;
        std::size_t end = at + 3;
        for (; end < code.size(); ++end) {
            if (code[end] == '(') ++depth;
            if (code[end] == ')' && --depth == 0) break;
        }
        const std::string args = code.substr(at + 4, end - at - 4);
        bool reads_message = false;  // Error::message, not a std::error_code's message()
        for (std::size_t m = args.find(".message"); m != std::string::npos; m = args.find(".message", m + 1))
            if (m + 8 >= args.size() || (!word_char(args[m + 8]) && args[m + 8] != '(')) reads_message = true;
        const bool reads_error =
            args.find(".error()") != std::string::npos || args.find("->error()") != std::string::npos || reads_message;
        const std::size_t first = args.find_first_not_of(" \n\t");
        const bool names_code = first != std::string::npos && args.compare(first, 11, "ErrorCode::") == 0;
        if (!reads_error || names_code) continue;
        const int line = 1 + static_cast<int>(std::count(code.begin(), code.begin() + static_cast<long>(at), '\n'));
        out.push_back({file, line, code.substr(at, std::min<std::size_t>(end - at + 1, 120))});
    }
    return out;
}

TEST(ErrorWrapping, TheCheckFindsTheFormsThatDropTheCode) {
    const std::pair<const char*, std::size_t> cases[] = {
        {R"(return err("Failed: " + r.error());)", 1},
        {"return err(std::string(\"Failed \") +\n    response->error());", 1},
        {R"(return err(with_detail("Failed to list: ", rows.error()));)", 1},
        {R"(return err(r.error());)", 1},
        {R"(return err(e.message);)", 1},
        {R"(return err("cannot read " + dir.string() + ": " + ec.message());)", 0},
        {R"(return prefixed("Failed: ", std::move(r).take_error());)", 0},
        {R"(return err(ErrorCode::keyring, "Failed to read: " + got.error());)", 0},
        {R"(return err("Invalid duration: " + std::to_string(n));)", 0},
        {R"(return std::move(r).take_error(); // not err("x" + r.error()))", 0},
        {R"x(log("failed: " + r.error()); return err("it failed (.error())");)x", 0},
        {R"(FetchError::transient("request failed: " + r.error());)", 0},
    };
    for (const auto& [text, n] : cases) EXPECT_EQ(wrapped_without_code("t.cpp", text).size(), n) << text;
}

TEST(ErrorWrapping, EveryWrappedErrorInTheSourcesKeepsItsCode) {
    const fs::path src = fs::path(ZENTIK_TEST_FIXTURES) / ".." / ".." / "src";
    ASSERT_TRUE(fs::is_directory(src)) << src;
    std::vector<Finding> found;
    std::size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        const auto ext = entry.path().extension();
        if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".hpp")) continue;
        ++files;
        std::ifstream in(entry.path());
        std::stringstream text;
        text << in.rdbuf();
        for (auto& f : wrapped_without_code(fs::relative(entry.path(), src).string(), text.str()))
            found.push_back(std::move(f));
    }
    EXPECT_GT(files, 100u);
    std::string list;
    for (const auto& f : found) list += "\n  src/" + f.file + ":" + std::to_string(f.line) + ": " + f.call;
    EXPECT_TRUE(found.empty()) << found.size() << " wrapped errors drop their code:" << list;
}

}  // namespace
}  // namespace zentik
