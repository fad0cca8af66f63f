/*
 * Reads and writes the settings table and keeps the Jira connection consistent across its three
 * places: settings rows, stored secrets and the live configuration in the application state.
 * Loading combines rows and token into a connection and answers with a masked token. Saving writes
 * rows, then the token, then swaps the live configuration, putting the old rows back if either of
 * the first two steps fails. Disconnecting deletes the secrets before it clears the rows and the
 * live configuration.
 */
#include "commands/settings.hpp"

#include <array>
#include <map>
#include <vector>

#include "db/settings.hpp"

namespace zentik::commands {

namespace {

namespace keys = setting_keys;

// The keys that make up an API-token connection in the settings table.
constexpr std::array<const char*, 3> kConnectionKeys = {keys::kJiraBaseUrl, keys::kJiraEmail, keys::kJiraAuthType};

// The keys the interface's Jira configuration shows.
constexpr std::array<const char*, 6> kJiraConfigKeys = {keys::kJiraBaseUrl, keys::kJiraEmail,
                                                        keys::kJiraSiteUrl, keys::kJiraAuthType,
                                                        keys::kJiraCloudId, keys::kJiraOAuthNeedsReauth};

}  // namespace

Result<std::optional<std::string>> settings_get(Context& ctx, std::string key) {
    return db::settings::get(*ctx.state->pool, key);
}

Status settings_set(Context& ctx, std::string key, std::string value) {
    return db::settings::set(*ctx.state->pool, key, value);
}

Result<json::Json> settings_get_all(Context& ctx) {
    ZK_TRY_ASSIGN(auto entries, db::settings::all(*ctx.state->pool));
    json::Json out = json::Json::object();
    for (auto& [key, value] : entries) out[key] = std::move(value);
    return out;
}

Result<json::Json> settings_load_jira_config(Context& ctx) {
    auto& st = *ctx.state;
    ZK_TRY_ASSIGN(auto entries, db::settings::values_of(*st.pool, kJiraConfigKeys));
    // With none of the listed keys stored the answer is JSON null, not an empty object, and no
    // secret is read.
    if (entries.empty()) return json::Json(nullptr);

    std::map<std::string, std::string> map;
    for (auto& [key, value] : entries) map[key] = std::move(value);
    auto type_it = map.find(keys::kJiraAuthType);
    // A missing type counts as "api_token". The default also goes into the map, so the interface
    // receives a type even when no row holds one.
    std::string auth_type = type_it == map.end() ? "api_token" : type_it->second;
    map[keys::kJiraAuthType] = auth_type;

    auto base = map.find(keys::kJiraBaseUrl);
    std::optional<state::JiraConfig> connect;
    std::string masked_key;
    if (auth_type == "oauth") {
        // A failed secret read ends the command with that error, while an absent token only leaves
        // the connection unset and the stored settings are still returned.
        ZK_TRY_ASSIGN(auto token, st.secrets->get_secret("jira_oauth_access_token"));
        if (token && base != map.end()) {
            connect = state::JiraConfig{base->second, state::OAuthAuth{*token}};
            masked_key = "jira_oauth_token";
        }
    } else {
        ZK_TRY_ASSIGN(auto token, st.secrets->get_secret("jira_api_token"));
        auto email = map.find(keys::kJiraEmail);
        // All three parts are needed: with a token and an address but no e-mail, nothing is
        // adopted and no masked entry is added.
        if (token && base != map.end() && email != map.end()) {
            connect = state::JiraConfig{base->second, state::ApiTokenAuth{email->second, *token}};
            masked_key = "jira_api_token";
        }
    }
    if (connect) {
        // Every window loads the connection when it starts: the caches of the
        // connection in use are kept unless the stored one differs from it.
        st.adopt_jira_config(std::move(*connect));
        // Tells the interface that a token is stored without handing it over. The entry appears
        // only when a complete connection was built, under "jira_api_token" or "jira_oauth_token".
        map[masked_key] = "***";
    }

    json::Json out = json::Json::object();
    for (const auto& [k, v] : map) out[k] = v;
    return out;
}

Status settings_save_jira_config(Context& ctx, std::string base_url, std::string email, std::string api_token) {
    auto& st = *ctx.state;
    auto& pool = *st.pool;

    // Remember what the connection keys held, so that a failed token write can
    // put them back: new address and e-mail must never sit beside the old token,
    // which the next start would otherwise send to the new host.
    std::map<std::string, std::optional<std::string>> before;
    // All old values are read before the first write, so a failed read returns with nothing
    // changed.
    for (const char* key : kConnectionKeys) {
        ZK_TRY_ASSIGN(before[key], db::settings::get(pool, key));
    }
    // Puts the old rows back in one transaction: a key that had a value gets it again, and one
    // that had none is removed. Any failure leaves before the commit. Callers return their
    // original error, not one from here.
    auto restore = [&] {
        auto tx = pool.write_tx();
        if (!tx.ok()) return;
        for (const auto& [key, value] : before) {
            auto r = value ? db::settings::set(tx->conn(), key, *value) : db::settings::remove(tx->conn(), key);
            if (!r.ok()) return;
        }
        (void)tx->commit();
    };

    const std::array<std::pair<const char*, std::string>, 3> upserts = {
        std::pair<const char*, std::string>{keys::kJiraBaseUrl, base_url},
        {keys::kJiraEmail, email},
        {keys::kJiraAuthType, "api_token"}};
    // Each row is written on its own, so a failure at the e-mail comes after the new address is
    // already stored; hence the restore here too.
    for (const auto& [key, value] : upserts) {
        auto r = db::settings::set(pool, key, value);
        if (!r.ok()) {
            restore();
            return r;
        }
    }

    // The token is written after the rows and before any OAuth leftovers are deleted, so a failure
    // here leaves the old OAuth tokens in place for the restored rows.
    if (auto s = st.secrets->set_secret("jira_api_token", api_token); !s.ok()) {
        restore();
        return s;
    }

    // Leftovers of an OAuth connection; their failures don't undo the save.
    (void)st.secrets->delete_secret("jira_oauth_access_token");
    (void)st.secrets->delete_secret("jira_oauth_refresh_token");
    (void)db::settings::remove_all(
        pool, std::array{keys::kJiraOAuthExpiresAt, keys::kJiraCloudId, keys::kJiraOAuthNeedsReauth});

    // Reached only once both rows and token are stored, so the live connection does not run ahead
    // of what the next start will load.
    st.replace_jira_config(state::JiraConfig{base_url, state::ApiTokenAuth{email, api_token}});

    (void)db::settings::remove_all(pool, std::array{keys::kJiraAccountId, keys::kJiraSiteUrl});
    return ok_status();
}

Status settings_disconnect_jira(Context& ctx) {
    auto& st = *ctx.state;
    // Secrets go first: a failed delete returns its error with the settings rows and the live
    // connection still in place. Secrets deleted earlier in the loop stay deleted.
    for (const char* entry : {"jira_api_token", "jira_oauth_access_token", "jira_oauth_refresh_token"}) {
        ZK_TRY(st.secrets->delete_secret(entry));
    }
    // Results are ignored here, so one row that cannot be removed does not stop the others or keep
    // the live connection open.
    for (const char* key :
         {keys::kJiraBaseUrl, keys::kJiraEmail, keys::kJiraAccountId, keys::kJiraAvatarUrl, keys::kJiraSiteUrl,
          keys::kJiraAuthType, keys::kJiraOAuthExpiresAt, keys::kJiraCloudId, keys::kJiraOAuthNeedsReauth}) {
        (void)db::settings::remove(*st.pool, key);
    }
    // An empty configuration leaves the application state without a Jira connection.
    st.replace_jira_config(std::nullopt);
    return ok_status();
}

}  // namespace zentik::commands
