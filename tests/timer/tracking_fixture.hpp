/*
 * Lets a test drive the core by command name at a chosen time and then inspect what was stored.
 * The wrapper and the core share one clock object, so moving it with at() affects the commands
 * that follow. call() and ok() go through the command interface, while sql() and lines() use the
 * core's own database pool directly, to set up states or read results. Broken setup, such as a bad
 * zone, instant or statement, throws; a refused command is returned as text by call() and recorded
 * as a test failure by ok().
 */
#pragma once
// A headless core with a clock that stands still until a test moves it, and
// short readers for the timer row and the worklogs it leaves behind.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "datetime/datetime.hpp"
#include "support/core_fixture.hpp"

namespace zentik::testing {

inline const date::time_zone* zone_named(const char* name) {
    const date::time_zone* z = datetime::find_zone(name);
    if (!z) throw std::runtime_error(std::string("unknown zone ") + name);
    return z;
}

// Keeps just the UTC instant: "2024-05-01T09:30:00+02:00" and "2024-05-01T07:30:00Z" give the same
// result. The offset in the text does not set the clock's zone.
inline datetime::SysTime instant(const std::string& rfc3339) {
    auto t = datetime::parse_rfc3339(rfc3339);
    if (!t.ok()) throw std::runtime_error("bad test instant " + rfc3339 + ": " + t.error());
    return t->utc;
}

class TrackingCore {
public:
    // The defaults put local time at 09:30, as Berlin is two hours ahead of UTC on that date.
    explicit TrackingCore(const char* zone = "Europe/Berlin", const std::string& now = "2024-05-01T07:30:00Z")
        : clock_(std::make_shared<datetime::FixedClock>(instant(now), zone_named(zone))), core_(clock_) {}

    datetime::FixedClock& clock() { return *clock_; }
    CoreFixture& core() { return core_; }
    void at(const std::string& rfc3339) { clock_->set(instant(rfc3339)); }

    // The reply as compact JSON text, or "error: {text}".
    std::string call(const std::string& name, const std::string& args = "{}") {
        auto r = core_.call(name, args);
        if (!r.ok()) return "error: " + r.error();
        return r->dump();
    }
    // For steps that must succeed. A failure is recorded without ending the test, and the caller
    // goes on with a default Json, so later checks may fail as well.
    json::Json ok(const std::string& name, const std::string& args = "{}") {
        auto r = core_.call(name, args);
        EXPECT_TRUE(r.ok()) << name << " " << args << ": " << (r.ok() ? "" : r.error());
        return r.ok() ? *r : json::Json();
    }

    // Throws on failure, so a test does not carry on with a state that was never stored.
    void sql(const std::string& statement, const std::vector<db::Value>& params = {}) {
        auto r = core_.pool().execute(statement, params);
        if (!r.ok()) throw std::runtime_error(statement + ": " + r.error());
    }

    // One line per row, columns joined with '|', NULL written as NULL.
    std::vector<std::string> lines(const std::string& query) {
        auto rows = core_.pool().query(query);
        if (!rows.ok()) throw std::runtime_error(query + ": " + rows.error());
        std::vector<std::string> out;
        for (const auto& row : *rows) {
            std::string line;
            for (std::size_t i = 0; i < row.size(); ++i) {
                // The separator goes before every column but the first, so an empty text still
                // holds its place: an empty description shows as "0||0".
                if (i) line += '|';
                const auto& v = row.at(i);
                // Tries null, integer and text in turn and treats the rest as a double, printed
                // with six decimals (1.5 becomes "1.500000"). A text column holding "NULL" looks
                // the same as a real NULL.
                if (std::holds_alternative<std::nullptr_t>(v))
                    line += "NULL";
                else if (const auto* n = std::get_if<std::int64_t>(&v))
                    line += std::to_string(*n);
                else if (const auto* s = std::get_if<std::string>(&v))
                    line += *s;
                else
                    line += std::to_string(std::get<double>(v));
            }
            out.push_back(line);
        }
        return out;
    }

    // The timer row, or "none".
    std::string timer_row() {
        auto l = lines(
            "SELECT issue_key, started_at, is_paused, description, prior_segments_secs FROM active_timer WHERE id = 1");
        return l.empty() ? "none" : l.front();
    }
    // Every worklog in id order.
    std::vector<std::string> worklogs() {
        // The column order is part of the expected strings in the tests, so changing it here means
        // changing them too.
        return lines(
            "SELECT issue_key, started_at, started_date, duration_seconds, description, sync_status FROM worklogs "
            "ORDER BY id");
    }

private:
    // Must stay declared before core_: members are initialised in declaration order, and core_ is
    // built from this pointer.
    std::shared_ptr<datetime::FixedClock> clock_;
    CoreFixture core_;
};

}  // namespace zentik::testing
