#pragma once
// Jira access for commands: the client of one command built from the current
// connection, and the OAuth token pair kept fresh through the vendor service
// (one refresh at a time, under the application's Jira refresh lock).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "db/pool.hpp"
#include "jira/client.hpp"
#include "state/app_state.hpp"

namespace zentik::commands {

inline constexpr const char* kJiraNotConfigured = "Jira not configured. Go to Settings to set up connection.";
inline constexpr const char* kJiraAuthExpired = "Jira authorization expired. Please reconnect in Settings.";

// Keyring entries of an OAuth connection.
inline constexpr const char* kOAuthAccessEntry = "jira_oauth_access_token";
inline constexpr const char* kOAuthRefreshEntry = "jira_oauth_refresh_token";

// The client for the current connection: Basic for an API token; for OAuth a
// token good for at least 60 more seconds (refreshed when needed), sent as Bearer.
Result<jira::JiraClient> client_for_state(state::AppState& st);

// A client for an OAuth REST base. When Jira refuses the token (401), the
// token is renewed once through the vendor service, unless another request
// renewed it meanwhile, and the request is sent again.
jira::JiraClient oauth_client(state::AppState& st, std::string_view base_url, const std::string& access_token);

// The stored access token when it has at least 60 s left, else a refreshed one.
Result<std::string> ensure_fresh_access_token(state::AppState& st);

// Stores both tokens in the keyring and the expiry (now + lifetime, saturated)
// in the settings, then gives an OAuth connection the new access token.
Status persist_token_pair(state::AppState& st, const std::string& access_token, const std::string& refresh_token,
                          std::int64_t lifetime_secs);

// The stored expiry in epoch seconds; anything unreadable counts as none.
std::optional<std::int64_t> read_expires_at(db::Pool& pool);

// After Jira refused `refused_token`: a renewed token to retry with, an error
// to fail with (the grant was refused), or none to keep Jira's own answer.
std::optional<Result<std::string>> renew_refused_token(state::AppState& st, const std::string& refused_token);

}  // namespace zentik::commands
