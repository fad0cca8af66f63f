#pragma once
#include "db/pool.hpp"

namespace zentik::db::test {

// A database rebuilt from a legacy timer table has the timer's description
// before prior_segments_secs; a new one has it last.
enum class TimerColumns { New, Rebuilt };

// Checks that the database has exactly the application's tables, with their
// columns in order (type, NOT NULL, default, key), foreign keys and indexes.
void expect_final_schema(Pool& pool, TimerColumns timer = TimerColumns::New);

}  // namespace zentik::db::test
