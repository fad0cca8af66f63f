#pragma once
// Sign-in to the vendor service by device flow. The core relays single
// requests; the polling loop lives in the interface. The session is the token
// in the keyring and the account's e-mail in the settings table.
#include <cstdint>
#include <optional>
#include <string>

#include "commands/context.hpp"
#include "common/result.hpp"
#include "db/setting_keys.hpp"
#include "json/value.hpp"

namespace zentik::commands {

struct DeviceFlowStart {
    std::string device_code;
    std::string user_code;
    std::string verification_url;
    std::uint64_t expires_in = 600;
    std::uint64_t interval = 5;
};
void to_json(json::Json& j, const DeviceFlowStart& s);

struct DevicePollResult {
    std::string status;
    std::optional<std::string> token;
    std::optional<std::string> email;
};
void to_json(json::Json& j, const DevicePollResult& r);

struct AuthToken {
    std::string token;
    std::string email;
};
void to_json(json::Json& j, const AuthToken& t);

inline constexpr const char* kSessionTokenEntry = "zentik_session_token";
inline constexpr const char* kSessionEmailKey = setting_keys::kSessionEmail;

Result<DeviceFlowStart> auth_start_device_flow(Context& ctx);
Result<DevicePollResult> auth_poll_device_token(Context& ctx, std::string device_code);
Status auth_save_token(Context& ctx, std::string token, std::string email);
Result<std::optional<AuthToken>> auth_load_token(Context& ctx);
Status auth_logout(Context& ctx);

}  // namespace zentik::commands
