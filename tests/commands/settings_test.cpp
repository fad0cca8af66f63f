/*
 * Drives the settings commands by name through a CoreFixture and checks what they leave in three
 * places: the settings table, the keyring and the live connection held in memory. Tests seed the
 * table and the keyring directly, run a command with JSON arguments, then compare its answer with
 * the state that results. The rules held here are that tokens go to the keyring and are masked in
 * answers, that a load with missing pieces leaves the live connection as it was, and that a failed
 * keyring write or delete keeps the earlier settings.
 */
#include <gtest/gtest.h>

#include <set>

#include "commands/settings.hpp"
#include "db/settings.hpp"
#include "support/core_fixture.hpp"

namespace zentik::commands {
namespace {

using testing::CoreFixture;

// GoogleTest builds a new fixture object for each TEST_F, so a test starts with its own core and
// sees no settings from another.
class SettingsTest : public ::testing::Test {
protected:
    // A failed call is recorded with EXPECT and the test goes on with a null Json. A later
    // comparison with nullptr can then still match, but the test is already marked as failed.
    json::Json ok(const std::string& name, const std::string& args = "{}") {
        auto r = core.call(name, args);
        EXPECT_TRUE(r.ok()) << name << ": " << r.error();
        return r.ok() ? r.value() : json::Json();
    }
    // ASSERT_TRUE returns from this helper alone: after a failed write the test is marked as
    // failed, but its body runs on.
    void put(const std::string& key, const std::string& value) {
        ASSERT_TRUE(db::settings::set(core.pool(), key, value).ok());
    }
    // Reads the names through settings_get_all, as a caller of the commands would see them. The
    // set makes comparisons independent of the order of the rows.
    std::set<std::string> keys() {
        std::set<std::string> out;
        json::Json all = ok("settings_get_all");
        for (auto it = all.begin(); it != all.end(); ++it) out.insert(it.key());
        return out;
    }
    CoreFixture core;
};

TEST_F(SettingsTest, GetSetAndGetAll) {
    // A key that was not written answers null rather than an error, which keeps it distinct from
    // the stored empty string checked next.
    EXPECT_EQ(ok("settings_get", R"({"key":"never"})"), nullptr);
    ok("settings_set", R"({"key":"k","value":""})");
    EXPECT_EQ(ok("settings_get", R"({"key":"k"})"), "");
    // The spaces around the value must come back unchanged, so neither writing nor reading may
    // trim it.
    ok("settings_set", R"({"key":"k","value":" v2 "})");
    EXPECT_EQ(ok("settings_get", R"({"key":"k"})"), " v2 ");
    ok("settings_set", R"({"key":"other","value":"1"})");
    EXPECT_EQ(ok("settings_get_all"), json::Json::parse(R"({"k":" v2 ","other":"1"})"));
    // Asks the table itself, because the second write of the same key must replace the row and not
    // add another one beside it.
    auto rows = core.pool().query("SELECT COUNT(*) AS n FROM settings WHERE key = 'k'");
    ASSERT_TRUE(rows.ok());
    EXPECT_EQ(rows->at(0).int64("n"), 1);
}

// The second half shows that the refused call stored nothing: the key still reads as null, not as
// an empty string.
TEST_F(SettingsTest, SetWithoutValueFailsWithTheMissingKeyText) {
    auto r = core.call("settings_set", R"({"key":"k"})");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(),
              "invalid args `value` for command `settings_set`: command settings_set missing required key value");
    EXPECT_EQ(ok("settings_get", R"({"key":"k"})"), nullptr);
}

// One row of the load table: settings are written to the database and secrets to the keyring
// before the load. The expected JSON is the command's answer, while connects tells whether a live
// connection exists afterwards. The two are separate because a load can succeed without
// connecting.
struct LoadCase {
    const char* label;
    std::vector<std::pair<std::string, std::string>> settings;
    std::vector<std::pair<std::string, std::string>> secrets;
    const char* expected;  // JSON
    bool connects;
};

TEST_F(SettingsTest, LoadJiraConfigTable) {
    // The answer names api_token as the sign-in kind when none is stored, unless the settings are
    // empty, which gives null. The kind is matched exactly: "OAuth" takes the API-token path,
    // finds neither e-mail nor API token there, and so doesn't connect or report the access token.
    // Tokens that are found appear as "***". What counts is that a piece is present, not that it
    // has content, so an empty address and e-mail with a token still connect.
    const LoadCase cases[] = {
        {"empty table ignores the keyring", {}, {{"jira_api_token", "t"}}, "null", false},
        {"site url alone connects nothing",
         {{"jira_site_url", "https://x.atlassian.net"}},
         {},
         R"({"jira_auth_type":"api_token","jira_site_url":"https://x.atlassian.net"})",
         false},
        {"api token connection",
         {{"jira_base_url", "https://x.atlassian.net"}, {"jira_email", "a@b.c"}},
         {{"jira_api_token", "secret-token"}},
         R"({"jira_api_token":"***","jira_auth_type":"api_token","jira_base_url":"https://x.atlassian.net","jira_email":"a@b.c"})",
         true},
        {"OAuth in other letter case takes the api-token path",
         {{"jira_base_url", "https://gw/ex/jira/1"}, {"jira_auth_type", "OAuth"}},
         {{"jira_oauth_access_token", "at"}},
         R"({"jira_auth_type":"OAuth","jira_base_url":"https://gw/ex/jira/1"})",
         false},
        {"oauth needs no e-mail",
         {{"jira_base_url", "https://gw/ex/jira/1"}, {"jira_auth_type", "oauth"}, {"jira_cloud_id", "c1"}},
         {{"jira_oauth_access_token", "at"}},
         R"({"jira_auth_type":"oauth","jira_base_url":"https://gw/ex/jira/1","jira_cloud_id":"c1","jira_oauth_token":"***"})",
         true},
        {"empty strings count as present",
         {{"jira_base_url", ""}, {"jira_email", ""}},
         {{"jira_api_token", "t"}},
         R"({"jira_api_token":"***","jira_auth_type":"api_token","jira_base_url":"","jira_email":""})",
         true},
    };
    // The token search at the end of the loop includes the JSON quotes. Without them the
    // one-letter secret "t" would be found inside names such as jira_auth_type.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case needs its own core, since settings or secrets left by an earlier case would
        // complete a connection that should stay incomplete.
        CoreFixture fresh;
        for (auto& [k, v] : c.settings) ASSERT_TRUE(db::settings::set(fresh.pool(), k, v).ok());
        for (auto& [k, v] : c.secrets) ASSERT_TRUE(fresh.keyring().set(k, v).ok());
        auto r = fresh.call("settings_load_jira_config");
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(r.value(), json::Json::parse(c.expected));
        EXPECT_EQ(fresh.state().jira_config_copy().has_value(), c.connects);
        // A token never travels back to the interface.
        for (auto& [k, v] : c.secrets) EXPECT_EQ(r.value().dump().find("\"" + v + "\""), std::string::npos);
    }
}

TEST_F(SettingsTest, LoadWithMissingPiecesLeavesTheLiveConnectionAlone) {
    // The old connection is put straight into the state, with nothing in the table or keyring
    // behind it, so the load has just the new address to work with.
    core.state().jira_config.set(state::JiraConfig{"https://old", state::ApiTokenAuth{"o@x", "old"}});
    put("jira_base_url", "https://new");
    ok("settings_load_jira_config");  // no e-mail and no token: nothing changes
    auto cfg = core.state().jira_config_copy();
    ASSERT_TRUE(cfg);
    EXPECT_EQ(cfg->base_url, "https://old");
}

TEST_F(SettingsTest, LoadKeepsTheSessionCachesUnlessTheConnectionChanged) {
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    const Pairs api_settings = {{"jira_base_url", "https://x.atlassian.net"}, {"jira_email", "a@b.c"}};
    const Pairs api_secrets = {{"jira_api_token", "tok"}};
    const Pairs oauth_settings = {{"jira_base_url", "https://gw/ex/jira/1"}, {"jira_auth_type", "oauth"}};
    const Pairs oauth_secrets = {{"jira_oauth_access_token", "at"}};
    // The flag covers the connection and the caches together: both must survive the second load,
    // or the connection must differ and both caches be empty.
    struct Case {
        const char* label;
        Pairs settings, secrets;              // the connection loaded first
        Pairs later_settings, later_secrets;  // written before the second load
        bool kept;
    };
    // In the last case the OAuth token has the same text as the API token, "tok", and the address
    // is unchanged. The kind of sign-in, with the e-mail that goes with it, is then all that tells
    // the connections apart, so comparing address and token text would not be enough.
    const Case cases[] = {
        {"same api-token connection", api_settings, api_secrets, {}, {}, true},
        {"same OAuth connection", oauth_settings, oauth_secrets, {}, {}, true},
        {"an unrelated setting changed", api_settings, api_secrets, {{"jira_site_url", "https://y"}}, {}, true},
        {"another address", api_settings, api_secrets, {{"jira_base_url", "https://y.atlassian.net"}}, {}, false},
        {"another e-mail", api_settings, api_secrets, {{"jira_email", "z@b.c"}}, {}, false},
        {"another API token", api_settings, api_secrets, {}, {{"jira_api_token", "tok2"}}, false},
        {"another OAuth token", oauth_settings, oauth_secrets, {}, {{"jira_oauth_access_token", "at2"}}, false},
        {"another kind of sign-in",
         api_settings,
         api_secrets,
         {{"jira_auth_type", "oauth"}},
         {{"jira_oauth_access_token", "tok"}},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        CoreFixture fresh;
        for (auto& [k, v] : c.settings) ASSERT_TRUE(db::settings::set(fresh.pool(), k, v).ok());
        for (auto& [k, v] : c.secrets) ASSERT_TRUE(fresh.keyring().set(k, v).ok());
        ASSERT_TRUE(fresh.call("settings_load_jira_config").ok());
        const auto first = fresh.state().jira_config_copy();
        // Without this check two empty connections would compare as equal, and the cases that
        // expect caches to be kept could pass without having connected.
        ASSERT_TRUE(first);
        // The caches are filled after the first load, so what is found in them later is the effect
        // of the second load alone.
        fresh.state().account_id_cache.set("acc-1");
        fresh.state().status_category_cache.set(std::map<std::string, std::string>{{"1", "new"}});

        for (auto& [k, v] : c.later_settings) ASSERT_TRUE(db::settings::set(fresh.pool(), k, v).ok());
        for (auto& [k, v] : c.later_secrets) ASSERT_TRUE(fresh.keyring().set(k, v).ok());
        ASSERT_TRUE(fresh.call("settings_load_jira_config").ok());

        EXPECT_EQ(fresh.state().jira_config_copy() == first, c.kept);
        if (c.kept) {
            EXPECT_EQ(fresh.state().account_id_cache.get(), std::optional<std::string>("acc-1"));
            EXPECT_EQ(
                fresh.state().status_category_cache.get(),
                (std::optional<std::map<std::string, std::string>>(std::map<std::string, std::string>{{"1", "new"}})));
        } else {
            EXPECT_EQ(fresh.state().account_id_cache.get(), std::nullopt);
            EXPECT_EQ(fresh.state().status_category_cache.get(), std::nullopt);
        }
    }
}

TEST_F(SettingsTest, SaveReplacesTheConnectionAndClearsOAuthLeftovers) {
    // These are the traces of an earlier OAuth sign-in. The auth type is among them because the
    // save must overwrite it, not just add missing keys.
    for (auto [k, v] : std::vector<std::pair<std::string, std::string>>{{"jira_cloud_id", "c"},
                                                                        {"jira_oauth_expires_at", "1"},
                                                                        {"jira_oauth_needs_reauth", "true"},
                                                                        {"jira_account_id", "acc"},
                                                                        {"jira_site_url", "https://site"},
                                                                        {"jira_user_name", "Ann"},
                                                                        {"jira_avatar_url", "https://a/1.png"},
                                                                        {"jira_auth_type", "oauth"}})
        put(k, v);
    ASSERT_TRUE(core.keyring().set("jira_oauth_access_token", "at").ok());
    ASSERT_TRUE(core.keyring().set("jira_oauth_refresh_token", "rt").ok());
    core.state().account_id_cache.set("acc");

    ok("settings_save_jira_config", R"({"baseUrl":"https://x.atlassian.net","email":"a@b.c","apiToken":"tok"})");

    // Of the eight seeded keys, five go: cloud id, expiry, re-authentication mark, account id and
    // site address. The three that stay and the new address and e-mail make the five expected
    // here.
    EXPECT_EQ(keys(), (std::set<std::string>{"jira_auth_type", "jira_avatar_url", "jira_base_url", "jira_email",
                                             "jira_user_name"}));
    EXPECT_EQ(ok("settings_get", R"({"key":"jira_auth_type"})"), "api_token");
    // Comparing the whole keyring proves both that the new token was stored and that the two OAuth
    // tokens are gone.
    EXPECT_EQ(core.keyring().entries(), (std::map<std::string, std::string>{{"jira_api_token", "tok"}}));
    auto cfg = core.state().jira_config_copy();
    ASSERT_TRUE(cfg);
    EXPECT_EQ(cfg->base_url, "https://x.atlassian.net");
    ASSERT_TRUE(std::holds_alternative<state::ApiTokenAuth>(cfg->auth));
    EXPECT_EQ(std::get<state::ApiTokenAuth>(cfg->auth).api_token, "tok");
    EXPECT_FALSE(core.state().account_id_cache.get().has_value());
    // The saved settings never hold the token.
    EXPECT_EQ(ok("settings_get_all").dump().find("tok\""), std::string::npos);
}

TEST_F(SettingsTest, FailedTokenWriteLeavesTheOldConnectionWhole) {
    put("jira_base_url", "https://old.atlassian.net");
    put("jira_email", "old@x");
    ASSERT_TRUE(core.keyring().set("jira_api_token", "old-token").ok());
    // Switched on after the old token is stored, because seeding uses the same write that must now
    // fail.
    core.keyring().fail_set(true);

    auto r = core.call("settings_save_jira_config",
                       R"({"baseUrl":"https://new.atlassian.net","email":"new@x","apiToken":"new-token"})");
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().starts_with("Failed to save to keyring: ")) << r.error();

    // The old token must not be paired with the new host at the next start.
    EXPECT_EQ(ok("settings_get", R"({"key":"jira_base_url"})"), "https://old.atlassian.net");
    EXPECT_EQ(ok("settings_get", R"({"key":"jira_email"})"), "old@x");
    // No auth type was seeded, so null shows that the failed save left none of its own behind.
    EXPECT_EQ(ok("settings_get", R"({"key":"jira_auth_type"})"), nullptr);
    EXPECT_FALSE(core.state().jira_config_copy().has_value());
}

TEST_F(SettingsTest, DisconnectRemovesEverythingButTheUserName) {
    // Connecting through the command fills the table, the keyring and the live state, so the
    // disconnect has all three to clear.
    ok("settings_save_jira_config", R"({"baseUrl":"https://x","email":"a@b","apiToken":"tok"})");
    put("jira_user_name", "Ann");
    put("jira_avatar_url", "https://a");
    put("theme", "dark");
    // An OAuth token beside the API token checks that disconnecting empties the keyring of both
    // kinds, whichever one is in use.
    ASSERT_TRUE(core.keyring().set("jira_oauth_refresh_token", "rt").ok());

    ok("settings_disconnect_jira");
    // The avatar goes here although a save keeps it, and the unrelated theme setting must survive.
    EXPECT_EQ(keys(), (std::set<std::string>{"jira_user_name", "theme"}));
    EXPECT_TRUE(core.keyring().entries().empty());
    EXPECT_FALSE(core.state().jira_config_copy().has_value());
    // A second disconnect with nothing connected succeeds too.
    EXPECT_EQ(ok("settings_disconnect_jira"), nullptr);
}

TEST_F(SettingsTest, DisconnectReportsAFailedKeyringDeleteAndKeepsTheConnection) {
    ok("settings_save_jira_config", R"({"baseUrl":"https://x","email":"a@b","apiToken":"tok"})");
    // Switched on after the save, which itself has to clear old OAuth entries from the keyring.
    core.keyring().fail_remove(true);
    auto r = core.call("settings_disconnect_jira");
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().starts_with("Failed to delete from keyring: ")) << r.error();
    // The address must still be there: a disconnect that fails at the keyring may not leave the
    // settings half removed.
    EXPECT_TRUE(keys().count("jira_base_url"));
    EXPECT_TRUE(core.state().jira_config_copy().has_value());
}

}  // namespace
}  // namespace zentik::commands
