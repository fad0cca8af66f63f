/*
 * Takes a Jira sign-in from device code to working connection. Starting and polling talk to the
 * vendor endpoint, and an approved poll stores the token pair. Listing and selecting sites talk to
 * Atlassian with the stored token, so they need a grant that is already in place. Selection writes
 * the connection settings and swaps the in-memory config, in that order, once Jira has answered
 * for the chosen site.
 */
#include "commands/jira_oauth.hpp"

#include <array>

#include "common/utf8.hpp"

#include "commands/json_members.hpp"
#include "commands/vendor_request.hpp"
#include "db/setting_keys.hpp"
#include "db/settings.hpp"
#include "http/client.hpp"
#include "http/reason.hpp"
#include "http/url.hpp"
#include "jira/client.hpp"
#include "jira/text.hpp"

namespace zentik::commands {

namespace {

// These two stand in when the start answer gives no usable expires_in or interval; they match the
// member defaults of JiraOauthStart.
constexpr std::uint64_t kDefaultExpiresIn = 600;
constexpr std::uint64_t kDefaultInterval = 5;

}  // namespace

void to_json(json::Json& j, const JiraOauthStart& s) {
    j = json::Json::object();
    j["device_code"] = s.device_code;
    j["authorize_url"] = s.authorize_url;
    j["expires_in"] = s.expires_in;
    j["interval"] = s.interval;
}

// The interface gets just the status word; the tokens of an approved poll are stored and never
// returned.
void to_json(json::Json& j, const JiraOauthPollResult& r) { j = json::Json{{"status", r.status}}; }

void to_json(json::Json& j, const JiraSite& s) {
    j = json::Json::object();
    j["cloud_id"] = s.cloud_id;
    j["name"] = s.name;
    j["url"] = s.url;
}

Result<JiraOauthStart> jira_oauth_start(Context& ctx) {
    auto& st = *ctx.state;
    http::Request request;
    request.method = "POST";
    request.url = st.endpoints.vendor + "/api/v1/jira/oauth/start";
    auto response = st.http_client->send(request);
    if (!response.ok()) return prefixed("Failed to start Jira sign-in: ", std::move(response).take_error());
    // 503 and 429 must be tested before the general range check, which would turn them into plain
    // errors without a code the caller can act on.
    if (response->status == 503) return err(ErrorCode::oauth_not_configured, "oauth_not_configured");
    if (response->status == 429) return err(ErrorCode::rate_limited, "Server error: " + http::status_text(429));
    if (response->status < 200 || response->status > 299)
        return err("Server error: " + http::status_text(response->status));
    ZK_TRY_ASSIGN(auto body, read_json_body(*response));

    JiraOauthStart start;
    start.device_code = text_member(body, "device_code").value_or("");
    // A missing address becomes empty text here and is then turned away by the https check below.
    start.authorize_url = text_member(body, "authorize_url").value_or("");
    start.expires_in = u64_member(body, "expires_in").value_or(kDefaultExpiresIn);
    start.interval = u64_member(body, "interval").value_or(kDefaultInterval);
    // The interface opens this address in the browser: only https is taken.
    if (!http::is_https_url(start.authorize_url))
        return err("Failed to start Jira sign-in: the sign-in address is not an https address");
    return start;
}

Result<JiraOauthPollResult> jira_oauth_poll(Context& ctx, std::string device_code) {
    auto& st = *ctx.state;
    http::Request request;
    request.method = "POST";
    request.url = st.endpoints.vendor + "/api/v1/jira/oauth/poll";
    request.headers = {{"Content-Type", "application/json"}};
    // Bytes that are not valid UTF-8 are replaced; with the default handler dump would throw
    // instead.
    request.body = json::Json{{"device_code", device_code}}.dump(-1, ' ', false, json::Json::error_handler_t::replace);
    auto response = st.http_client->send(request);
    if (!response.ok()) return prefixed("Failed to poll Jira sign-in: ", std::move(response).take_error());
    // A cut answer or a time-out is the poll's own transport failure; an
    // answer that came whole is read as JSON before its status is looked at.
    if (auto broken = broken_transfer("Failed to poll Jira sign-in: ", *response)) return std::move(*broken);
    // Redirects are refused before parsing, since their body need not be JSON and the caller would
    // then see a misleading parse error.
    if (auto redirect = http::redirect_refusal("Server", response->status)) return err(*redirect);
    ZK_TRY_ASSIGN(auto body, read_json_body(*response));

    // 403, 404, 410 and 428 are normal outcomes of a poll, so they come back as a successful
    // Result with a status word. While the user has not yet decided, a 428 yields
    // "authorization_pending" and the caller can poll again.
    switch (response->status) {
        case 200: {
            const std::string access = text_member(body, "access_token").value_or("");
            const std::string refresh = text_member(body, "refresh_token").value_or("");
            const std::int64_t lifetime = i64_member(body, "expires_in").value_or(3600);
            // Both tokens must be present before anything is stored: without the refresh token the
            // access token could not be renewed once its lifetime ends.
            if (access.empty() || refresh.empty())
                return err(ErrorCode::invalid_answer, "Server returned an incomplete token response");
            // Storing comes before reporting, so "approved" means the tokens were saved; a failed
            // write fails the poll. Clearing the reauth mark afterwards is best effort.
            ZK_TRY(persist_token_pair(st, access, refresh, lifetime));
            (void)db::settings::remove(*st.pool, setting_keys::kJiraOAuthNeedsReauth);
            return JiraOauthPollResult{"approved"};
        }
        case 403: return JiraOauthPollResult{"denied"};
        case 404: return JiraOauthPollResult{"invalid"};
        case 410: return JiraOauthPollResult{"expired"};
        case 428: return JiraOauthPollResult{"authorization_pending"};
        // Any other status passes on the body's own word: a 400 whose body has status "slow_down"
        // returns "slow_down", and one without that member returns "error".
        default: return JiraOauthPollResult{text_member(body, "status").value_or("error")};
    }
}

// An answer that is not a JSON array is an error, while an unusable element is skipped so that the
// other sites still show. An empty array gives an empty list.
Result<std::vector<JiraSite>> parse_accessible_resources(std::string_view text) {
    auto parsed = json::parse(text);
    if (!parsed.ok()) return prefixed("Failed to parse sites: ", std::move(parsed).take_error());
    if (!parsed->is_array()) return err("Unexpected sites response");
    std::vector<JiraSite> sites;
    for (const auto& element : parsed->items()) {
        auto id = text_member(element, "id");
        auto url = text_member(element, "url");
        if (!id || !url) continue;
        // Slashes are stripped first, so the address check, the stored url and a fallback name all
        // work on the same text.
        std::string site_url = http::strip_trailing_slashes(*url);
        // Site addresses become the workspace id and the base of browse links.
        if (!http::is_http_url(site_url)) continue;
        auto name = text_member(element, "name");
        // The fallback is copied into a string of its own because site_url is moved from on the
        // next line.
        std::string shown = name ? *name : std::string(utf8::trim(site_url));
        sites.push_back(JiraSite{std::move(*id), std::move(shown), std::move(site_url)});
    }
    return sites;
}

Result<std::vector<JiraSite>> jira_oauth_list_sites(Context& ctx) {
    auto& st = *ctx.state;
    ZK_TRY_ASSIGN(auto token, ensure_fresh_access_token(st));
    http::Request request;
    request.url = st.endpoints.atlassian + "/oauth/token/accessible-resources";
    request.headers = {{"Authorization", "Bearer " + token}, {"Accept", "application/json"}};
    auto response = st.http_client->send(request);
    if (!response.ok()) return prefixed("Failed to list Jira sites: ", std::move(response).take_error());
    // This request bypasses the Jira client, so a 401 is reported here as an error and not retried
    // with a renewed token.
    if (response->status < 200 || response->status > 299)
        return err("Atlassian error: " + http::status_text(response->status));
    auto text = response->text();
    if (!text.ok()) return prefixed("Failed to read sites: ", std::move(text).take_error());
    return parse_accessible_resources(*text);
}

// Tries the site with a real request before writing any connection setting: a bad address, a
// missing token or a failed get_myself returns early and leaves the previous site's settings in
// place.
Result<jira::JiraUser> jira_oauth_select_site(Context& ctx, std::string cloud_id, std::string site_url) {
    auto& st = *ctx.state;
    const std::string site = http::strip_trailing_slashes(site_url);
    if (!http::is_http_url(site)) return err("Invalid Jira site address: it must be an http(s) address");

    ZK_TRY_ASSIGN(auto token, ensure_fresh_access_token(st));
    // The cloud id is one path segment of the gateway address, whatever it holds.
    const std::string base = st.endpoints.atlassian + "/ex/jira/" + http::encode_path_segment(cloud_id);
    // The client is built from the new base and token, because the config held in the state still
    // describes the previous connection.
    auto client = oauth_client(st, base, token);
    ZK_TRY_ASSIGN(auto user, client.get_myself());
    // The token Jira accepted (renewed if the first one was refused).
    std::string accepted = client.auth_header().substr(std::string_view("Bearer ").size());

    {
        // One transaction covers the new values and the removals, so a failed write cannot leave
        // settings that mix two sites. The block ends it before the in-memory state is touched.
        ZK_TRY_ASSIGN(auto tx, st.pool->write_tx());
        const std::pair<const char*, std::string> rows[] = {{setting_keys::kJiraAuthType, "oauth"},
                                                            {setting_keys::kJiraBaseUrl, base},
                                                            {setting_keys::kJiraSiteUrl, site},
                                                            {setting_keys::kJiraCloudId, cloud_id}};
        for (const auto& [key, value] : rows) ZK_TRY(db::settings::set(tx.conn(), key, value));
        // Email, account id and avatar may belong to the previously connected account and must not
        // be shown or matched against the new one.
        ZK_TRY(db::settings::remove_all(
            tx.conn(), std::array{setting_keys::kJiraEmail, setting_keys::kJiraAccountId, setting_keys::kJiraAvatarUrl,
                                  setting_keys::kJiraOAuthNeedsReauth}));
        ZK_TRY(tx.commit());
    }
    (void)st.secrets->delete_secret("jira_api_token");
    // Replaced only after the commit, so a failed write leaves memory and settings both on the old
    // connection. It takes the gateway base, as the base URL row does, and not the site address.
    st.replace_jira_config(state::JiraConfig{base, state::OAuthAuth{std::move(accepted)}});
    return user;
}

}  // namespace zentik::commands
