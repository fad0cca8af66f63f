/*
 * Checks the asset table linked into the test program and the packing code that makes the entries
 * of such a table. The table tests walk the fixture directory, derive each key from the relative
 * path and compare the decompressed entry with the bytes on disk, so they pass only if the table
 * was built from that directory. The pack tests lay out small trees in a temporary directory and
 * send the packed result back through the same decompress function. The last test runs the pack
 * tool as a child process and looks at its exit status and the source it writes.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/assets.hpp"
#include "app/pack_assets/pack.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
using zentik::app::Asset;
using zentik::app::decompress;
using zentik::app::find_asset;
using zentik::app::mime_for_path;

namespace {

const fs::path kFixture = ZENTIK_ASSET_FIXTURE_DIR;

// A file that cannot be opened gives an empty string, the same as an empty file, so existence has
// to be checked separately where it matters.
std::string read_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The stream would not create missing parent directories. It is a temporary, so the bytes are
// flushed and the file closed before the function returns.
void write_bytes(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

// Every file of the fixture by its key.
std::vector<std::pair<std::string, fs::path>> fixture_files() {
    std::vector<std::pair<std::string, fs::path>> out;
    for (const auto& e : fs::recursive_directory_iterator(kFixture))
        if (e.is_regular_file())
            out.emplace_back("/" + e.path().lexically_relative(kFixture).generic_string(), e.path());
    return out;
}

}  // namespace

TEST(AssetTable, EveryFixtureFileIsStoredCompressedUnderItsKeyAndDecompressesToItsBytes) {
    auto files = fixture_files();
    // The fixed count keeps the loop below from passing on an empty or incomplete fixture. Adding
    // a fixture file means raising it.
    ASSERT_EQ(files.size(), 6u);
    // Equal counts, together with a hit for each key below, show that the table holds nothing
    // beyond the fixture.
    ASSERT_EQ(zentik::app::all_assets().size(), files.size());
    for (const auto& [key, path] : files) {
        SCOPED_TRACE(key);
        const Asset* a = find_asset(key);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->path, key);
        EXPECT_EQ(a->mime, mime_for_path(key));
        std::string raw = read_bytes(path);
        EXPECT_EQ(a->raw_size, raw.size());
        auto bytes = decompress(*a);
        ASSERT_TRUE(bytes.ok()) << bytes.error();
        EXPECT_EQ(*bytes, raw);
    }
    // The module repeats itself, so brotli must have shrunk it.
    const Asset* js = find_asset("/assets/app.js");
    ASSERT_NE(js, nullptr);
    // Less than a quarter of the raw size, written as a product to avoid the rounding of an
    // integer division.
    EXPECT_LT(js->size * 4, js->raw_size);
    EXPECT_EQ(js->mime, "text/javascript");
    EXPECT_EQ(find_asset("/index.html")->mime, "text/html");
    EXPECT_EQ(find_asset("/assets/style.css")->mime, "text/css");
    EXPECT_EQ(find_asset("/assets/logo.svg")->mime, "image/svg+xml");
}

TEST(AssetTable, IsSortedByPathWithoutDuplicates) {
    auto all = zentik::app::all_assets();
    // Strictly less covers both claims at once: a duplicate would compare equal and fail. Starting
    // at 1 also keeps a table of no or one entry from indexing out of range.
    for (std::size_t i = 1; i < all.size(); ++i) EXPECT_LT(all[i - 1].path, all[i].path);
}

TEST(AssetTable, FindsOnlyExactKeys) {
    // Near misses of real keys: missing or doubled slash, other case, cut or extended name, bare
    // directory. "/" is not mapped to "/index.html" by the lookup.
    for (const char* path : {"", "/", "index.html", "/index.htm", "/INDEX.HTML", "/index.html/", "/assets", "/assets/",
                             "/assets/app", "/assets/app.js.map", "//index.html", "/data/naïve"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(find_asset(path), nullptr);
    }
}

TEST(AssetDecompress, FailsOnABrokenStreamOrAWrongSize) {
    const Asset* good = find_asset("/assets/app.js");
    ASSERT_NE(good, nullptr);
    // The table's bytes are const, so the damage is done to a copy. The "corrupted" case points
    // into this string, which therefore has to outlive the cases.
    std::string broken(reinterpret_cast<const char*>(good->data), good->size);
    // XOR with a non-zero value is sure to change the byte, whatever it was.
    broken[broken.size() / 2] ^= 0x5a;
    const unsigned char garbage[] = {0xff, 0xff, 0xff, 0xff};

    // The raw size must match exactly: one byte less or more than the true length fails, so it is
    // not just a buffer limit.
    struct Case {
        const char* name;
        Asset asset;
    } cases[] = {
        {"garbage", {"/x", "text/html", garbage, sizeof garbage, 10}},
        {"cut short", {"/x", "text/html", good->data, good->size / 2, good->raw_size}},
        {"corrupted",
         {"/x", "text/html", reinterpret_cast<const unsigned char*>(broken.data()), broken.size(), good->raw_size}},
        {"raw size too small", {"/x", "text/html", good->data, good->size, good->raw_size - 1}},
        {"raw size too large", {"/x", "text/html", good->data, good->size, good->raw_size + 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = decompress(c.asset);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), "asset /x does not decompress");
    }
}

// Only the last extension of the last path segment counts, in any case: "/a.tar.css" is CSS, while
// "/dir.js/file" has none. Whatever the table does not know, fonts and PNG images included, falls
// back to text/html.
TEST(MimeForPath, FollowsTheExtensionTable) {
    struct Case {
        const char* path;
        const char* mime;
    } cases[] = {
        {"/index.html", "text/html"},
        {"/assets/index-CuIP2la6.js", "text/javascript"},
        {"/a.mjs", "text/javascript"},
        {"/a.JS", "text/javascript"},
        {"/a.css", "text/css"},
        {"/a.less", "text/css"},
        {"/a.sass", "text/css"},
        {"/a.styl", "text/css"},
        {"/a.json", "application/json"},
        {"/a.jsonld", "application/ld+json"},
        {"/a.csv", "text/csv"},
        {"/a.txt", "text/plain"},
        {"/a.svg", "image/svg+xml"},
        {"/favicon.ico", "image/vnd.microsoft.icon"},
        {"/a.mp4", "video/mp4"},
        {"/a.rtf", "application/rtf"},
        {"/a.bin", "application/octet-stream"},
        {"/fonts/inter.woff2", "text/html"},
        {"/a.png", "text/html"},
        {"/settings", "text/html"},
        {"/dir.js/file", "text/html"},
        {"/a.", "text/html"},
        {"", "text/html"},
        {"/a.tar.css", "text/css"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(mime_for_path(c.path), c.mime);
    }
}

namespace pack = zentik::app::pack;

TEST(PackDirectory, CompressesEveryFileBelowTheDirectorySortedByKey) {
    zentik::testing::TempDir dir;
    write_bytes(dir / "index.html", "<p>hi</p>");
    write_bytes(dir / "b/z.css", "b{}");
    write_bytes(dir / "a.js", std::string(5000, 'x'));
    write_bytes(dir / "B.txt", "");
    fs::create_directories(dir / "empty-dir");

    auto files = pack::pack_directory(dir.path());
    ASSERT_TRUE(files.ok()) << files.error();
    std::vector<std::string> keys;
    for (const auto& f : *files) keys.push_back(f.key);
    // Keys sort by byte value, so the capital in "/B.txt" comes before "/a.js". The empty file is
    // kept, and the empty directory leaves no entry.
    EXPECT_EQ(keys, (std::vector<std::string>{"/B.txt", "/a.js", "/b/z.css", "/index.html"}));
    for (const auto& f : *files) {
        SCOPED_TRACE(f.key);
        // The asset only points at the compressed bytes, so the packed list must stay alive while
        // it is used.
        Asset a{f.key, f.mime, reinterpret_cast<const unsigned char*>(f.compressed.data()), f.compressed.size(),
                f.raw_size};
        auto raw = decompress(a);
        ASSERT_TRUE(raw.ok()) << raw.error();
        // The leading slash has to go, because joining a path with an absolute one discards the
        // left side.
        EXPECT_EQ(*raw, read_bytes(dir.path() / f.key.substr(1)));
    }
    EXPECT_EQ((*files)[1].mime, "text/javascript");
    EXPECT_LT((*files)[1].compressed.size(), 100u);
}

TEST(PackDirectory, FailsOnAMissingOrEmptyDirectory) {
    zentik::testing::TempDir dir;
    auto missing = pack::pack_directory(dir / "nope");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "input directory " + (dir / "nope").string() + " does not exist");

    // A tree of nothing but directories is refused just like an empty one.
    fs::create_directories(dir / "only-dirs/sub");
    auto empty = pack::pack_directory(dir / "only-dirs");
    ASSERT_FALSE(empty.ok());
    EXPECT_EQ(empty.error(), "input directory " + (dir / "only-dirs").string() + " holds no file");
}

// Escapes have exactly three octal digits. A NUL followed by "1" becomes \0001, which reads back
// as two characters because an octal escape ends after three digits; a shorter \01 would merge
// them. The input itself needs two adjacent literals and an explicit length for the same reason
// and to keep the NUL.
TEST(CppStringLiteral, EscapesEverythingThatIsNotPlainPrintableAscii) {
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {"/assets/index-CuIP2la6.js", "/assets/index-CuIP2la6.js"},
        {"a\"b", "a\\042b"},
        {"a\\b", "a\\134b"},
        {"a?b", "a\\077b"},
        {std::string("\0"
                     "1",
                     2),
         "\\0001"},
        {"\n\x7f", "\\012\\177"},
        {"na\xc3\xafve", "na\\303\\257ve"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out);
        EXPECT_EQ(pack::cpp_string_literal_body(c.in), c.out);
    }
}

TEST(PackTool, FailsWithoutWritingWhenTheInputIsMissing) {
    zentik::testing::TempDir dir;
    fs::path out = dir / "out/table.cpp";
    std::string cmd =
        std::string("'") + ZENTIK_PACK_TOOL + "' '" + out.string() + "' '" + (dir / "none").string() + "' 2>/dev/null";
    // The result is a wait status, not the exit code, so it must be tested with WIFEXITED before
    // WEXITSTATUS means anything.
    int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_FALSE(fs::exists(out));

    write_bytes(dir / "in/index.html", "<p>x</p>");
    cmd = std::string("'") + ZENTIK_PACK_TOOL + "' '" + out.string() + "' '" + (dir / "in").string() + "'";
    status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::string source = read_bytes(out);
    // The numbers are the lengths of the literals before them: "/index.html" has 11 characters and
    // "text/html" has 9.
    EXPECT_NE(source.find("std::string_view(\"/index.html\", 11), std::string_view(\"text/html\", 9), kData0, "),
              std::string::npos);
    EXPECT_FALSE(fs::exists(dir / "out/table.cpp.tmp"));
}
