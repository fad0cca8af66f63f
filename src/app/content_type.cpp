/*
 * Decides a content type from the bytes first and the path second. sniff_content_type tries binary
 * signatures at fixed offsets, then skips leading blanks and looks for XML or HTML markup.
 * content_type_for uses that answer unless the path ends in ".svg" or nothing was recognised, and
 * then falls back to mime_for_path.
 */
#include "app/content_type.hpp"

#include "common/text.hpp"

#include <array>

#include "app/assets.hpp"

namespace zentik::app {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Markup that starts an HTML document, each followed by ">" or a blank.
constexpr std::array<std::string_view, 17> kHtmlStarts = {
    "<!DOCTYPE HTML", "<HTML",  "<HEAD", "<SCRIPT", "<IFRAME", "<H1", "<DIV", "<FONT", "<TABLE", "<A",
    "<STYLE",         "<TITLE", "<B",    "<BODY",   "<BR",     "<P",  "<!--",
};

// The character after the tag name separates tags that share a beginning: "<body>" fails at "<B"
// because "o" follows, then matches "<BODY" with ">". Text that ends right after the name does not
// match.
bool looks_like_html(std::string_view text) {
    for (auto start : kHtmlStarts) {
        if (!text::starts_with_ascii_ci(text, start) || text.size() == start.size()) continue;
        char next = text[start.size()];
        if (next == '>' || next == ' ') return true;
    }
    return false;
}

// Signatures may contain zero bytes, so table entries use sv literals, which keep the full length;
// a plain C string would end at the first zero.
struct Magic {
    std::size_t offset;
    std::string_view bytes;
    std::string_view type;
};

using namespace std::string_view_literals;

// Binary signatures at fixed offsets.
constexpr std::array<Magic, 18> kMagic = {{
    {0, "\x89PNG\r\n\x1a\n"sv, "image/png"},
    {0, "\xff\xd8\xff"sv, "image/jpeg"},
    {0, "GIF87a"sv, "image/gif"},
    {0, "GIF89a"sv, "image/gif"},
    {0, "\x00\x00\x01\x00"sv, "image/vnd.microsoft.icon"},
    {0, "wOFF"sv, "font/woff"},
    {0, "wOF2"sv, "font/woff2"},
    {0, "\x00\x01\x00\x00\x00"sv, "font/ttf"},
    {0, "OTTO"sv, "font/otf"},
    {0, "PK\x03\x04"sv, "application/zip"},
    {0, "\x1f\x8b"sv, "application/gzip"},
    {0, "%PDF-"sv, "application/pdf"},
    {0,
     "\x00"
     "asm"sv,
     "application/wasm"},
    {0, "OggS"sv, "audio/ogg"},
    {0, "fLaC"sv, "audio/x-flac"},
    {0, "\x1a\x45\xdf\xa3"sv, "video/webm"},
    {4, "ftypisom"sv, "video/mp4"},
    {4, "ftypmp42"sv, "video/mp4"},
}};

// The size test must come first: substr throws when the offset lies past the end of a short body.
bool has_at(std::string_view body, std::size_t offset, std::string_view bytes) {
    return body.size() >= offset + bytes.size() && body.substr(offset, bytes.size()) == bytes;
}

}  // namespace

std::optional<std::string_view> sniff_content_type(std::string_view body) {
    // RIFF containers name their kind at offset 8.
    if (has_at(body, 0, "RIFF")) {
        if (has_at(body, 8, "WEBP")) return "image/webp";
        if (has_at(body, 8, "WAVE")) return "audio/x-wav";
        if (has_at(body, 8, "AVI ")) return "video/x-msvideo";
    }
    // Two-letter and three-letter signatures that plain text could begin
    // with are checked with the fields that follow them.
    if (has_at(body, 0, "BM") && has_at(body, 6, "\0\0\0\0"sv)) return "image/bmp";
    // The byte after "ID3" is the tag's major version, accepted from 2 to 4; the size test guards
    // reading it.
    if (has_at(body, 0, "ID3") && body.size() > 3 && body[3] >= 2 && body[3] <= 4) return "audio/mpeg";
    for (const auto& m : kMagic)
        if (has_at(body, m.offset, m.bytes)) return m.type;
    if (has_at(body, 0, "#!")) return "text/x-shellscript";

    // Blanks are skipped for markup only; the signatures above need their exact offsets. An empty
    // or all-blank body ends as nullopt.
    std::size_t i = 0;
    while (i < body.size() && is_blank(body[i])) ++i;
    std::string_view text = body.substr(i);
    if (text::starts_with_ascii_ci(text, "<?xml")) return "text/xml";
    if (looks_like_html(text)) return "text/html";
    return std::nullopt;
}

std::string content_type_for(std::string_view path, std::string_view body) {
    // An SVG that opens with "<?xml" would otherwise be sniffed as text/xml. For other paths the
    // bytes win: a request for "x.js" answered with a page starting "<!DOCTYPE html>" is typed
    // text/html.
    bool svg = path.size() >= 4 && path.substr(path.size() - 4) == ".svg";
    if (!svg) {
        auto sniffed = sniff_content_type(body);
        if (sniffed && *sniffed != "text/plain") return std::string(*sniffed);
    }
    return std::string(mime_for_path(path));
}

}  // namespace zentik::app
