/*
 * Checks which media type is answered for a requested path and the bytes served for it. One table
 * drives content_type_for: a recognised signature at the start of the body wins over the
 * extension, and plain text falls back to the extension. An .svg path is the exception and keeps
 * its type even when the body starts like HTML.
 */
#include <gtest/gtest.h>

#include "app/content_type.hpp"

namespace zentik::app {
namespace {

using namespace std::string_literals;

struct Case {
    const char* path;
    // A std::string, so bodies written with the s suffix keep their zero bytes; a plain literal
    // would end at the first one and leave just "RIFF" of the WebP body.
    std::string body;
    const char* want;
};

TEST(ContentType, BodySignatureFirstThenExtension) {
    // The MP4 literal is split after \x18 because a hex escape takes every hex digit that follows
    // and would swallow the f of ftyp. An unlisted extension, no extension, or a dot only in a
    // folder name, as in dir.js/file, gives text/html.
    const Case cases[] = {
        {"index.html", "<!doctype html><html>", "text/html"},
        {"x.js", "  \n<HTML>", "text/html"},
        {"x.js", "<head >", "text/html"},
        {"x.css", "<!-- c -->", "text/html"},
        {"x.js", "<html5", "text/javascript"},  // no ">" or blank after the tag name
        {"x.js", "<b>bold</b>", "text/html"},
        {"x.js", "<?xml version='1.0'?>", "text/xml"},
        {"x.txt", "#!/bin/sh\necho", "text/x-shellscript"},
        {"x", "\x89PNG\r\n\x1a\n...."s, "image/png"},
        {"x.css", "\xff\xd8\xff\xe0"s, "image/jpeg"},
        {"x", "GIF89a..", "image/gif"},
        {"x", "RIFF\0\0\0\0WEBPVP8 "s, "image/webp"},
        {"x", "wOF2....", "font/woff2"},
        {"x", "PK\x03\x04...."s, "application/zip"},
        {"x", "\x1f\x8b\x08"s, "application/gzip"},
        {"x",
         "\0\0\0\x18"
         "ftypisom...."s,
         "video/mp4"},
        {"x", "BM\x36\0\0\0\0\0\0\0"s, "image/bmp"},
        {"notes.txt", "BMW and friends", "text/plain"},  // two letters alone are no bitmap
        {"notes.txt", "ID3 tags", "text/plain"},
        // Plain text or no signature: the requested path's extension.
        {"a.js", "export const x = 1;", "text/javascript"},
        {"a.mjs", "x", "text/javascript"},
        {"a.css", "body{}", "text/css"},
        {"a.json", "{\"a\":1}", "application/json"},
        {"a.jsonld", "{}", "application/ld+json"},
        {"a.csv", "a,b", "text/csv"},
        {"a.txt", "words", "text/plain"},
        {"a.ico", "x", "image/vnd.microsoft.icon"},
        {"a.mp4", "x", "video/mp4"},
        {"a.rtf", "x", "application/rtf"},
        {"a.bin", "x", "application/octet-stream"},
        {"a.unknown", "x", "text/html"},
        {"settings", "x", "text/html"},
        {"dir.js/file", "x", "text/html"},
        // SVG: the extension only, whatever the body looks like.
        {"logo.svg", "<?xml version='1.0'?><svg/>", "image/svg+xml"},
        {"logo.svg", "<html>", "image/svg+xml"},
    };
    for (const auto& c : cases) EXPECT_EQ(content_type_for(c.path, c.body), c.want) << c.path << " " << c.body;
}

}  // namespace
}  // namespace zentik::app
