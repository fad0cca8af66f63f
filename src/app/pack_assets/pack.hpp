#pragma once
// The build tool's work: read every file below a directory, compress it, and
// write the C++ source of the asset table (see app/assets.hpp).
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "common/result.hpp"

namespace zentik::app::pack {

struct PackedFile {
    std::string key;  // "/" + path below the input directory, '/'-separated
    std::string mime;
    std::string compressed;  // brotli stream
    std::size_t raw_size = 0;
};

// Brotli at the highest quality.
Result<std::string> compress(const std::string& bytes);

// Every regular file below dir (a link to a file counts; links to directories
// are not entered), sorted by key.
// Fails on an unreadable file or a directory with no file at all.
Result<std::vector<PackedFile>> pack_directory(const std::filesystem::path& dir);

// The text between the double quotes of a C++ string literal holding these
// bytes exactly.
std::string cpp_string_literal_body(const std::string& bytes);

// The generated source: one static array per file, the sorted table, and
// find_asset / all_assets over it.
std::string render_source(const std::vector<PackedFile>& files);

// Writes the file through a temporary beside it and a rename, so that an
// interrupted build never leaves a half-written source that looks up to date.
Status write_replacing(const std::filesystem::path& path, const std::string& content);

}  // namespace zentik::app::pack
