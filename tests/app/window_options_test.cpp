#include <gtest/gtest.h>

#include "app/window_options.hpp"

namespace zentik::app {
namespace {

// Returns a value, so it cannot use ASSERT, which needs a void function. Bad JSON marks the test
// as failed and the empty value lets it run on.
json::Value parse(const char* text) {
    auto v = json::parse(text);
    EXPECT_TRUE(v.ok()) << text;
    return v.ok() ? std::move(v).value() : json::Value();
}

// Sizes may be whole or fractional numbers, and a minimum that is not sent stays unset instead of
// becoming zero.
TEST(WindowOptions, ReadsWhatTheInterfaceSends) {
    auto o = read_window_options(parse(R"({"label":"settings","url":"index.html?view=settings","title":"Settings",
        "width":900,"height":640.5,"minWidth":700,"center":true,"resizable":true,"decorations":true,
        "alwaysOnTop":false,"skipTaskbar":false,"visible":true})"));
    // Must be an ASSERT: the lines after it dereference the result.
    ASSERT_TRUE(o.ok()) << o.error();
    EXPECT_EQ(o->label, "settings");
    EXPECT_EQ(o->url, "app://localhost/index.html?view=settings");
    EXPECT_EQ(o->title, "Settings");
    EXPECT_EQ(o->width, 900);
    EXPECT_EQ(o->height, 640.5);
    EXPECT_EQ(o->min_width, 700);
    EXPECT_EQ(o->min_height, std::nullopt);
    EXPECT_TRUE(o->center);
    EXPECT_TRUE(o->visible);
}

// Only the label and the address are required. Left out, the size is 800 by 600, and the window is
// visible, resizable and decorated.
TEST(WindowOptions, DefaultsForWhatIsLeftOut) {
    auto o = read_window_options(parse(R"({"label":"calendar","url":"/index.html?view=calendar"})"));
    ASSERT_TRUE(o.ok()) << o.error();
    EXPECT_EQ(o->url, "app://localhost/index.html?view=calendar");
    EXPECT_EQ(o->width, 800);
    EXPECT_EQ(o->height, 600);
    EXPECT_FALSE(o->center);
    EXPECT_TRUE(o->resizable);
    EXPECT_TRUE(o->decorations);
    EXPECT_FALSE(o->always_on_top);
    EXPECT_FALSE(o->skip_taskbar);
    EXPECT_TRUE(o->visible);
}

TEST(WindowOptions, RefusesBadOptions) {
    // Types are not converted: "800" is no width and 1 is no boolean. Zero and negative sizes are
    // refused as well. The javascript row uses the raw string delimiter j because its text
    // contains a parenthesis followed by a quote, which would end a plain raw string.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"url":"index.html"})", "missing field `label`"},
        {R"({"label":"x"})", "missing field `url`"},
        {R"({"label":"","url":"index.html"})", "invalid window label"},
        {R"({"label":"a b","url":"index.html"})", "invalid window label"},
        {R"({"label":"x","url":"https://example.com/"})", "window url must be on the app origin"},
        {R"({"label":"x","url":"data:text/html,hi"})", "window url must be on the app origin"},
        {R"j({"label":"x","url":"javascript:alert(1)"})j", "window url must be on the app origin"},
        {R"({"label":"x","url":"index.html","width":0})", "invalid window size"},
        {R"({"label":"x","url":"index.html","height":-5})", "invalid window size"},
        {R"({"label":"x","url":"index.html","width":"800"})", "invalid type"},
        {R"({"label":"x","url":"index.html","center":1})", "invalid type"},
        {R"([1,2])", "invalid window options"},
    };
    for (const auto& [text, fragment] : cases) {
        auto o = read_window_options(parse(text));
        ASSERT_FALSE(o.ok()) << text;
        // Matches a fragment, so the full message may say more, such as which field was wrong.
        EXPECT_NE(o.error().find(fragment), std::string::npos) << text << " -> " << o.error();
    }
}

TEST(WindowOptions, ResolvesPageAddressesAgainstTheAppOrigin) {
    // Leading slashes are dropped, so //index.html is a path and not a host. The colon in
    // ?view=a:b belongs to the query and must not be taken for the end of a scheme.
    const std::pair<const char*, const char*> ok[] = {
        {"index.html", "app://localhost/index.html"},
        {"index.html?view=team-stats", "app://localhost/index.html?view=team-stats"},
        {"//index.html", "app://localhost/index.html"},
        {"app://localhost/index.html#x", "app://localhost/index.html#x"},
        {"?view=a:b", "app://localhost/?view=a:b"},
    };
    for (const auto& [in, want] : ok) {
        auto r = resolve_app_url(in);
        ASSERT_TRUE(r.ok()) << in;
        EXPECT_EQ(*r, want);
    }
    // Both scheme and host have to match: the first address has the right host with the wrong
    // scheme, the second the reverse.
    for (const char* in : {"http://localhost/", "app://evil/index.html", "file:///etc/passwd", "about:blank"})
        EXPECT_FALSE(resolve_app_url(in).ok()) << in;
}

// Letters means ASCII letters, so é is refused, and so is a dot. Slash, colon, hyphen and
// underscore are the marks these rows accept.
TEST(WindowOptions, LabelsAreLettersDigitsAndAFewMarks) {
    for (const char* good : {"main", "team-stats", "a/b:c_d", "X9"}) EXPECT_TRUE(is_valid_label(good)) << good;
    for (const char* bad : {"", "a b", "a\"b", "é", "a.b"}) EXPECT_FALSE(is_valid_label(bad)) << bad;
}

}  // namespace
}  // namespace zentik::app
