#pragma once
// A migrated database with stored calendar accounts and calendars, and short
// helpers to add meetings and run statements, for the calendar table tests.
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "db/migrations.hpp"
#include "db/pool.hpp"
#include "db_helpers.hpp"
#include "support/temp_dir.hpp"

namespace zentik::db::test {

struct Meeting {
    std::int64_t calendar_id = 1;
    std::string title;
    std::string starts_at;
    std::string ends_at;
    std::optional<std::string> series_id = std::nullopt;
    int all_day = 0;
    std::string my_response = "accepted";
    std::string transparency = "busy";
    int is_cancelled = 0;
};

class CalendarStore {
public:
    // Two accounts (Google 1, Microsoft 2), calendars 1 and 2 selected (one
    // per account), calendar 3 of account 1 not selected.
    CalendarStore() {
        pool_ = open_pool(dir_ / "db.sqlite");
        if (!pool_) throw std::runtime_error("no pool");
        if (auto s = run_migrations(*pool_); !s.ok()) throw std::runtime_error(s.error());
        sql("INSERT INTO calendar_accounts (id, provider, label, external_id) VALUES "
            "(1, 'google', 'me@gmail.com', 'g1'), (2, 'microsoft', 'me@corp.com', 'm1')");
        sql("INSERT INTO calendar_calendars (id, account_id, external_id, name, color, selected) VALUES "
            "(1, 1, 'primary', 'Work', '#4285f4', 1), (2, 2, 'AAMk', 'Calendar', NULL, 1), "
            "(3, 1, 'holidays', 'Holidays', '#0b8043', 0)");
    }

    Pool& pool() { return *pool_; }

    void sql(const std::string& statement, const std::vector<Value>& params = {}) {
        auto r = pool_->execute(statement, params);
        if (!r.ok()) throw std::runtime_error(statement + ": " + r.error());
    }

    // Stores the meeting and answers its id.
    std::int64_t meeting(const Meeting& m) {
        sql("INSERT INTO calendar_events (calendar_id, external_id, series_id, title, starts_at, ends_at, all_day, "
            "my_response, transparency, is_cancelled) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
            {m.calendar_id, "ext-" + std::to_string(++seq_), m.series_id ? Value(*m.series_id) : Value(nullptr),
             m.title, m.starts_at, m.ends_at, std::int64_t{m.all_day}, m.my_response, m.transparency,
             std::int64_t{m.is_cancelled}});
        return count(*pool_, "SELECT MAX(id) FROM calendar_events");
    }

private:
    zentik::testing::TempDir dir_;
    std::shared_ptr<Pool> pool_;
    int seq_ = 0;
};

}  // namespace zentik::db::test
