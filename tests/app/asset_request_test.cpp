/*
 * Checks how a request URI is turned into a path, looked up among packed interface files and
 * answered with a status, type and body. A fake table stands in for the build's packed files,
 * compressing real content with brotli so that decompression is exercised as well. Its lookup
 * function is handed to answer_asset_request, which returns the finished response. Broken entries
 * are stored on purpose to show that they are passed over like missing ones.
 */
#include <gtest/gtest.h>

#include <brotli/encode.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/asset_request.hpp"

namespace zentik::app {
namespace {

std::string brotli(const std::string& raw) {
    std::string out(BrotliEncoderMaxCompressedSize(raw.size()) + 16, '\0');
    // Goes in as the room available in out and comes back as the number of bytes written, which
    // the resize below cuts to.
    std::size_t n = out.size();
    BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, raw.size(),
                          reinterpret_cast<const uint8_t*>(raw.data()), &n, reinterpret_cast<uint8_t*>(out.data()));
    out.resize(n);
    return out;
}

// A table of interface files as the build would pack them.
class FakeTable {
public:
    void add(std::string key, std::string raw) { add_stored(std::move(key), brotli(raw), raw.size()); }
    // Stores bytes as given, with a separately stated decompressed size, so a test can make the
    // two disagree.
    void add_stored(std::string key, std::string stored, std::size_t raw_size) {
        auto e = std::make_unique<Entry>();
        e->key = std::move(key);
        e->stored = std::move(stored);
        // The asset points into e->stored, so the strings must be in their final place before it
        // is built. Filling them afterwards would leave the pointer dangling.
        e->asset =
            Asset{e->key, "", reinterpret_cast<const unsigned char*>(e->stored.data()), e->stored.size(), raw_size};
        // Moving the unique_ptr leaves the Entry at the same address, so the asset's pointers stay
        // good. A second add with the same key replaces the first and frees its bytes.
        entries_[e->key] = std::move(e);
    }
    AssetLookup lookup() const {
        // Captures this, so the table must outlive the returned function and stay where it is.
        return [this](std::string_view key) -> const Asset* {
            // The map compares std::string keys only, so the view has to be copied for the search.
            auto it = entries_.find(std::string(key));
            return it == entries_.end() ? nullptr : &it->second->asset;
        };
    }

private:
    struct Entry {
        std::string key, stored;
        Asset asset;
    };
    std::map<std::string, std::unique_ptr<Entry>> entries_;
};

const std::string kPage = "<!doctype html><html><body>page</body></html>";
const std::string kScript = "import{a as b}from\"./chunk.js\";b();";
const std::string kStyle = ":root{--bg:#000}";
// These eight bytes are the PNG signature. The file is served under a .bin name, so the expected
// image/png has to come from the content.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "rest";

FakeTable interface_table() {
    FakeTable t;
    t.add("/index.html", kPage);
    t.add("/assets/app-1.js", kScript);
    t.add("/assets/style-2.css", kStyle);
    t.add("/about.html", "about us");
    t.add("/docs/index.html", "docs home");
    t.add("/logo.svg", "<?xml version=\"1.0\"?><svg/>");
    t.add("/image.bin", kPng);
    t.add("/notes.txt", "just words");
    // A stream that is not brotli at all, and one that decodes to fewer bytes than recorded.
    t.add_stored("/broken.js", "not brotli", 10);
    // The stream itself is sound: it yields 3 bytes where 4 are recorded, so only the size
    // comparison can reject it.
    t.add_stored("/short.js", brotli("abc"), 4);
    return t;
}

TEST(AssetRequest, RequestPathFollowsTheUriRules) {
    // Query and fragment are cut, one slash is dropped at each end, and an empty path becomes
    // index.html. Thus "//double" keeps one leading slash and "dir//" one trailing. %FF is not
    // valid UTF-8 and becomes U+FFFD. The expected literal there is split because the b would
    // otherwise be read as part of the hex escape.
    const std::pair<const char*, const char*> cases[] = {
        {"app://localhost/", "index.html"},
        {"app://localhost", "index.html"},
        {"app://localhost/index.html?view=calendar", "index.html"},
        {"app://localhost/index.html#top?x", "index.html"},
        {"app://localhost/assets/app-1.js/", "assets/app-1.js"},
        {"app://localhost/%61ssets/app-1.js", "assets/app-1.js"},
        {"app://localhost/a%FFb", "a\xEF\xBF\xBD"
                                  "b"},
        {"app://localhost//double", "/double"},
        {"https://example.com/index.html", "index.html"},
        {"app://localhost/dir//", "dir/"},
    };
    for (const auto& [uri, want] : cases) EXPECT_EQ(request_path(uri), want) << uri;
}

struct Case {
    const char* uri;
    int status;
    const char* content_type;
    std::string body;
};

// Fallbacks are visible in the bodies: /about finds about.html, /docs finds docs/index.html, and a
// path with no match gets the main page with status 200, not an error.
TEST(AssetRequest, AnswersFromTheTableWithFallbacksAndTypes) {
    const FakeTable table = interface_table();
    const Case cases[] = {
        {"app://localhost/", 200, "text/html", kPage},
        {"app://localhost", 200, "text/html", kPage},
        {"app://localhost/index.html?view=calendar", 200, "text/html", kPage},
        {"app://localhost/index.html#frag", 200, "text/html", kPage},
        {"app://localhost/assets/app-1.js/", 200, "text/javascript", kScript},
        {"app://localhost/%61ssets/app-1.js", 200, "text/javascript", kScript},
        {"app://localhost/assets/style-2.css", 200, "text/css", kStyle},
        // No /settings, /settings.html or /settings/index.html: the page, typed as HTML.
        {"app://localhost/settings", 200, "text/html", kPage},
        // A missing script or style sheet gets the page, and the page's signature decides its type.
        {"app://localhost/assets/missing.js", 200, "text/html", kPage},
        {"app://localhost/assets/missing.css", 200, "text/html", kPage},
        {"app://localhost/about", 200, "text/html", "about us"},
        {"app://localhost/docs", 200, "text/html", "docs home"},
        // Entries that do not decompress count as missing.
        {"app://localhost/broken.js", 200, "text/html", kPage},
        {"app://localhost/short.js", 200, "text/html", kPage},
        // SVG is typed by its extension, never by the XML signature of its body.
        {"app://localhost/logo.svg", 200, "image/svg+xml", "<?xml version=\"1.0\"?><svg/>"},
        {"app://localhost/image.bin", 200, "image/png", kPng},
        {"app://localhost/notes.txt", 200, "text/plain", "just words"},
    };
    for (const auto& c : cases) {
        AssetResponse r = answer_asset_request(c.uri, table.lookup());
        EXPECT_EQ(r.status, c.status) << c.uri;
        EXPECT_EQ(r.content_type, c.content_type) << c.uri;
        EXPECT_EQ(r.body, c.body) << c.uri;
        EXPECT_EQ(r.allow_origin, "app://localhost") << c.uri;
    }
}

TEST(AssetRequest, FailsWith500WhenEvenThePageIsMissingOrBroken) {
    FakeTable no_page;
    no_page.add("/assets/app-1.js", kScript);
    FakeTable broken_page;
    broken_page.add_stored("/index.html", "garbage", 7);
    // The recorded size matches the 7 stored bytes, so the entry fails because it is not brotli,
    // not because of its length.
    const std::pair<const FakeTable*, const char*> tables[] = {{&no_page, "no page"}, {&broken_page, "broken page"}};
    for (const auto& [table, name] : tables) {
        const std::pair<const char*, const char*> cases[] = {
            {"app://localhost/settings?x=1", "asset not found: settings"},
            {"app://localhost/", "asset not found: index.html"},
            {"app://localhost/a%2Fb", "asset not found: a/b"},
        };
        // The error names the decoded path that was asked for, not the page tried last: "a%2Fb" is
        // reported as "a/b".
        for (const auto& [uri, body] : cases) {
            AssetResponse r = answer_asset_request(uri, table->lookup());
            EXPECT_EQ(r.status, 500) << name << " " << uri;
            EXPECT_EQ(r.content_type, "text/plain") << name;
            EXPECT_EQ(r.body, body) << name;
            EXPECT_EQ(r.allow_origin, "app://localhost") << name;
        }
    }
}

}  // namespace
}  // namespace zentik::app
