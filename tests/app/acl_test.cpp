#include <gtest/gtest.h>

#include "app/acl.hpp"

namespace zentik::app {
namespace {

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

struct Case {
    const char* op;
    const char* label;
    const char* page;
    bool allowed;
};

TEST(Acl, GrantsTheListedOperationsToTheFourWindowsOnTheAppOrigin) {
    const char* page = "app://localhost/index.html?view=settings";
    const Case cases[] = {
        {"plugin:window|create", "main", page, true},
        {"plugin:window|show", "settings", page, true},
        {"plugin:window|hide", "calendar", page, true},
        {"plugin:window|unminimize", "team-stats", page, true},
        {"plugin:window|start_dragging", "main", page, true},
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
            EXPECT_EQ(r.error(), std::string("Command ") + c.op + " not allowed by ACL");
        }
    }
}

TEST(Acl, BuiltinNamesCarryThePluginPrefix) {
    EXPECT_TRUE(is_builtin_name("plugin:window|show"));
    EXPECT_TRUE(is_builtin_name("plugin:"));
    EXPECT_FALSE(is_builtin_name("settings_get"));
    EXPECT_FALSE(is_builtin_name("Plugin:window|show"));
}

TEST(Acl, OpenUrlScopeIsMailtoTelHttpAndHttps) {
    const std::pair<const char*, bool> cases[] = {
        {"https://example.com/a?b=c", true},
        {"http://example.com", true},
        {"HTTPS://EXAMPLE.COM", true},
        {"mailto:someone@example.com", true},
        {"tel:+123456", true},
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
            EXPECT_EQ(s.error(), std::string("Not allowed to open url ") + url);
        }
    }
}

}  // namespace
}  // namespace zentik::app
