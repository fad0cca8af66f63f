// Opens the calendar window on a week of 150 meetings and 200 worklogs and
// reads the page's own marks: "calendar-data" when the worklogs and meetings
// have arrived, "calendar-painted" after the frame that shows them.
//   node bench.mjs BINARY WORK_DIR RUNS
import { execFileSync } from "node:child_process";
import path from "node:path";
import { Driver, sleep, waitFor } from "../../tests/e2e_gui/webdriver.mjs";

const [BIN, WORK, RUNS] = process.argv.slice(2);
const APP_URL = "app://localhost/index.html";
const MEETINGS = 150;
const WORKLOGS = 200;

const pad = (n) => String(n).padStart(2, "0");
function stamp(d) {
  const off = -d.getTimezoneOffset();
  const a = Math.abs(off);
  return (
    `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}T${pad(d.getHours())}:${pad(d.getMinutes())}:00` +
    `${off >= 0 ? "+" : "-"}${pad(Math.floor(a / 60))}:${pad(a % 60)}`
  );
}
// Monday of this week at hh:mm plus `day` days.
function weekAt(day, hh, mm) {
  const d = new Date();
  d.setDate(d.getDate() - ((d.getDay() + 6) % 7) + day);
  d.setHours(hh, mm, 0, 0);
  return d;
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const env = { ...process.env, XDG_DATA_HOME: path.join(WORK, "data"), XDG_CONFIG_HOME: path.join(WORK, "config"), NO_AT_BRIDGE: "1" };
const db = path.join(WORK, "data", "app.zentik.time-tracker", "jira-tracker.db");
const driver = await Driver.start(env);
const results = [];
try {
  const s = await driver.newSession(BIN, ["--automation"]);
  try {
    await s.navigate(APP_URL);
    await waitFor("the bridge", async () => (await s.invoke("plugin:app|version")).ok);
    // 200 worklogs over the seven days, through the app's own command.
    for (let i = 0; i < WORKLOGS; i++) {
      const start = weekAt(i % 7, 8 + (i % 10), (i * 7) % 60);
      const r = await s.invoke("create_worklog", {
        issueKey: `BEN-${1 + (i % 25)}`,
        startedAt: stamp(start),
        durationSeconds: 900 + (i % 6) * 600,
        description: `Bench worklog ${i}`,
      });
      if (!r.ok) throw new Error(r.error);
    }
    // 150 meetings in one selected calendar (a connected account without a sign-in).
    const rows = [];
    for (let i = 0; i < MEETINGS; i++) {
      const start = weekAt(i % 7, 8 + (i % 11), (i * 13) % 4 * 15);
      const end = new Date(start.getTime() + (30 + (i % 3) * 15) * 60000);
      rows.push(
        `(1, 'e${i}', ${i % 5 === 0 ? `'series-${i % 4}'` : "NULL"}, 'Meeting ${i} about BEN-${1 + (i % 25)} planning', '${stamp(start)}', '${stamp(end)}', 'accepted')`,
      );
    }
    execFileSync("sqlite3", [
      db,
      "INSERT INTO calendar_accounts (id, provider, label, external_id, last_sync_at) VALUES (1, 'google', 'bench@example.com', 'bench', datetime('now'));" +
        "INSERT INTO calendar_calendars (id, account_id, external_id, name, color, is_primary, selected) VALUES (1, 1, 'work', 'Work', '#4285f4', 1, 1);" +
        `INSERT INTO calendar_events (calendar_id, external_id, series_id, title, starts_at, ends_at, my_response) VALUES ${rows.join(",")};`,
    ]);

    for (let run = 0; run < Number(RUNS); run++) {
      await s.navigate(`${APP_URL}?view=calendar`);
      const marks = await waitFor("the painted timeline", async () =>
        s.execute(`
          const d = performance.getEntriesByName("calendar-data")[0];
          const p = performance.getEntriesByName("calendar-painted")[0];
          return d && p ? { data: d.startTime, painted: p.startTime,
            blocks: document.querySelectorAll(".wl-block:not(.wl-block-calendar)").length,
            meetings: document.querySelectorAll(".wl-block-calendar").length } : false;`),
      );
      if (marks.blocks !== WORKLOGS || marks.meetings !== MEETINGS) {
        throw new Error(`drew ${marks.blocks} worklogs and ${marks.meetings} meetings`);
      }
      results.push(marks);
      console.log(
        `run ${run + 1}: data after ${marks.data.toFixed(1)} ms, painted ${(marks.painted - marks.data).toFixed(1)} ms after the data`,
      );
      await sleep(300);
    }
  } finally {
    await s.close();
  }
} finally {
  await driver.stop();
}
const paint = results.map((r) => r.painted - r.data);
console.log(
  `calendar window, ${MEETINGS} meetings + ${WORKLOGS} worklogs in a week: painted ${median(paint).toFixed(1)} ms after the data ` +
    `(median of ${paint.length}; min ${Math.min(...paint).toFixed(1)}, max ${Math.max(...paint).toFixed(1)}); ` +
    `data arrived ${median(results.map((r) => r.data)).toFixed(1)} ms after the page started`,
);
