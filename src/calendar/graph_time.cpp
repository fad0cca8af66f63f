/*
 * Turns a wall-clock text plus a zone name into one instant. graph_instant drives the work:
 * parse_wall_clock reads the text, resolve_zone finds the zone, and the zone then supplies the
 * offset for that local time. The text is checked first, so when both parts are bad the date error
 * is the one returned. The only data shared between calls is the constant table of zone names.
 */
#include "calendar/graph_time.hpp"

namespace zentik::calendar::graph {

// Etc names carry the reversed POSIX sign, so "UTC-11" pairs with "Etc/GMT+11", eleven hours
// behind UTC. The row count is part of the type declared in the header, so adding or dropping a
// row means changing 80 in both places; with too few rows the rest would be filled with empty
// pairs.
const std::array<std::pair<std::string_view, std::string_view>, 80> kWindowsZones = {{
    {"Dateline Standard Time", "Etc/GMT+12"},
    {"UTC-11", "Etc/GMT+11"},
    {"Hawaiian Standard Time", "Pacific/Honolulu"},
    {"Alaskan Standard Time", "America/Anchorage"},
    {"Pacific Standard Time (Mexico)", "America/Tijuana"},
    {"Pacific Standard Time", "America/Los_Angeles"},
    {"US Mountain Standard Time", "America/Phoenix"},
    {"Mountain Standard Time (Mexico)", "America/Mazatlan"},
    {"Mountain Standard Time", "America/Denver"},
    {"Central America Standard Time", "America/Guatemala"},
    {"Central Standard Time", "America/Chicago"},
    {"Central Standard Time (Mexico)", "America/Mexico_City"},
    {"Canada Central Standard Time", "America/Regina"},
    {"SA Pacific Standard Time", "America/Bogota"},
    {"Eastern Standard Time", "America/New_York"},
    {"US Eastern Standard Time", "America/Indiana/Indianapolis"},
    {"Venezuela Standard Time", "America/Caracas"},
    {"Atlantic Standard Time", "America/Halifax"},
    {"SA Western Standard Time", "America/La_Paz"},
    {"Pacific SA Standard Time", "America/Santiago"},
    {"Newfoundland Standard Time", "America/St_Johns"},
    {"E. South America Standard Time", "America/Sao_Paulo"},
    {"Argentina Standard Time", "America/Argentina/Buenos_Aires"},
    {"SA Eastern Standard Time", "America/Cayenne"},
    {"UTC-02", "Etc/GMT+2"},
    {"Azores Standard Time", "Atlantic/Azores"},
    {"UTC", "Etc/UTC"},
    {"GMT Standard Time", "Europe/London"},
    {"Greenwich Standard Time", "Atlantic/Reykjavik"},
    {"Morocco Standard Time", "Africa/Casablanca"},
    {"W. Europe Standard Time", "Europe/Berlin"},
    {"Central Europe Standard Time", "Europe/Budapest"},
    {"Romance Standard Time", "Europe/Paris"},
    {"Central European Standard Time", "Europe/Warsaw"},
    {"W. Central Africa Standard Time", "Africa/Lagos"},
    {"GTB Standard Time", "Europe/Bucharest"},
    {"E. Europe Standard Time", "Europe/Chisinau"},
    {"FLE Standard Time", "Europe/Kiev"},
    {"Israel Standard Time", "Asia/Jerusalem"},
    {"South Africa Standard Time", "Africa/Johannesburg"},
    {"Egypt Standard Time", "Africa/Cairo"},
    {"Jordan Standard Time", "Asia/Amman"},
    {"Middle East Standard Time", "Asia/Beirut"},
    {"Turkey Standard Time", "Europe/Istanbul"},
    {"Kaliningrad Standard Time", "Europe/Kaliningrad"},
    {"Belarus Standard Time", "Europe/Minsk"},
    {"Russian Standard Time", "Europe/Moscow"},
    {"Arab Standard Time", "Asia/Riyadh"},
    {"E. Africa Standard Time", "Africa/Nairobi"},
    {"Iran Standard Time", "Asia/Tehran"},
    {"Arabian Standard Time", "Asia/Dubai"},
    {"Azerbaijan Standard Time", "Asia/Baku"},
    {"Georgian Standard Time", "Asia/Tbilisi"},
    {"Caucasus Standard Time", "Asia/Yerevan"},
    {"Ekaterinburg Standard Time", "Asia/Yekaterinburg"},
    {"Pakistan Standard Time", "Asia/Karachi"},
    {"West Asia Standard Time", "Asia/Tashkent"},
    {"India Standard Time", "Asia/Kolkata"},
    {"Sri Lanka Standard Time", "Asia/Colombo"},
    {"Nepal Standard Time", "Asia/Kathmandu"},
    {"Central Asia Standard Time", "Asia/Almaty"},
    {"Bangladesh Standard Time", "Asia/Dhaka"},
    {"N. Central Asia Standard Time", "Asia/Novosibirsk"},
    {"SE Asia Standard Time", "Asia/Bangkok"},
    {"North Asia Standard Time", "Asia/Krasnoyarsk"},
    {"China Standard Time", "Asia/Shanghai"},
    {"Singapore Standard Time", "Asia/Singapore"},
    {"W. Australia Standard Time", "Australia/Perth"},
    {"Taipei Standard Time", "Asia/Taipei"},
    {"Tokyo Standard Time", "Asia/Tokyo"},
    {"Korea Standard Time", "Asia/Seoul"},
    {"Cen. Australia Standard Time", "Australia/Adelaide"},
    {"AUS Central Standard Time", "Australia/Darwin"},
    {"E. Australia Standard Time", "Australia/Brisbane"},
    {"AUS Eastern Standard Time", "Australia/Sydney"},
    {"Tasmania Standard Time", "Australia/Hobart"},
    {"Vladivostok Standard Time", "Asia/Vladivostok"},
    {"New Zealand Standard Time", "Pacific/Auckland"},
    {"Fiji Standard Time", "Pacific/Fiji"},
    {"Tonga Standard Time", "Pacific/Tongatapu"},
}};

// The database is asked first, so a table row matters only for a name the database does not hold.
const date::time_zone* resolve_zone(std::string_view name) {
    // Names from the network are only ever looked up in the database, never opened as paths.
    if (const auto* z = datetime::find_zone(name)) return z;
    // The match is exact, including letter case. A matching row ends the search, and the result
    // can still be null if the database lacks the zone it names.
    for (const auto& [windows, iana] : kWindowsZones)
        if (windows == name) return datetime::find_zone(iana);
    return nullptr;
}

namespace {

// Backslash is escaped as well as the quote, so the end of the quoted text stays unambiguous: a"b
// becomes "a\"b". Other bytes are copied as they are.
std::string quoted(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

// Reads exactly n ASCII digits, so signs and spaces are refused. The length test comes before any
// indexing. On failure value may hold a partial number, so callers must not use it.
bool digits(std::string_view s, std::size_t at, std::size_t n, int& value) {
    if (at + n > s.size()) return false;
    value = 0;
    for (std::size_t i = at; i < at + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        value = value * 10 + (s[i] - '0');
    }
    return true;
}

}  // namespace

Result<date::local_time<std::chrono::nanoseconds>> parse_wall_clock(std::string_view t) {
    // YYYY-MM-DDTHH:MM:SS[.f+]
    int y, mo, d, h, mi, s;
    auto at = [&](std::size_t i, char c) { return i < t.size() && t[i] == c; };
    // Nineteen is the length of the form without a fraction. A shorter text gets this error even
    // when its characters are also wrong.
    if (t.size() < 19) return err(datetime::kTooShort);
    // The six fields start out uninitialised. The chain stops at the first mismatch and returns,
    // so they are used further down only once all of them have been read.
    if (!digits(t, 0, 4, y) || !at(4, '-') || !digits(t, 5, 2, mo) || !at(7, '-') || !digits(t, 8, 2, d) ||
        !at(10, 'T') || !digits(t, 11, 2, h) || !at(13, ':') || !digits(t, 14, 2, mi) || !at(16, ':') ||
        !digits(t, 17, 2, s))
        return err(datetime::kInvalid);
    std::int64_t nanos = 0;
    std::size_t i = 19;
    if (i < t.size()) {
        // Only a fraction may follow the seconds; a zone designator such as "Z" ends here as too
        // long.
        if (t[i] != '.') return err(datetime::kTooLong);
        ++i;
        const std::size_t first = i;
        int places = 0;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
            // Digits after the ninth are read but dropped, so the fraction is truncated, not
            // rounded, and nanos stays below one billion.
            if (places < 9) {
                nanos = nanos * 10 + (t[i] - '0');
                ++places;
            }
            ++i;
        }
        if (i == first) return err(datetime::kInvalid);
        // Scales a short fraction up to nanoseconds: ".25" gives 25 after two places, and seven
        // more zeros make 250000000.
        while (places < 9) {
            nanos *= 10;
            ++places;
        }
        if (i != t.size()) return err(datetime::kTooLong);
    }
    const date::year_month_day ymd{date::year(y), date::month(static_cast<unsigned>(mo)),
                                   date::day(static_cast<unsigned>(d))};
    // ok() refuses days the month does not have, such as 31 April. The time needs its own limits
    // because the sum below would quietly carry hour 24 into the next day. A leap second written
    // as 60 is refused too.
    if (!ymd.ok() || h > 23 || mi > 59 || s > 59) return err(datetime::kOutOfRange);
    return date::local_days(ymd) + std::chrono::hours(h) + std::chrono::minutes(mi) + std::chrono::seconds(s) +
           std::chrono::nanoseconds(nanos);
}

std::string bad_date_time(std::string_view text, std::string_view why) {
    return "bad Graph dateTime " + quoted(text) + ": " + std::string(why);
}

// A missing zone is read as UTC. A zone name that is present but unknown is an error and does not
// fall back to UTC.
Result<datetime::SysTime> graph_instant(const GraphTime& t) {
    const std::string zone_name = t.time_zone ? *t.time_zone : std::string("UTC");
    auto wall = parse_wall_clock(t.date_time);
    // The parser gives only a short reason; the input text is added here so that the message shows
    // what was rejected.
    if (!wall.ok())
        return reworded(std::move(wall).take_error(),
                        [&](const std::string& why) { return bad_date_time(t.date_time, why); });
    const date::time_zone* zone = resolve_zone(zone_name);
    if (!zone) return err(std::string(kUnknownZonePrefix) + zone_name);
    // The second try moves one hour ahead to leave a daylight-saving gap. In New York 02:30 does
    // not exist on the spring change day, so 03:30 is tried and, at offset -4 h, gives 07:30 UTC.
    // If the shifted time is also inside a gap, the call fails.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto local = *wall + std::chrono::hours(attempt);
        // The zone lookup works in whole seconds, so only its argument is floored; local keeps the
        // fraction for the result. Flooring, unlike truncation, also picks the right second for
        // times before 1970.
        const auto info = zone->get_info(date::floor<std::chrono::seconds>(local));
        // Subtracting the offset turns local time into UTC: 12:00 at +02:00 is 10:00. Only a
        // nonexistent time goes round again.
        if (info.result == date::local_info::unique || info.result == date::local_info::ambiguous) {
            // The first offset of an overlap gives the earlier instant.
            return datetime::SysTime(local.time_since_epoch() - info.first.offset);
        }
    }
    // Reports the time as it was received, not the shifted one.
    return err("nonexistent local time " + t.date_time + " in " + zone_name);
}

}  // namespace zentik::calendar::graph
