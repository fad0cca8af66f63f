#pragma once
// The settings table as the interface sees it, and the Jira connection made
// with an API token (non-secret parts in settings, the token in the keyring,
// the live connection in the application state).
#include <optional>
#include <string>

#include "commands/context.hpp"
#include "common/result.hpp"
#include "db/setting_keys.hpp"
#include "json/value.hpp"

namespace zentik::commands {

Result<std::optional<std::string>> settings_get(Context& ctx, std::string key);
Status settings_set(Context& ctx, std::string key, std::string value);
Result<json::Json> settings_get_all(Context& ctx);
Result<json::Json> settings_load_jira_config(Context& ctx);
Status settings_save_jira_config(Context& ctx, std::string base_url, std::string email, std::string api_token);
Status settings_disconnect_jira(Context& ctx);

}  // namespace zentik::commands
