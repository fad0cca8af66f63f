/*
 * Checks how a Graph wall-clock time and its zone name become an instant, and that the table of
 * Windows zone names is complete and usable. Conversion results, good or bad, are turned into one
 * text, so a single table can hold both. Daylight-saving gaps and overlaps, unknown zones and
 * malformed times each have their own rows.
 */
#include <gtest/gtest.h>

#include <set>

#include "calendar/graph_time.hpp"

namespace zentik::calendar::graph {
namespace {

// Success and failure share one string form, so a row that expects an error is compared in the
// same way as one that expects a time.
std::string utc(const Result<datetime::SysTime>& r) {
    return r.ok() ? datetime::format_rfc3339_seconds(*r, datetime::find_zone("UTC")) : "error: " + r.error();
}

struct Case {
    const char* date_time;
    std::optional<std::string> zone;
    const char* expected;  // UTC stamp, or the error text
};

TEST(GraphInstant, ConvertsWallClocksAcrossZonesGapsAndOverlaps) {
    // A missing zone means UTC. In the spring gap 02:30 is read with the offset before the change,
    // +01:00, giving 01:30 UTC. In the overlap the summer offset wins: 02:30 minus two hours is
    // 00:30 UTC, and 01:30 Eastern minus four is 05:30. Names are case-sensitive.
    const Case cases[] = {
        {"2024-05-01T09:30:00.0000000", std::nullopt, "2024-05-01T09:30:00+00:00"},
        {"2024-05-01T09:30:00.0000000", "UTC", "2024-05-01T09:30:00+00:00"},
        {"2024-05-01T09:30:00", "Pacific Standard Time", "2024-05-01T16:30:00+00:00"},
        {"2024-05-01T09:30:00", "Europe/Berlin", "2024-05-01T07:30:00+00:00"},
        {"2024-05-01T09:30:00", "India Standard Time", "2024-05-01T04:00:00+00:00"},
        // Spring gap: 02:30 does not exist; an hour later is 03:30 summer time.
        {"2024-03-31T02:30:00", "W. Europe Standard Time", "2024-03-31T01:30:00+00:00"},
        // Autumn overlap: the earlier of the two instants.
        {"2024-10-27T02:30:00", "W. Europe Standard Time", "2024-10-27T00:30:00+00:00"},
        {"2024-11-03T01:30:00", "Eastern Standard Time", "2024-11-03T05:30:00+00:00"},
        {"2024-05-01T09:30:00", "pacific standard time", "error: unknown time zone: pacific standard time"},
        {"2024-05-01T09:30:00", "Mars Standard Time", "error: unknown time zone: Mars Standard Time"},
        // Zone names are looked up in the database, never opened as files.
        {"2024-05-01T09:30:00", "../../../etc/passwd", "error: unknown time zone: ../../../etc/passwd"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.date_time) + " " + c.zone.value_or("-"));
        EXPECT_EQ(utc(graph_instant(GraphTime{c.date_time, c.zone})), c.expected);
    }
}

TEST(GraphInstant, RefusesZoneDesignatorsAndMalformedTexts) {
    // Even a Z is refused although the zone given is UTC: the zone comes only from its own field.
    for (const char* text : {"2024-05-01T09:30:00Z", "2024-05-01T09:30:00+02:00", "2024-05-01 09:30:00",
                             "2024-13-01T09:30:00", "2024-05-01T09:30"}) {
        SCOPED_TRACE(text);
        auto r = graph_instant(GraphTime{text, std::string("UTC")});
        ASSERT_FALSE(r.ok());
        // rfind from position 0 is a starts-with test; the reason after the colon is left open.
        EXPECT_EQ(r.error().rfind("bad Graph dateTime \"" + std::string(text) + "\": ", 0), 0u) << r.error();
    }
}

TEST(GraphInstant, WindowsTableHasItsEightyUniqueRowsAndEveryZoneResolves) {
    // Size, first, last and one middle row together catch a lost, added or shifted row.
    ASSERT_EQ(kWindowsZones.size(), 80u);
    EXPECT_EQ(kWindowsZones.front().first, "Dateline Standard Time");
    EXPECT_EQ(kWindowsZones[30].second, "Europe/Berlin");
    EXPECT_EQ(kWindowsZones.back().second, "Pacific/Tongatapu");
    std::set<std::string_view> names;
    for (const auto& [windows, iana] : kWindowsZones) {
        // insert reports false for a name already in the set, which exposes a duplicate row.
        EXPECT_TRUE(names.insert(windows).second) << windows;
        EXPECT_NE(resolve_zone(windows), nullptr) << windows << " -> " << iana;
    }
}

}  // namespace
}  // namespace zentik::calendar::graph
