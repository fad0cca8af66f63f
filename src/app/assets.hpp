#pragma once
// The interface's files, packed into the executable at build time: each one
// brotli-compressed under its path below the interface's build output
// ("/index.html", "/assets/index-….js"), in a table sorted by path.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace zentik::app {

struct Asset {
    std::string_view path;      // "/" + path below the build output
    std::string_view mime;      // by the path's extension, see mime_for_path
    const unsigned char* data;  // brotli stream
    std::size_t size;           // bytes of the brotli stream
    std::size_t raw_size;       // bytes once decompressed
};

// The entry stored under exactly this key, or nullptr.
const Asset* find_asset(std::string_view path);

// Every entry, sorted by path.
std::span<const Asset> all_assets();

// The file's bytes. Fails when the stored stream is broken or does not
// decompress to exactly raw_size bytes.
Result<std::string> decompress(const Asset& asset);

// Content type by the extension of the path's last segment (ASCII case
// ignored): html, js/mjs, css/less/sass/styl, json, jsonld, csv, txt, svg, ico,
// mp4, rtf, bin; "text/html" for any other extension or none.
std::string_view mime_for_path(std::string_view path);

}  // namespace zentik::app
