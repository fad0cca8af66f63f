/*
 * Builds the Jira client for a command and keeps the OAuth token behind it usable. An API-token
 * connection gets its client directly; an OAuth one first passes through the stored-token check,
 * which leads to a refresh when too little time is left. The client also carries a callback that
 * renews the token when Jira refuses it mid-command. Both paths meet in one refresh routine that
 * runs under the refresh lock and stores the new pair before handing out the access token. The
 * keyring holds the tokens, the settings hold the expiry, and the in-memory connection holds a
 * copy of the access token.
 */
#include "commands/jira_access.hpp"

#include <charconv>
#include <chrono>
#include <limits>
#include <mutex>

#include "commands/json_members.hpp"
#include "datetime/datetime.hpp"
#include "db/setting_keys.hpp"
#include "db/settings.hpp"
#include "http/client.hpp"
#include "json/value.hpp"

namespace zentik::commands {

namespace {

constexpr std::int64_t kFreshMarginSecs = 60;
constexpr std::int64_t kDefaultLifetimeSecs = 3600;
constexpr const char* kBearer = "Bearer ";

std::int64_t now_secs(const state::AppState& st) {
    return std::chrono::floor<std::chrono::seconds>(st.clock->now()).time_since_epoch().count();
}

// The stored token when the expiry leaves at least the margin; none when a refresh is needed.
std::optional<Result<std::string>> fresh_stored_token(state::AppState& st) {
    auto expiry = read_expires_at(*st.pool);
    // With the clock at 1000, an expiry of 1060 still passes and 1059 asks for a refresh.
    if (!expiry || *expiry < datetime::saturating_add(now_secs(st), kFreshMarginSecs)) return std::nullopt;
    auto token = st.secrets->get_secret(kOAuthAccessEntry);
    // A keyring error is returned as a result, not as none: ensure_fresh_access_token passes it
    // on, while renew_refused_token goes on to a refresh.
    if (!token.ok()) return Result<std::string>(std::move(token).take_error());
    if (!*token) return std::nullopt;
    return Result<std::string>(std::move(**token));
}

// A missing or unreadable lifetime counts as one hour.
std::int64_t lifetime_member(const json::Value& v) {
    return i64_member(v, "expires_in").value_or(kDefaultLifetimeSecs);
}

// The vendor service refused the refresh token. Its tokens, expiry and the
// connection are forgotten only while that grant is still the stored one: a
// sign-in or an API-token connection made meanwhile is left alone.
void forget_refused_grant(state::AppState& st, const std::string& refused_refresh_token) {
    auto current = st.secrets->get_secret(kOAuthRefreshEntry);
    // If the keyring can't be read, the grant can't be confirmed as the refused one, so nothing is
    // deleted.
    if (!current.ok() || !*current || **current != refused_refresh_token) return;
    (void)st.secrets->delete_secret(kOAuthAccessEntry);
    (void)st.secrets->delete_secret(kOAuthRefreshEntry);
    (void)db::settings::remove(*st.pool, setting_keys::kJiraOAuthExpiresAt);
    (void)db::settings::set(*st.pool, setting_keys::kJiraOAuthNeedsReauth, "true");
    st.jira_config.with([](std::optional<state::JiraConfig>& cfg) {
        if (cfg && std::holds_alternative<state::OAuthAuth>(cfg->auth)) cfg.reset();
    });
}

struct RefreshOutcome {
    Result<std::string> token;
    // Set only on a 401 from the vendor service; it lets renew_refused_token tell a lost grant
    // from a failure that may pass.
    bool refused = false;
};

// One refresh through the vendor service; the caller holds jira_refresh_lock.
RefreshOutcome refresh_locked(state::AppState& st) {
    auto stored = st.secrets->get_secret(kOAuthRefreshEntry);
    if (!stored.ok()) return {std::move(stored).take_error()};
    if (!*stored) return {err(kJiraAuthExpired)};
    // This copy is what a 401 is later compared with, as the stored token may have been replaced
    // while the request was out.
    const std::string refresh_token = **stored;

    http::Request request;
    request.method = "POST";
    request.url = st.endpoints.vendor + "/api/v1/jira/oauth/refresh";
    request.headers = {{"Content-Type", "application/json"}};
    // The replace handler substitutes invalid UTF-8, where the default one would throw.
    request.body =
        json::Json{{"refresh_token", refresh_token}}.dump(-1, ' ', false, json::Json::error_handler_t::replace);
    request.carries_credentials = true;
    auto response = st.http_client->send(request);
    if (!response.ok()) return {prefixed("Failed to refresh Jira token: ", std::move(response).take_error())};

    const int status = response->status;
    if (status == 401) {
        forget_refused_grant(st, refresh_token);
        return {err(kJiraAuthExpired), true};
    }
    // Other failures leave the stored tokens and the connection alone, so a later call can try the
    // same grant again.
    if (status < 200 || status > 299)
        return {err("Could not refresh Jira authorization (server error " + std::to_string(status) + "). Will retry.")};

    auto text = response->text();
    if (!text.ok()) return {prefixed("Failed to parse refresh response: ", std::move(text).take_error())};
    auto parsed = json::parse(*text);
    if (!parsed.ok()) return {prefixed("Failed to parse refresh response: ", std::move(parsed).take_error())};
    const std::string access = text_member(*parsed, "access_token").value_or("");
    const std::string refresh = text_member(*parsed, "refresh_token").value_or("");
    // Checked before anything is stored, so an incomplete answer leaves the old pair in place.
    if (access.empty() || refresh.empty()) return {err("Refresh returned an incomplete token response")};
    if (auto s = persist_token_pair(st, access, refresh, lifetime_member(*parsed)); !s.ok())
        return {std::move(s).take_error()};
    return {access};
}

}  // namespace

std::optional<std::int64_t> read_expires_at(db::Pool& pool) {
    auto stored = db::settings::get(pool, setting_keys::kJiraOAuthExpiresAt);
    if (!stored.ok() || !*stored) return std::nullopt;
    const std::string text = **stored;
    std::string_view digits(text);
    bool negative = false;
    // from_chars takes no plus sign, and no minus for an unsigned type, so one sign is removed by
    // hand.
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    // Rejects an empty text, a lone sign and a second sign, as in "+-5".
    if (digits.empty() || digits.front() < '0' || digits.front() > '9') return std::nullopt;
    // Read the magnitude unsigned so that the most negative value parses too.
    std::uint64_t magnitude = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    // Parsing must reach the end: "12x" stops at the x and gives none, as does a number too large
    // for 64 bits.
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (negative) {
        if (magnitude > kMax + 1) return std::nullopt;
        // The magnitude 9223372036854775808 doesn't fit a signed value, so the minimum is returned
        // directly instead of being negated.
        return magnitude == kMax + 1 ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(magnitude);
    }
    if (magnitude > kMax) return std::nullopt;
    return static_cast<std::int64_t>(magnitude);
}

Status persist_token_pair(state::AppState& st, const std::string& access_token, const std::string& refresh_token,
                          std::int64_t lifetime_secs) {
    ZK_TRY(st.secrets->set_secret(kOAuthAccessEntry, access_token));
    ZK_TRY(st.secrets->set_secret(kOAuthRefreshEntry, refresh_token));
    const std::int64_t expires_at = datetime::saturating_add(now_secs(st), lifetime_secs);
    // Written after both tokens, so a new expiry is never recorded when a keyring write failed.
    ZK_TRY(db::settings::set(*st.pool, setting_keys::kJiraOAuthExpiresAt, std::to_string(expires_at)));
    st.jira_config.with([&](std::optional<state::JiraConfig>& cfg) {
        if (!cfg) return;
        if (auto* oauth = std::get_if<state::OAuthAuth>(&cfg->auth)) oauth->access_token = access_token;
    });
    return ok_status();
}

Result<std::string> ensure_fresh_access_token(state::AppState& st) {
    // Tried without the lock first, so callers with a fresh token don't wait for a refresh in
    // progress.
    if (auto token = fresh_stored_token(st)) return std::move(*token);
    std::lock_guard lock(st.jira_refresh_lock);
    // A refresh that finished while this caller waited left a fresh token.
    if (auto token = fresh_stored_token(st)) return std::move(*token);
    return refresh_locked(st).token;
}

std::optional<Result<std::string>> renew_refused_token(state::AppState& st, const std::string& refused_token) {
    std::lock_guard lock(st.jira_refresh_lock);
    // The expiry alone can't be trusted here, since Jira refused a token that may still look
    // fresh. Only a different stored token proves a renewal; the same one goes on to a refresh.
    if (auto token = fresh_stored_token(st); token && token->ok() && token->value() != refused_token)
        return std::move(*token);
    auto outcome = refresh_locked(st);
    if (outcome.token.ok() || outcome.refused) return std::move(outcome.token);
    return std::nullopt;
}

// The callbacks hold the state by reference, so it must outlive the client.
jira::JiraClient oauth_client(state::AppState& st, std::string_view base_url, const std::string& access_token) {
    auto client = jira::JiraClient::with_auth_header(st.http_client, base_url, kBearer + access_token);
    client.log_to(st.log_sink);
    // The refresh token never goes to Jira, but it is masked in Jira's words all the same.
    client.mask_also([&st]() -> std::vector<std::string> {
        // Read at each call, because a refresh replaces the stored token.
        auto refresh = st.secrets->get_secret(kOAuthRefreshEntry);
        if (!refresh.ok() || !*refresh) return {};
        return {std::move(**refresh)};
    });
    client.on_unauthorized([&st](const std::string& refused) -> std::optional<Result<std::string>> {
        const std::string_view prefix(kBearer);
        // The refused value may be the whole header: "Bearer abc" becomes "abc", to match the bare
        // token in the keyring. The prefix is put back on the renewed one.
        std::string token = refused.rfind(prefix, 0) == 0 ? refused.substr(prefix.size()) : refused;
        auto renewed = renew_refused_token(st, token);
        if (!renewed) return std::nullopt;
        if (!renewed->ok()) return Result<std::string>(std::move(*renewed).take_error());
        return Result<std::string>(kBearer + renewed->value());
    });
    return client;
}

Result<jira::JiraClient> client_for_state(state::AppState& st) {
    // Works on a copy, as a refused refresh below can clear the shared connection.
    auto config = st.jira_config_copy();
    if (!config) return err(kJiraNotConfigured);
    if (std::holds_alternative<state::ApiTokenAuth>(config->auth)) {
        auto client = jira::JiraClient::from_config(st.http_client, *config);
        client.log_to(st.log_sink);
        return client;
    }
    ZK_TRY_ASSIGN(auto token, ensure_fresh_access_token(st));
    return oauth_client(st, config->base_url, token);
}

}  // namespace zentik::commands
