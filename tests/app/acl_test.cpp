/*
 * Pins down the decisions that gate what a page may ask of the app. Three checks are covered:
 * whether a URI belongs to the app's own origin, whether a built-in operation is granted to a
 * given window and page, and whether a URL may be opened outside. Each table pairs an input with
 * the expected verdict, and the loop below it prints the input on a mismatch. Refusals are
 * compared by their full text as well, so rewording a message fails these tests.
 */
#include <gtest/gtest.h>

#include "app/acl.hpp"

namespace zentik::app {
namespace {

// The host must be exactly localhost with no port, so a longer host that merely starts with it is
// refused. What follows the host may be nothing, a path, a query or a fragment. The scheme counts
// too: https on the same host is not the app.
TEST(Acl, AppOriginIsSchemeAppAndHostLocalhostOnly) {
    const std::pair<const char*, bool> cases[] = {
        {"app://localhost/index.html", true},
        {"app://localhost", true},
        {"app://localhost?view=settings", true},
        {"app://localhost#x", true},
        {"app://localhost.evil.com/index.html", false},
        {"app://localhost:8080/index.html", false},
        {"app://other/index.html", false},
        {"https://localhost/index.html", false},
        {"about:blank", false},
        {"data:text/html,<p>", false},
        {"", false},
    };
    for (const auto& [uri, want] : cases) EXPECT_EQ(is_app_origin(uri), want) << uri;
}

// The first three fields go to check_builtin in this order; allowed is the expected verdict.
struct Case {
    const char* op;
    const char* label;
    const char* page;
    bool allowed;
};

// A call passes only when operation, window label and page origin all fit. The refused rows break
// one condition at a time, so a failing row points at the check that changed.
TEST(Acl, GrantsTheListedOperationsToTheFourWindowsOnTheAppOrigin) {
    // The query names settings while the label varies from row to row, so the granted rows also
    // show that the label, not the page's query, identifies the window.
    const char* page = "app://localhost/index.html?view=settings";
    const Case cases[] = {
        {"plugin:window|create", "main", page, true},
        {"plugin:window|show", "settings", page, true},
        {"plugin:window|hide", "calendar", page, true},
        {"plugin:window|unminimize", "team-stats", page, true},
        {"plugin:window|start_dragging", "main", page, true},
        {"plugin:window|cursor_position", "team-stats", page, true},
        {"plugin:opener|open_url", "main", page, true},
        {"plugin:process|exit", "main", page, true},
        {"plugin:process|restart", "main", page, true},
        {"plugin:app|version", "main", page, true},
        {"plugin:event|emit", "calendar", page, true},
        {"plugin:event|emit_to", "team-stats", page, true},
        // Operations outside the grant, from every window.
        {"plugin:window|close", "main", page, false},
        {"plugin:window|set_focus", "settings", page, false},
        {"plugin:window|set_size", "main", page, false},
        {"plugin:window|set_always_on_top", "main", page, false},
        {"plugin:global-shortcut|register", "main", page, false},
        {"plugin:window|show ", "main", page, false},
        {"plugin:Window|show", "main", page, false},
        // Windows outside the grant.
        {"plugin:window|start_dragging", "other", page, false},
        {"plugin:app|version", "", page, false},
        {"plugin:window|cursor_position", "other", page, false},
        {"plugin:app|version", "Main", page, false},
        // Pages from elsewhere.
        {"plugin:app|version", "main", "https://example.com/", false},
        {"plugin:window|show", "main", "about:blank", false},
        {"plugin:window|show", "main", "app://localhost.example/", false},
    };
    for (const auto& c : cases) {
        auto r = check_builtin(c.op, c.label, c.page);
        EXPECT_EQ(r.ok(), c.allowed) << c.op << " " << c.label << " " << c.page;
        if (!r.ok()) {
            // The message names the operation exactly as received, including a trailing space, and
            // gives the same wording whether the operation, the window or the page caused the
            // refusal.
            EXPECT_EQ(r.error(), std::string("Command ") + c.op + " not allowed by ACL");
        }
    }
}

// The test is a case-sensitive prefix match, so "plugin:" with nothing after it already counts as
// built-in. Being built-in says nothing about being granted.
TEST(Acl, BuiltinNamesCarryThePluginPrefix) {
    EXPECT_TRUE(is_builtin_name("plugin:window|show"));
    EXPECT_TRUE(is_builtin_name("plugin:"));
    EXPECT_FALSE(is_builtin_name("settings_get"));
    EXPECT_FALSE(is_builtin_name("Plugin:window|show"));
}

// Schemes match in either case, but http and https need the two slashes. In a mailto only the to,
// subject and body fields pass, each with an equals sign, and their names match in either case.
TEST(Acl, OpenUrlTakesHttpHttpsAndPlainMailtoOnly) {
    // Fields are told apart before percent-decoding, and the decoded text is then checked. So
    // body=%26attach%3D stays body text, while %61ttach decodes to the refused name attach. The
    // separator rows sit on an edge: %E2%80%A8 is U+2028 and is refused, whereas %E2%80%A7 is
    // U+2027, one below it, and passes. %ED%A0%80 would be the surrogate U+D800 and %C0%AF an
    // overlong slash, neither of which is valid UTF-8.
    const std::pair<const char*, bool> cases[] = {
        {"https://example.com/a?b=c", true},
        {"http://example.com", true},
        {"HTTPS://EXAMPLE.COM", true},
        {"https://example.atlassian.net/browse/PROJ-1", true},
        {"mailto:someone@example.com", true},
        {"MAILTO:Some.One+tag@example.co.uk", true},
        {"mailto:a@b.c,d@e.f", true},
        {"mailto:a%40b.c", true},
        {"mailto:a@b.c?subject=Hello%20there&body=Line%20next", true},
        {"mailto:a@b.c?subject=caf%C3%A9&body=%E2%82%AC%205", true},
        // Headers and values that decode to control characters (C0, DEL, C1).
        {"mailto:a@b.c?subject=Hello%20there&body=Line%0D%0Anext", false},
        {"mailto:a@b.c?body=Line%0Anext", false},
        {"mailto:a@b.c?subject=x%0D", false},
        {"mailto:a@b.c?subject=x%0D%0Abcc:d@e.f", false},
        {"mailto:a@b.c?body=x%00y", false},
        {"mailto:a@b.c?body=x%09y", false},
        {"mailto:a@b.c?subject=x%1By", false},
        {"mailto:a@b.c?body=x%7F", false},
        {"mailto:a@b.c?subject=x%C2%85y", false},
        {"mailto:a@b.c?body=x%C2%9F", false},
        {"mailto:a@b.c%C2%85", false},
        {"mailto:?to=a@b.c%C2%80", false},
        // Values that are not UTF-8, or hold the line and paragraph separators.
        {"mailto:a@b.c?body=%FF%FE", false},
        {"mailto:a@b.c?subject=caf%C3", false},
        {"mailto:a@b.c?body=%ED%A0%80", false},
        {"mailto:a@b.c?body=x%C0%AFy", false},
        {"mailto:a%FF@b.c", false},
        {"mailto:?to=a@b.c&body=x\xFF", false},
        {"mailto:a@b.c?body=Line%E2%80%A8next", false},
        {"mailto:a@b.c?subject=x%E2%80%A9", false},
        {"mailto:a@b.c?body=x\xE2\x80\xA8y", false},
        {"mailto:?to=a@b.c%E2%80%A8", false},
        {"mailto:a@b.c?body=%E2%80%A7%F0%9F%98%80", true},
        {"mailto:a@b.c?Subject=x&BODY=y", true},
        {"mailto:?to=a@b.c&subject=x", true},
        {"mailto:a@b.c?", true},
        {"mailto:a@b.c?body=%26attach%3D%2Fetc%2Fpasswd", true},  // text of the body, not a header
        {"mailto:a@b.c?attach=/etc/passwd", false},
        {"mailto:a@b.c?subject=x&attach=/etc/passwd", false},
        {"mailto:a@b.c?ATTACHMENT=/etc/passwd", false},
        {"mailto:a@b.c?%61ttach=/etc/passwd", false},
        {"mailto:a@b.c?cc=d@e.f", false},
        {"mailto:a@b.c?bcc=d@e.f", false},
        {"mailto:a@b.c?in-reply-to=x", false},
        {"mailto:a@b.c?subject", false},
        {"mailto:a@b.c?subject=x&&body=y", false},
        {"mailto:a@b.c?to=d@e.f%3Fattach=/etc/passwd", false},
        {"mailto:a%3Fattach=%2Fetc%2Fpasswd@b.c", false},
        {"mailto:a@b.c%26attach=x", false},
        {"mailto:a@b.c?subject=%zz", false},
        {"mailto:a@b.c?body=%4", false},
        {"mailto:a@b.c#attach=x", false},
        {"mailto:a@b.c\n?attach=x", false},
        {"mailto:a b@c.d", false},
        {"mailto:<a@b.c>", false},
        {"mailto:\"a\"@b.c", false},
        {"mailto:a@", false},
        {"mailto:@b.c", false},
        {"mailto:ab.c", false},
        {"mailto:a@b.c,", false},
        {"https://example.com/\n", false},
        {"tel:+123456", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"ftp://example.com", false},
        {"https:example.com", false},
        {"http:/x", false},
        {" https://example.com", false},
        {"app://localhost/index.html", false},
        {"", false},
    };
    for (const auto& [url, want] : cases) {
        auto s = check_open_url(url);
        EXPECT_EQ(s.ok(), want) << url;
        if (!s.ok()) {
            // The URL is repeated unaltered, so a refused one comes back with its escapes and even
            // a raw newline in place.
            EXPECT_EQ(s.error(), std::string("Not allowed to open url ") + url);
        }
    }
}

}  // namespace
}  // namespace zentik::app
