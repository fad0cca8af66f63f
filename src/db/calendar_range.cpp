#include "db/calendar_range.hpp"

#include <algorithm>
#include <deque>
#include <functional>
#include <limits>
#include <unordered_set>
#include <utility>

#include "db/columns.hpp"
#include "db/read_tx.hpp"

namespace zentik::db::calendar {

namespace {

// A meeting is listed when it has no live decision (a "logged" decision whose
// worklog was deleted is stale), no copy of it elsewhere has one (nor had one
// that was kept when the copy's row went), no local worklog already records
// it, and it passes the filters.
constexpr std::string_view kRangeQuery =
    "SELECT e.id, c.account_id, a.provider, c.name AS calendar_name, c.color AS calendar_color, e.external_id, "
    "e.series_id, e.title, e.text_snippet, e.starts_at, e.ends_at, e.all_day, e.my_response, e.transparency, "
    "e.is_online_meeting FROM calendar_events e JOIN calendar_calendars c ON c.id = e.calendar_id "
    "JOIN calendar_accounts a ON a.id = c.account_id LEFT JOIN calendar_event_decisions d ON d.event_id = e.id "
    "AND NOT (d.status = 'logged' AND d.worklog_id IS NULL) WHERE d.event_id IS NULL AND NOT EXISTS ( "
    "SELECT 1 FROM calendar_events de JOIN calendar_event_decisions dd ON dd.event_id = de.id "
    "AND NOT (dd.status = 'logged' AND dd.worklog_id IS NULL) WHERE de.title = e.title "
    "AND julianday(de.starts_at) = julianday(e.starts_at) AND julianday(de.ends_at) = julianday(e.ends_at)) "
    "AND NOT EXISTS ( SELECT 1 FROM calendar_kept_decisions kd WHERE NOT (kd.status = 'logged' AND "
    "kd.worklog_id IS NULL) AND kd.title = e.title AND julianday(kd.starts_at) = julianday(e.starts_at) "
    "AND julianday(kd.ends_at) = julianday(e.ends_at)) "
    "AND NOT EXISTS ( SELECT 1 FROM worklogs w WHERE w.description = e.title "
    "AND julianday(w.started_at) = julianday(e.starts_at) AND w.duration_seconds = "
    "CAST(strftime('%s', e.ends_at) AS INTEGER) - CAST(strftime('%s', e.starts_at) AS INTEGER)) "
    "AND e.is_cancelled = 0 AND c.selected = 1 AND substr(e.starts_at, 1, 10) >= ?1 "
    "AND substr(e.starts_at, 1, 10) <= ?2 AND (?3 = 0 OR e.all_day = 0) "
    "AND (?4 = 0 OR e.my_response <> 'declined') AND (?5 = 0 OR e.transparency <> 'free') "
    "AND (?6 = 1 OR e.my_response <> 'tentative') "
    "AND (CAST(strftime('%s', e.ends_at) AS INTEGER) - CAST(strftime('%s', e.starts_at) AS INTEGER)) >= ?7 "
    "ORDER BY julianday(e.starts_at), e.id";

// The same listing read in parts: the meetings with a live decision, which
// hide themselves and every copy, then the meetings of the range that pass
// the plain filters, then one indexed lookup per remaining meeting for a
// worklog that already records it. Instants, lengths and the
// order are computed here instead of by date functions on every row.
constexpr std::string_view kRangeCandidates =
    "SELECT e.id, e.calendar_id, e.external_id, e.series_id, e.title, e.text_snippet, e.starts_at, e.ends_at, "
    "e.all_day, e.my_response, e.transparency, e.is_online_meeting FROM calendar_events e "
    "JOIN calendar_calendars c ON c.id = e.calendar_id JOIN calendar_accounts a ON a.id = c.account_id "
    "WHERE e.is_cancelled = 0 AND c.selected = 1 AND substr(e.starts_at, 1, 10) >= ?1 "
    "AND substr(e.starts_at, 1, 10) <= ?2 AND (?3 = 0 OR e.all_day = 0) "
    "AND (?4 = 0 OR e.my_response <> 'declined') AND (?5 = 0 OR e.transparency <> 'free') "
    "AND (?6 = 1 OR e.my_response <> 'tentative')";

// The selected calendars with their accounts, read once for all their meetings.
constexpr std::string_view kSelectedCalendars =
    "SELECT c.id, c.account_id, a.provider, c.name, c.color FROM calendar_calendars c "
    "JOIN calendar_accounts a ON a.id = c.account_id WHERE c.selected = 1";

// Meetings with a live decision ("logged" with its worklog, or "ignored"),
// then the live decisions kept for rows that went (no row id: they hide
// copies only). Kept decisions from before their title and start were kept
// have neither and match no copy.
constexpr std::string_view kLiveDecided =
    "SELECT dd.event_id, de.title, de.starts_at, de.ends_at FROM calendar_event_decisions dd "
    "JOIN calendar_events de ON de.id = dd.event_id WHERE NOT (dd.status = 'logged' AND dd.worklog_id IS NULL) "
    "UNION ALL SELECT NULL, kd.title, kd.starts_at, kd.ends_at FROM calendar_kept_decisions kd "
    "WHERE kd.title IS NOT NULL AND kd.starts_at IS NOT NULL "
    "AND NOT (kd.status = 'logged' AND kd.worklog_id IS NULL)";

constexpr std::string_view kRecordingWorklog =
    "SELECT 1 FROM worklogs w WHERE w.description = ?1 AND julianday(w.started_at) = ?2 "
    "AND w.duration_seconds = ?3 LIMIT 1";

std::int64_t saturating_times_60(std::int64_t minutes) {
    std::int64_t out = 0;
    if (__builtin_mul_overflow(minutes, std::int64_t{60}, &out))
        return minutes < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
    return out;
}

Result<PendingEvent> read_pending_event(const Row& row) {
    PendingEvent e;
    ZK_TRY_ASSIGN(e.id, column_int(row, "id"));
    ZK_TRY_ASSIGN(e.account_id, column_int(row, "account_id"));
    ZK_TRY_ASSIGN(e.provider, column_text(row, "provider"));
    ZK_TRY_ASSIGN(e.calendar_name, column_text(row, "calendar_name"));
    ZK_TRY_ASSIGN(e.calendar_color, column_opt_text(row, "calendar_color"));
    ZK_TRY_ASSIGN(e.external_id, column_text(row, "external_id"));
    ZK_TRY_ASSIGN(e.series_id, column_opt_text(row, "series_id"));
    ZK_TRY_ASSIGN(e.title, column_text(row, "title"));
    ZK_TRY_ASSIGN(e.text_snippet, column_text(row, "text_snippet"));
    ZK_TRY_ASSIGN(e.starts_at, column_text(row, "starts_at"));
    ZK_TRY_ASSIGN(e.ends_at, column_text(row, "ends_at"));
    ZK_TRY_ASSIGN(e.all_day, column_bool(row, "all_day"));
    ZK_TRY_ASSIGN(e.my_response, column_text(row, "my_response"));
    ZK_TRY_ASSIGN(e.transparency, column_text(row, "transparency"));
    ZK_TRY_ASSIGN(e.is_online_meeting, column_bool(row, "is_online_meeting"));
    return e;
}

bool is_leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int days_in_month(int y, int m) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && is_leap(y) ? 29 : kDays[m - 1];
}

// Reads `n` decimal digits at `pos`.
bool digits_at(std::string_view t, std::size_t pos, std::size_t n, int& out) {
    out = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const char c = t[pos + i];
        if (c < '0' || c > '9') return false;
        out = out * 10 + (c - '0');
    }
    return true;
}

// A decided meeting's title and instants: every copy of it is hidden.
struct DecidedKey {
    std::string title;
    double start;
    double end;
};
struct DecidedProbe {
    std::string_view title;
    double start;
    double end;
};
struct DecidedHash {
    using is_transparent = void;
    std::size_t operator()(const DecidedProbe& k) const {
        std::size_t h = std::hash<std::string_view>{}(k.title);
        h ^= std::hash<double>{}(k.start) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
        h ^= std::hash<double>{}(k.end) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
        return h;
    }
    std::size_t operator()(const DecidedKey& k) const { return (*this)(DecidedProbe{k.title, k.start, k.end}); }
};
struct DecidedEqual {
    using is_transparent = void;
    static DecidedProbe probe(const DecidedKey& k) { return {k.title, k.start, k.end}; }
    static DecidedProbe probe(const DecidedProbe& k) { return k; }
    template <class A, class B>
    bool operator()(const A& a, const B& b) const {
        const DecidedProbe x = probe(a), y = probe(b);
        return x.title == y.title && x.start == y.start && x.end == y.end;
    }
};
using DecidedSet = std::unordered_set<DecidedKey, DecidedHash, DecidedEqual>;

// Where a listed meeting sorts, and what a worklog that records it is matched on.
struct CandidateKey {
    double start;
    std::int64_t length;
    std::int64_t id;
    std::size_t index;
};

// Column positions of kRangeCandidates.
enum Col : int {
    kId,
    kCalendarId,
    kExternalId,
    kSeriesId,
    kTitle,
    kTextSnippet,
    kStartsAt,
    kEndsAt,
    kAllDay,
    kMyResponse,
    kTransparency,
    kIsOnlineMeeting
};

// Whether the row's values read as its record's fields without a fault. The
// other text columns are NOT NULL with text affinity, so they always read as
// text; the flags have integer affinity but could hold other values.
bool usual_types(const CachedStatement& st) {
    using T = ColumnType;
    if (st.column_type(kAllDay) != T::Integer || st.column_type(kIsOnlineMeeting) != T::Integer) return false;
    const T series = st.column_type(kSeriesId);
    return series == T::Text || series == T::Null;
}

struct CalendarInfo {
    std::int64_t id;
    std::int64_t account_id;
    std::string provider;
    std::string name;
    std::optional<std::string> color;
};

std::optional<std::string> opt_text(const CachedStatement& st, int i) {
    if (st.column_type(i) == ColumnType::Null) return std::nullopt;
    return std::string(st.column_text(i));
}

// nullopt when a calendar's values would not read as the record's fields.
Result<std::optional<std::vector<CalendarInfo>>> selected_calendars(Connection& conn) {
    using T = ColumnType;
    std::vector<CalendarInfo> out;
    ZK_TRY_ASSIGN(auto st, conn.statement(kSelectedCalendars));
    for (;;) {
        ZK_TRY_ASSIGN(bool row, st.step());
        if (!row) break;
        if (st.column_type(1) != T::Integer || st.column_type(2) != T::Text || st.column_type(3) != T::Text ||
            (st.column_type(4) != T::Text && st.column_type(4) != T::Null))
            return std::optional<std::vector<CalendarInfo>>{};
        out.push_back({st.column_int(0), st.column_int(1), std::string(st.column_text(2)),
                       std::string(st.column_text(3)), opt_text(st, 4)});
    }
    return std::optional<std::vector<CalendarInfo>>{std::move(out)};
}

// The listing without the plain query: nullopt when some stored value is not
// in the form this reading covers (an unusual column type, a start or end
// text in another form), so that the plain query answers instead.
Result<std::optional<std::vector<PendingEvent>>> quick_events_range(Connection& conn, const std::string& date_from,
                                                                    const std::string& date_to, const EventFilters& f) {
    using Out = std::optional<std::vector<PendingEvent>>;
    const std::int64_t min_length = saturating_times_60(f.min_minutes);
    // One snapshot for the three reads, as one statement would see; nothing
    // is written, so it ends by rolling back whenever the listing returns.
    ZK_TRY_ASSIGN(auto snapshot, ReadTx::begin(conn));

    // Decided meetings: each one and every copy of it, in any calendar or
    // account, is hidden.
    std::unordered_set<std::int64_t> decided_ids;
    DecidedSet decided;
    {
        ZK_TRY_ASSIGN(auto st, conn.statement(kLiveDecided));
        for (;;) {
            ZK_TRY_ASSIGN(bool row, st.step());
            if (!row) break;
            if (st.column_type(0) != ColumnType::Null) decided_ids.insert(st.column_int(0));
            for (int i = 1; i < 4; ++i)
                if (st.column_type(i) != ColumnType::Text) return Out{};
            auto start = quick_stored_instant(st.column_text(2));
            auto end = quick_stored_instant(st.column_text(3));
            if (!start || !end) return Out{};
            decided.insert(DecidedKey{std::string(st.column_text(1)), start->julian_day, end->julian_day});
        }
    }

    ZK_TRY_ASSIGN(auto calendars, selected_calendars(conn));
    if (!calendars) return Out{};
    const CalendarInfo* calendar = nullptr;
    // A deque: the records stay in place while it grows.
    std::deque<PendingEvent> views;
    std::vector<CandidateKey> keys;
    keys.reserve(512);
    {
        ZK_TRY_ASSIGN(auto st, conn.statement(kRangeCandidates));
        ZK_TRY(st.bind(1, std::string_view(date_from)));
        ZK_TRY(st.bind(2, std::string_view(date_to)));
        ZK_TRY(st.bind(3, std::int64_t{f.hide_all_day}));
        ZK_TRY(st.bind(4, std::int64_t{f.hide_declined}));
        ZK_TRY(st.bind(5, std::int64_t{f.hide_free}));
        ZK_TRY(st.bind(6, std::int64_t{f.show_tentative}));
        for (;;) {
            ZK_TRY_ASSIGN(bool row, st.step());
            if (!row) break;
            if (decided_ids.contains(st.column_int(kId))) continue;
            if (!usual_types(st)) return Out{};
            auto start = quick_stored_instant(st.column_text(kStartsAt));
            auto end = quick_stored_instant(st.column_text(kEndsAt));
            if (!start || !end) return Out{};
            const std::int64_t length = end->unix_seconds - start->unix_seconds;
            if (length < min_length) continue;
            if (decided.contains(DecidedProbe{st.column_text(kTitle), start->julian_day, end->julian_day})) continue;
            const std::int64_t calendar_id = st.column_int(kCalendarId);
            if (!calendar || calendar->id != calendar_id) {
                calendar = nullptr;
                for (const auto& c : *calendars)
                    if (c.id == calendar_id) calendar = &c;
                if (!calendar) return Out{};  // not in the snapshot: cannot happen within one read
            }
            PendingEvent& e = views.emplace_back();
            e.id = st.column_int(kId);
            e.account_id = calendar->account_id;
            e.provider = calendar->provider;
            e.calendar_name = calendar->name;
            e.calendar_color = calendar->color;
            e.external_id = st.column_text(kExternalId);
            e.series_id = opt_text(st, kSeriesId);
            e.title = st.column_text(kTitle);
            e.text_snippet = st.column_text(kTextSnippet);
            e.starts_at = st.column_text(kStartsAt);
            e.ends_at = st.column_text(kEndsAt);
            e.all_day = st.column_int(kAllDay) != 0;
            e.my_response = st.column_text(kMyResponse);
            e.transparency = st.column_text(kTransparency);
            e.is_online_meeting = st.column_int(kIsOnlineMeeting) != 0;
            keys.push_back({start->julian_day, length, e.id, views.size() - 1});
        }
    }
    if (views.empty()) return Out{std::vector<PendingEvent>{}};

    std::sort(keys.begin(), keys.end(), [](const CandidateKey& a, const CandidateKey& b) {
        if (a.start != b.start) return a.start < b.start;
        return a.id < b.id;
    });
    std::vector<PendingEvent> out;
    out.reserve(keys.size());
    {
        ZK_TRY_ASSIGN(auto st, conn.statement(kRecordingWorklog));
        for (const auto& k : keys) {
            PendingEvent& e = views[k.index];
            st.reset();
            ZK_TRY(st.bind(1, std::string_view(e.title)));
            ZK_TRY(st.bind(2, k.start));
            ZK_TRY(st.bind(3, k.length));
            ZK_TRY_ASSIGN(bool recorded, st.step());
            if (!recorded) out.push_back(std::move(e));
        }
    }
    return Out{std::move(out)};
}

}  // namespace

std::optional<StoredInstant> quick_stored_instant(std::string_view t) {
    if (t.size() != 20 && t.size() != 25) return std::nullopt;
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    if (!digits_at(t, 0, 4, y) || t[4] != '-' || !digits_at(t, 5, 2, mo) || t[7] != '-' || !digits_at(t, 8, 2, d) ||
        t[10] != 'T' || !digits_at(t, 11, 2, h) || t[13] != ':' || !digits_at(t, 14, 2, mi) || t[16] != ':' ||
        !digits_at(t, 17, 2, s))
        return std::nullopt;
    int offset_minutes = 0;
    if (t.size() == 20) {
        if (t[19] != 'Z') return std::nullopt;
    } else {
        int oh = 0, om = 0;
        if ((t[19] != '+' && t[19] != '-') || !digits_at(t, 20, 2, oh) || t[22] != ':' || !digits_at(t, 23, 2, om))
            return std::nullopt;
        // The database takes offsets up to 14:59 and nothing beyond.
        if (oh > 14 || om > 59) return std::nullopt;
        offset_minutes = (t[19] == '-' ? -1 : 1) * (oh * 60 + om);
    }
    // Ordinary dates and times only; the rest (years near the ends of the
    // database's range, day 31 of a short month, hour 24) is read by the database.
    if (y < 1000 || y > 8999 || mo < 1 || mo > 12 || d < 1 || d > days_in_month(y, mo) || h > 23 || mi > 59 || s > 59)
        return std::nullopt;
    // The Julian day count the database uses, in milliseconds.
    int yy = y, mm = mo;
    if (mm <= 2) {
        --yy;
        mm += 12;
    }
    const int a = yy / 100;
    const int b = 2 - a + a / 4;
    const int x1 = 36525 * (yy + 4716) / 100;
    const int x2 = 306001 * (mm + 1) / 10000;
    const std::int64_t ms = (2 * (std::int64_t{x1} + x2 + d + b) - 3049) * 43'200'000 + std::int64_t{h} * 3'600'000 +
                            std::int64_t{mi} * 60'000 + std::int64_t{s} * 1'000 - std::int64_t{offset_minutes} * 60'000;
    return StoredInstant{static_cast<double>(ms) / 86'400'000.0, ms / 1'000 - std::int64_t{210'866'760'000}};
}

Result<std::vector<PendingEvent>> pending_events(Pool& pool, const std::string& date_from, const std::string& date_to,
                                                 const EventFilters& f) {
    {
        ZK_TRY_ASSIGN(auto conn, pool.acquire());
        ZK_TRY_ASSIGN(auto quick, quick_events_range(*conn, date_from, date_to, f));
        if (quick) return std::move(*quick);
    }
    return pending_events_single_query(pool, date_from, date_to, f);
}

Result<std::vector<PendingEvent>> pending_events_single_query(Pool& pool, const std::string& date_from,
                                                              const std::string& date_to, const EventFilters& f) {
    std::vector<PendingEvent> out;
    std::vector<Value> params = {date_from,
                                 date_to,
                                 std::int64_t{f.hide_all_day},
                                 std::int64_t{f.hide_declined},
                                 std::int64_t{f.hide_free},
                                 std::int64_t{f.show_tentative},
                                 saturating_times_60(f.min_minutes)};
    ZK_TRY(pool.for_each(kRangeQuery, params, [&out](const Row& row) -> Status {
        ZK_TRY_ASSIGN(auto e, read_pending_event(row));
        out.push_back(std::move(e));
        return ok_status();
    }));
    return out;
}

}  // namespace zentik::db::calendar
