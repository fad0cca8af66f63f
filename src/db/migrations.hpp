#pragma once
#include <vector>

#include "common/result.hpp"
#include "db/pool.hpp"

namespace zentik::db {

// Creates and migrates the schema; runs every step at every start. A failure
// of a step that must succeed yields "Failed to run migrations: {error}".
Status run_migrations(Pool& pool);

// What a successful run met on the way: the numbers of the steps whose failure
// was ignored, in order (a column that an earlier start already added, say).
struct MigrationReport {
    std::vector<int> ignored_steps;
};

// The same run with its report; the error is the same as run_migrations gives.
Result<MigrationReport> run_migrations_reporting(Pool& pool);

}  // namespace zentik::db
