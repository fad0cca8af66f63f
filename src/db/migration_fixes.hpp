#pragma once
// The data fixes of the start-up migration that need more than one statement.
#include "common/result.hpp"
#include "db/pool.hpp"

namespace zentik::db::fixes {

// Worklog starts written with a zero offset ("+00:00", "Z") are rewritten in
// the local zone's offset. Fails only when the rows cannot be read; a row that
// does not parse or cannot be updated is left as it is.
Status rewrite_zero_offset_starts(Pool& pool);

// Fills a missing `started_date` with the local calendar date of `started_at`.
// Fails only when the rows cannot be read.
Status fill_started_dates(Pool& pool);

// Rebuilds an `active_timer` table of the old shape (with `accumulated_secs`
// or `paused_at`) into the current one, in one write transaction together with
// the worklog that keeps the accumulated time. Without a legacy table it only
// drops a leftover `active_timer_new`. An error means nothing was changed.
Status rebuild_legacy_timer(Pool& pool);

}  // namespace zentik::db::fixes
