#pragma once
// The data fixes of the start-up migration that need more than one statement.
#include "common/result.hpp"
#include "db/pool.hpp"

namespace zentik::db::fixes {

// Deletes rows that share a Jira worklog id with a row of lower id, unless the
// unique index on Jira ids already rules such pairs out.
Status drop_duplicate_jira_ids(Pool& pool);

// Worklog starts written with a zero offset ("+00:00", "Z") are rewritten in
// the local zone's offset. Only starts whose text changes are written, in one
// transaction; starts that keep a zero offset (a zone at zero offset, a start
// that does not parse) are remembered with the zone, so a later start in the
// same zone looks only at rows changed since. Fails only when the rows cannot
// be read or the transaction cannot be committed; a row that does not parse
// or cannot be updated is left as it is.
Status rewrite_zero_offset_starts(Pool& pool);

// Fills a missing `started_date` with the local calendar date of `started_at`,
// in one transaction. Fails only when the rows cannot be read or committed.
Status fill_started_dates(Pool& pool);

// Rebuilds an `active_timer` table of the old shape (with `accumulated_secs`
// or `paused_at`) into the current one, in one write transaction together with
// the worklog that keeps the accumulated time. Without a legacy table it only
// drops a leftover `active_timer_new`. An error means nothing was changed.
Status rebuild_legacy_timer(Pool& pool);

// Gives calendar_kept_decisions the meeting's title, start and former row id,
// in one write transaction, once: only while the table lacks the columns.
// Decisions kept before then hold none (their meeting's title and start went
// with its row), so they guard their own meeting only, as they did.
Status add_kept_decision_copy_columns(Pool& pool);

// Gives calendar_event_decisions the row a decision was first made on and
// replaces the kept-decision triggers by ones that fill that and the columns
// above, in one write transaction, once: only while the column is missing.
Status add_decision_first_row(Pool& pool);

}  // namespace zentik::db::fixes
