#pragma once
// Calendar sources: connecting Google and Microsoft 365 calendar accounts
// through the vendor service, synchronising them on demand, and listing,
// selecting and removing accounts and calendars.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "calendar/sync.hpp"
#include "commands/context.hpp"
#include "common/result.hpp"
#include "db/calendar.hpp"
#include "json/value.hpp"

namespace zentik::commands {

struct CalendarOauthStart {
    std::string device_code;
    std::string authorize_url;
    std::uint64_t expires_in = 600;
    std::uint64_t interval = 5;
};
void to_json(json::Json& j, const CalendarOauthStart& s);

struct CalendarOauthPollResult {
    std::string status;
    std::optional<std::int64_t> account_id;
    std::optional<std::string> error_code;
    std::optional<std::string> error_description;
    // What the interface decides a refusal on (consent_required), sent only
    // when set; the two texts above are the vendor service's own.
    std::optional<ErrorCode> code;
};
void to_json(json::Json& j, const CalendarOauthPollResult& r);

// A calendar as its account lists it (without the account's id).
struct CalendarView : db::calendar::Calendar {};
void to_json(json::Json& j, const CalendarView& c);

struct CalendarAccountView : db::calendar::Account {
    std::vector<CalendarView> calendars;
};
void to_json(json::Json& j, const CalendarAccountView& a);

Result<calendar::CalendarSyncReport> calendar_sync_now(Context& ctx);
Result<CalendarOauthStart> calendar_oauth_start(Context& ctx, std::string provider);
Result<CalendarOauthPollResult> calendar_oauth_poll(Context& ctx, std::string device_code, std::string provider);
Result<std::string> calendar_apple_status(Context& ctx);
Status calendar_apple_connect(Context& ctx);
Result<std::vector<CalendarAccountView>> calendar_list_accounts(Context& ctx);
Status calendar_set_calendar_selected(Context& ctx, std::int64_t calendar_id, bool selected);
Status calendar_disconnect(Context& ctx, std::int64_t account_id);

}  // namespace zentik::commands
