// End-to-end test of the Work Logs tab in the real application against the
// fake Jira, from a fresh data directory: import the day, add a worklog in the
// dialog, save one untouched, push, move a synced one, delete a selection and
// export the day's CSV through the save dialog; and the advice under a failed
// push. Runs in the environment run.sh sets up, on its own:
//   node worklogs.mjs /abs/path/to/zentik-time-tracker
// or from e2e.mjs, which imports `tests`.
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

import { googleEvent, startFakeCalendar } from "./fake_calendar.mjs";
import { FAKE_EMAIL, FAKE_TOKEN, startFakeJira } from "./fake_jira.mjs";
import { click, wd } from "./interface.mjs";
import { appPids, sqlite, waitGone, windowsOfPid, xdotool } from "./processes.mjs";
import { runTests } from "./runner.mjs";
import { Driver, sleep, waitFor } from "./webdriver.mjs";

const BIN = fs.realpathSync(process.argv[2]);
const HERE = path.dirname(fileURLToPath(import.meta.url));
const ROOT = fs.mkdtempSync(path.join(os.tmpdir(), "zentik-worklogs-e2e-"));
const RUN_ID = `${process.pid}-${Date.now()}`;
const APP_URL = "app://localhost/index.html";
const MAIN_TITLE = "Zentik Time Tracker";
const MARKER = "ZENTIK_E2E_RUN";
const ACCOUNT = "5b10ac8d82e05b22cc7d4ef5";
process.on("exit", () => fs.rmSync(ROOT, { recursive: true, force: true }));

// The day is read in UTC, so the report's times are known.
function testEnv(name) {
  const dir = path.join(ROOT, name);
  const data = path.join(dir, "data");
  fs.mkdirSync(data, { recursive: true });
  return {
    env: {
      ...process.env,
      TZ: "UTC",
      XDG_DATA_HOME: data,
      XDG_CACHE_HOME: path.join(dir, "cache"),
      XDG_CONFIG_HOME: path.join(dir, "config"),
      NO_AT_BRIDGE: "1",
      [MARKER]: `${RUN_ID}-${name}`,
    },
    dir,
    tag: `${RUN_ID}-${name}`,
    db: path.join(data, "app.zentik.time-tracker", "jira-tracker.db"),
  };
}

const page = (s, expr, ...args) => s.execute(`return ${expr};`, args);
const text = (s, css) => page(s, "document.querySelector(arguments[0])?.textContent?.trim() ?? null", css);
const count = (s, css) => page(s, "document.querySelectorAll(arguments[0]).length", css);
// Clicks the first enabled element matching css whose text contains `label`,
// once the window shows one: a page that is still being drawn has none yet.
const clickText = (s, css, label) =>
  waitFor(`"${label}" in ${css}`, () =>
    page(
      s,
      "(() => { const el = [...document.querySelectorAll(arguments[0])].find((e) => e.textContent.includes(arguments[1]) && !e.disabled); if (el) el.click(); return !!el; })()",
      css,
      label,
    ),
  );
// Types into a field as the user would: the value, then the input event.
const fill = (s, css, value) =>
  page(
    s,
    "(() => { const el = document.querySelector(arguments[0]); el.value = arguments[1]; el.dispatchEvent(new Event('input', { bubbles: true })); return true; })()",
    css,
    value,
  );
const hover = (s, css) =>
  page(s, "(() => { const el = document.querySelector(arguments[0]); el.dispatchEvent(new PointerEvent('pointerenter')); return !!el; })()", css);
const ok = async (p) => {
  const r = await p;
  assert.equal(r.ok, true, r.error);
  return r.value;
};

async function withApp(t, fn, args = []) {
  const driver = await Driver.start(t.env);
  try {
    const s = await driver.newSession(BIN, ["--automation", ...args]);
    try {
      await s.navigate(APP_URL);
      await waitFor("the bridge", async () => (await s.invoke("plugin:app|version")).ok);
      return await fn(s);
    } finally {
      await s.close();
    }
  } finally {
    await driver.stop();
    await waitGone(BIN, MARKER, t.tag);
  }
}

const rows = (t) =>
  sqlite(t.db, "SELECT issue_key || '|' || duration_seconds || '|' || sync_status FROM worklogs ORDER BY started_at").split("\n").filter(Boolean);

// Answers the application's save dialog with `file` through the keyboard.
async function answerSaveDialog(t, file) {
  const pid = appPids(BIN, MARKER, t.tag)[0];
  const dialog = await waitFor("the save dialog", () => {
    const ids = windowsOfPid(pid).filter((id) => {
      try {
        return xdotool(["getwindowname", id]).trim() !== MAIN_TITLE;
      } catch {
        return false;
      }
    });
    return ids[0] ?? false;
  });
  xdotool(["windowactivate", "--sync", dialog]);
  await sleep(300);
  xdotool(["key", "--clearmodifiers", "ctrl+a"]);
  xdotool(["type", "--delay", "5", file]);
  xdotool(["key", "Return"]);
}

// Real keyboard input through the W3C actions.
const TAB = "\uE004";
const ENTER = "\uE007";
const ESCAPE = "\uE00C";
const SHIFT = "\uE008";
const pressKeys = (s, keys) =>
  wd(s, "POST", "/actions", {
    actions: [
      {
        type: "key",
        id: "keyboard",
        actions: [...keys.map((value) => ({ type: "keyDown", value })), ...[...keys].reverse().map((value) => ({ type: "keyUp", value }))],
      },
    ],
  });
const pressKey = (s, key) => pressKeys(s, [key]);

export const tests = [];
const test = (name, fn) => tests.push({ name, fn });

const TASKS = [
  "ZEN-1|Draft the release notes|In Progress|Story|High|7200||",
  "ZEN-2|Fix the login redirect|To Do|Bug|Highest|3600||",
  "ZEN-3|Tidy the build scripts|In Review|Task|Low|||",
];

test("the Work Logs tab imports, adds, edits, pushes, moves, deletes and exports a day's worklogs", async () => {
  const day = new Date().toISOString().slice(0, 10);
  const fake = await startFakeJira(BIN, [
    ...TASKS.flatMap((x) => ["--task", x]),
    "--worklog",
    `ZEN-3,${ACCOUNT},${day}T07:30:00.000+0000,1800`,
  ]);
  const t = testEnv("worklogs");
  const csvFile = path.join(t.dir, "exported report.csv");
  let requests = [];
  try {
    await withApp(t, async (s) => {
      await ok(s.invoke("settings_save_jira_config", { baseUrl: fake.base, email: FAKE_EMAIL, apiToken: FAKE_TOKEN }));
      await ok(s.invoke("plugin:event|emit", { event: "settings-changed", payload: { refreshTasks: true } }));
      await waitFor("the fake's issues", async () => (await count(s, ".task-item")) === 3);

      // Opening the tab imports the day from Jira.
      await clickText(s, ".tab", "Work Logs");
      await waitFor("the imported worklog", async () => (await count(s, ".wl-row.pushed")) === 1);
      assert.deepEqual(rows(t), ["ZEN-3|1800|synced"]);
      assert.equal(await page(s, "document.querySelectorAll('.rail .bar').length"), 1);

      // A worklog added in the dialog.
      await clickText(s, ".action-bar button", "+ Add");
      await waitFor("the picker", async () => (await count(s, ".worklog-dialog .picker .row")) === 3);
      await clickText(s, ".worklog-dialog .picker .row", "ZEN-1");
      await fill(s, ".worklog-dialog input[aria-label='Start']", "09:00");
      await fill(s, ".worklog-dialog input[aria-label='Hours']", "1");
      await fill(s, ".worklog-dialog input[aria-label='Minutes']", "5");
      await fill(s, ".worklog-dialog textarea", "Drafted the notes, v2");
      assert.equal(await text(s, ".worklog-dialog .tracked"), "1h 05m tracked");
      await clickText(s, ".worklog-dialog .zk-modal-foot button", "Save");
      await waitFor("the dialog to close", async () => (await count(s, ".worklog-dialog")) === 0);
      assert.deepEqual(rows(t), ["ZEN-3|1800|synced", "ZEN-1|3900|pending"]);
      assert.equal(await text(s, ".action-bar .primary"), "Push All (1)");

      // A 65-second worklog saved untouched stays 65 seconds with its start.
      const short = await ok(
        s.invoke("create_worklog", { issueKey: "ZEN-2", startedAt: `${day}T10:00:00Z`, durationSeconds: 65, description: "=cmd" }),
      );
      const startedBefore = sqlite(t.db, `SELECT started_at FROM worklogs WHERE id = ${short.id}`);
      await clickText(s, ".day-heading", "Today");
      await waitFor("the new row", async () => (await count(s, `.wl-row[data-id='${short.id}']`)) === 1);
      await click(s, `.wl-row[data-id='${short.id}'] .summary`);
      await waitFor("the edit dialog", async () => (await text(s, "#wl-edit-title")) === "Edit worklog");
      await clickText(s, ".worklog-dialog .zk-modal-foot button", "Save");
      await waitFor("the dialog to close", async () => (await count(s, ".worklog-dialog")) === 0);
      assert.equal(sqlite(t.db, `SELECT duration_seconds || '|' || started_at FROM worklogs WHERE id = ${short.id}`), `65|${startedBefore}`);

      // The row's own push.
      const added = sqlite(t.db, "SELECT id FROM worklogs WHERE issue_key = 'ZEN-1'");
      await hover(s, `.wl-row[data-id='${added}']`);
      await waitFor("the push button", () => clickText(s, `.wl-row[data-id='${added}'] .act`, "Push this log"));
      await waitFor("the push", async () => sqlite(t.db, `SELECT sync_status FROM worklogs WHERE id = ${added}`) === "synced");
      await waitFor("the toast", async () => (await text(s, ".toast-line span")) === "Pushed");

      // Moving the synced worklog to another issue takes two clicks.
      await click(s, `.wl-row[data-id='${added}'] .summary`);
      await waitFor("the edit dialog", async () => (await text(s, ".worklog-dialog .state")) === "Synced");
      await clickText(s, ".worklog-dialog .rest", "Change");
      await waitFor("the picker", async () => (await count(s, ".worklog-dialog .picker .row")) === 3);
      await clickText(s, ".worklog-dialog .picker .row", "ZEN-2");
      await clickText(s, ".worklog-dialog .zk-modal-foot button", "Save & push");
      await waitFor("the move confirmation", async () => (await text(s, ".worklog-dialog .note")) === "Recreates the worklog in Jira");
      assert.equal(sqlite(t.db, `SELECT issue_key FROM worklogs WHERE id = ${added}`), "ZEN-1", "nothing moves on the first click");
      await clickText(s, ".worklog-dialog .zk-modal-foot button", "Confirm move");
      await waitFor("the dialog to close", async () => (await count(s, ".worklog-dialog")) === 0);
      await waitFor("the moved worklog", async () =>
        sqlite(t.db, "SELECT issue_key || '|' || sync_status FROM worklogs WHERE description = 'Drafted the notes, v2'") === "ZEN-2|synced",
      );

      // Two worklogs deleted as a selection.
      for (const hour of ["11", "12"]) {
        await ok(s.invoke("create_worklog", { issueKey: "ZEN-1", startedAt: `${day}T${hour}:00:00Z`, durationSeconds: 600, description: "" }));
      }
      await clickText(s, ".day-heading", "Today");
      await waitFor("the new rows", async () => (await count(s, ".wl-row .select")) === 3);
      for (const id of sqlite(t.db, "SELECT id FROM worklogs WHERE issue_key = 'ZEN-1'").split("\n")) {
        await click(s, `.wl-row[data-id='${id}'] .select`);
      }
      await clickText(s, ".action-bar button", "Delete 2");
      await waitFor("the confirmation", async () => (await text(s, "#confirm-title")) === "Delete 2 selected entries?");
      await clickText(s, ".confirm button", "Delete");
      await waitFor("the toast", async () => (await text(s, ".toast-line span")) === "Deleted 2/2");
      await waitFor("the rows", async () => (await count(s, ".wl-row")) === 3);
      assert.deepEqual(rows(t), ["ZEN-3|1800|synced", "ZEN-2|3900|synced", "ZEN-2|65|pending"]);

      // The day's report as CSV, saved through the save dialog.
      await clickText(s, ".action-bar button", "Report");
      await waitFor("the report", async () => (await text(s, "#report-title")) === `Report — ${day}`);
      await click(s, ".report .check input");
      await waitFor("the CSV text", async () => (await page(s, "document.querySelector('.report-text').value")).startsWith("Issue Key,"));
      await clickText(s, ".report button", "Save");
      await answerSaveDialog(t, csvFile);
      await waitFor("the saved file", () => fs.existsSync(csvFile));
    });
  } finally {
    requests = await fake.stop();
  }
  const want = fs
    .readFileSync(path.join(HERE, "fixtures", "worklogs-report.csv"), "utf8")
    .replaceAll("{DAY}", day)
    .replaceAll("{BASE}", fake.base);
  assert.equal(fs.readFileSync(csvFile, "utf8"), want);
  const deletes = requests.filter((r) => r.method === "DELETE" && r.path.startsWith("/rest/api/3/issue/ZEN-1/worklog/"));
  assert.equal(deletes.length, 1, "the move deleted the worklog under its old issue");
  const adds = (key) => requests.filter((r) => r.method === "POST" && r.path === `/rest/api/3/issue/${key}/worklog`);
  assert.equal(adds("ZEN-1").length, 1);
  assert.equal(adds("ZEN-2").length, 1, "and recreated it under the new one");
  assert.equal(JSON.parse(adds("ZEN-2")[0].body).timeSpentSeconds, 3900);
});

// A failed push shows Jira's text as it came and, under it, what to do: the
// advice follows the code stored with the row (a refusal of the credentials,
// an issue Jira does not know).
test("a failed push says what to do, chosen on the code stored with the row", async () => {
  const day = new Date().toISOString().slice(0, 10);
  const fake = await startFakeJira(BIN, [
    ...TASKS.flatMap((x) => ["--task", x]),
    "--answer",
    'POST,/rest/api/3/issue/ZEN-2/worklog,401,{"errorMessages":["Client must be authenticated to access this resource."]}',
  ]);
  const t = testEnv("push-advice");
  try {
    await withApp(t, async (s) => {
      await ok(s.invoke("settings_save_jira_config", { baseUrl: fake.base, email: FAKE_EMAIL, apiToken: FAKE_TOKEN }));
      await ok(s.invoke("plugin:event|emit", { event: "settings-changed", payload: { refreshTasks: true } }));
      await waitFor("the fake's issues", async () => (await count(s, ".task-item")) === 3);
      // ZEN-404 is no issue of the fake: Jira answers 404 for it.
      const gone = await ok(s.invoke("create_worklog", { issueKey: "ZEN-404", startedAt: `${day}T09:00:00Z`, durationSeconds: 600, description: "" }));
      const refused = await ok(s.invoke("create_worklog", { issueKey: "ZEN-2", startedAt: `${day}T10:00:00Z`, durationSeconds: 600, description: "" }));
      await clickText(s, ".tab", "Work Logs");
      const want = {
        [gone.id]: [
          "not_found",
          "Jira API error: HTTP 404 Not Found",
          "Jira API error: HTTP 404 Not Found. Check that the issue still exists and that you may log time on it.",
        ],
        [refused.id]: [
          "unauthorized",
          "Jira API error (401): Client must be authenticated to access this resource.",
          "Jira API error (401): Client must be authenticated to access this resource. Reconnect Jira in Settings, then push again.",
        ],
      };
      for (const id of [gone.id, refused.id]) {
        const [code, stored, shown] = want[id];
        await waitFor("the row", async () => (await count(s, `.wl-row[data-id='${id}']`)) === 1);
        await hover(s, `.wl-row[data-id='${id}']`);
        await waitFor("the push button", () => clickText(s, `.wl-row[data-id='${id}'] .act`, "Push this log"));
        await waitFor("the failure", async () => sqlite(t.db, `SELECT sync_status FROM worklogs WHERE id = ${id}`) === "error");
        assert.equal(sqlite(t.db, `SELECT sync_error_code || '|' || sync_error FROM worklogs WHERE id = ${id}`), `${code}|${stored}`);
        // The tab reads the row again when the day is chosen.
        await clickText(s, ".day-heading", "Today");
        await waitFor("the advice under the row", async () => (await text(s, `.wl-row[data-id='${id}'] .push-error`)) === shown);
      }
    });
  } finally {
    await fake.stop();
  }
});

// The geometry of the 440 × 640 main window as the user meets it: the day's
// own worklogs keep room beside four meetings, a hovered row keeps its key,
// times and actions on one line, the rail's hour labels stay apart, and a
// task's status menu opened on the last row in view stays inside the window.
test("the Work Logs tab and the task list fit the 440 × 640 window", async () => {
  const day = new Date().toISOString().slice(0, 10);
  const fake = await startFakeJira(BIN, [
    ...TASKS.flatMap((x) => ["--task", x]),
    "--task",
    "ZEN-4|Überarbeitung der Anmeldeseite für Unternehmenskunden mit Single Sign-on und Rollenverwaltung|To Do|Story|Medium|||",
    "--task",
    "ZEN-5|請求書のPDFを新しいレンダラーに移行し、フォントと改ページを確認する|To Do|Task|Low|||",
    "--task",
    "ZEN-6|Quarterly platform roadmap|To Do|Epic|Medium|||",
  ]);
  const meeting = (id, title, hm, minutes) => {
    const start = new Date(`${day}T${hm}:00Z`);
    return googleEvent(id, title, start.toISOString(), new Date(start.getTime() + minutes * 60000).toISOString());
  };
  const calendar = await startFakeCalendar([
    meeting("m1", "Daily standup", "09:30", 15),
    meeting("m2", "Payments gateway cut-over review with the platform team", "11:00", 45),
    meeting("m3", "Refund webhooks design sync", "14:00", 60),
    meeting("m4", "1:1 with Jonas", "16:30", 30),
  ]);
  const t = testEnv("narrow-window");
  try {
    const args = ["--vendor-url", calendar.vendor, "--google-url", calendar.google, "--google-revoke-url", calendar.revoke];
    await withApp(
      t,
      async (s) => {
        await ok(s.invoke("settings_save_jira_config", { baseUrl: fake.base, email: FAKE_EMAIL, apiToken: FAKE_TOKEN }));
        const start = await ok(s.invoke("calendar_oauth_start", { provider: "google" }));
        await waitFor("the calendar sign-in", async () => {
          const r = await s.invoke("calendar_oauth_poll", { deviceCode: start.device_code, provider: "google" });
          return r.ok && r.value.status === "approved";
        });
        await ok(s.invoke("calendar_sync_now"));
        const logs = [
          ["ZEN-1", "09:10", 4500, "Release notes: the new export options and the calendar import"],
          ["ZEN-2", "10:05", 2700, "Reproduced the redirect loop"],
          ["ZEN-4", "12:00", 5400, ""],
          ["ZEN-5", "13:15", 1800, "PDF renderer spike"],
          ["ZEN-3", "15:20", 3300, "Build scripts"],
        ];
        for (const [issueKey, hm, durationSeconds, description] of logs)
          await ok(s.invoke("create_worklog", { issueKey, startedAt: `${day}T${hm}:00Z`, durationSeconds, description }));
        // The page starts again, as after a launch, with the calendar connected.
        await s.navigate(APP_URL);
        await waitFor("the bridge", async () => (await s.invoke("plugin:app|version")).ok);
        assert.deepEqual(await page(s, "[innerWidth, innerHeight]"), [440, 640]);

        // The task list scrolled to its end: the status menu of the last row in view.
        await waitFor("the tasks", async () => (await count(s, ".task-item")) === 6);
        await page(s, "(() => { const l = document.querySelector('.tasks-view .list'); l.scrollTop = l.scrollHeight; return true; })()");
        await sleep(200);
        await page(
          s,
          `(() => {
            const view = document.querySelector('.tasks-view .list').getBoundingClientRect();
            const rows = [...document.querySelectorAll('.task-item')].filter((r) => r.getBoundingClientRect().bottom <= view.bottom + 1);
            rows[rows.length - 1].querySelector('.status-control').click();
            return true;
          })()`,
        );
        await waitFor("the status menu", async () => (await count(s, ".status-menu .item")) > 0);
        await sleep(200);
        const menu = await page(s, "(() => { const r = document.querySelector('.status-menu').getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom]; })()");
        const pill = await page(s, "(() => { const r = document.querySelector(\".task-item .status-control[aria-expanded='true']\").getBoundingClientRect(); return [r.top, r.bottom]; })()");
        assert.ok(menu[0] >= 0 && menu[1] >= 0 && menu[2] <= 440 && menu[3] <= 640, `the status menu leaves the window: ${menu}`);
        assert.ok(menu[3] <= pill[0] || menu[1] >= pill[1], `the status menu covers its pill: ${menu} / ${pill}`);
        await page(s, "(() => { document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' })); return true; })()");

        await clickText(s, ".tab", "Work Logs");
        await waitFor("the worklogs and the meetings", async () =>
          (await count(s, ".wl-row")) === 5 && (await count(s, ".from-calendar .meeting-row")) === 4,
        );
        await sleep(300);
        const whole = await page(
          s,
          `(() => {
            let pane = document.querySelector('.wl-row').parentElement;
            while (pane && !/(auto|scroll)/.test(getComputedStyle(pane).overflowY)) pane = pane.parentElement;
            const box = pane.getBoundingClientRect();
            const top = Math.max(0, box.top);
            const bottom = Math.min(innerHeight, box.bottom);
            return [...document.querySelectorAll('.wl-row')].filter((r) => {
              const b = r.getBoundingClientRect();
              return b.top >= top - 1 && b.bottom <= bottom + 1;
            }).length;
          })()`,
        );
        assert.ok(whole >= 3, `only ${whole} whole worklog rows are in view`);

        // The hour labels of the rail never touch.
        const gaps = await page(
          s,
          `(() => {
            const boxes = [...document.querySelectorAll('.scale .hour')]
              .filter((h) => getComputedStyle(h).visibility !== 'hidden')
              .map((h) => h.getBoundingClientRect());
            return boxes.slice(1).map((b, i) => b.left - boxes[i].right);
          })()`,
        );
        assert.ok(gaps.length >= 2 && gaps.every((g) => g >= 4), `hour labels touch: ${gaps}`);

        // Hovered, every row keeps key, duration, times and actions on one line.
        for (const id of sqlite(t.db, "SELECT id FROM worklogs").split("\n")) {
          await hover(s, `.wl-row[data-id='${id}']`);
          await waitFor("the row's actions", async () => (await count(s, `.wl-row[data-id='${id}'] .hover-actions`)) === 1);
          const line = await page(
            s,
            `(() => {
              const row = document.querySelector(arguments[0]);
              const parts = [...row.querySelector('.head').children].filter((c) => c.getBoundingClientRect().height > 0);
              const tops = parts.map((c) => Math.round(c.getBoundingClientRect().top + c.getBoundingClientRect().height / 2));
              const head = row.querySelector('.head').getBoundingClientRect();
              const last = parts[parts.length - 1].getBoundingClientRect();
              const summary = row.querySelector('.summary');
              return { spread: Math.max(...tops) - Math.min(...tops), height: head.height, right: last.right, rowRight: row.getBoundingClientRect().right,
                summaryLines: summary ? Math.round(summary.getBoundingClientRect().height / parseFloat(getComputedStyle(summary).lineHeight)) : 1 };
            })()`,
            `.wl-row[data-id='${id}']`,
          );
          assert.ok(line.spread <= 3 && line.height <= 26, `row ${id} wraps: ${JSON.stringify(line)}`);
          assert.ok(line.right <= line.rowRight, `row ${id}'s actions leave the row: ${JSON.stringify(line)}`);
          assert.equal(line.summaryLines, 1, `row ${id}'s summary takes more than a line`);
          await page(s, "(() => { document.querySelector(arguments[0]).dispatchEvent(new PointerEvent('pointerleave')); return true; })()", `.wl-row[data-id='${id}']`);
        }
      },
      args,
    );
  } finally {
    await fake.stop();
    await calendar.stop();
  }
});

// A box as [left, top, right, bottom].
const boxOf = (s, css) =>
  page(s, "(() => { const e = document.querySelector(arguments[0]); if (!e) return null; const r = e.getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom]; })()", css);

// The date picker of both worklog dialogs at 440 × 640: it opens next to its
// field, whatever is open above the field (the add dialog's task list), and
// its whole month is inside the window.
test("the date picker of the add and edit dialogs opens at its field, its whole month inside the 440 × 640 window", async () => {
  const day = new Date().toISOString().slice(0, 10);
  const fake = await startFakeJira(BIN, TASKS.flatMap((x) => ["--task", x]));
  const t = testEnv("date-picker");
  try {
    await withApp(t, async (s) => {
      await ok(s.invoke("settings_save_jira_config", { baseUrl: fake.base, email: FAKE_EMAIL, apiToken: FAKE_TOKEN }));
      await ok(s.invoke("plugin:event|emit", { event: "settings-changed", payload: { refreshTasks: true } }));
      await waitFor("the fake's issues", async () => (await count(s, ".task-item")) === 3);
      const made = await ok(s.invoke("create_worklog", { issueKey: "ZEN-2", startedAt: `${day}T10:00:00Z`, durationSeconds: 600, description: "" }));
      assert.deepEqual(await page(s, "[innerWidth, innerHeight]"), [440, 640]);
      await clickText(s, ".tab", "Work Logs");
      await waitFor("the row", async () => (await count(s, `.wl-row[data-id='${made.id}']`)) === 1);
      const cases = [
        [
          "add, with the task list open",
          async () => {
            await clickText(s, ".action-bar button", "+ Add");
            await waitFor("the task list", async () => (await count(s, ".worklog-dialog .picker .row")) === 3);
          },
        ],
        [
          "edit",
          async () => {
            await click(s, `.wl-row[data-id='${made.id}'] .summary`);
            await waitFor("the edit dialog", async () => (await text(s, "#wl-edit-title")) === "Edit worklog");
          },
        ],
      ];
      for (const [name, open] of cases) {
        await open();
        await click(s, ".worklog-dialog button[aria-label^='Date:']");
        await waitFor("the month", async () => (await count(s, ".dp[role='dialog'] .dp-day")) >= 28);
        // Its opening animation scales it: the box is read once it has ended.
        await page(s, "(document.querySelector('.dp').getAnimations().forEach((a) => a.finish()), true)");
        const field = await boxOf(s, ".worklog-dialog button[aria-label^='Date:']");
        const picker = await boxOf(s, ".dp[role='dialog']");
        const lastDay = await page(
          s,
          "(() => { const d = [...document.querySelectorAll('.dp .dp-day')].pop().getBoundingClientRect(); return [d.left, d.top, d.right, d.bottom]; })()",
        );
        const seen = `${name}: field ${field.map(Math.round)}, picker ${picker.map(Math.round)}`;
        for (const [box, what] of [
          [picker, "the picker"],
          [lastDay, "its last week"],
        ])
          assert.ok(box[0] >= 0 && box[1] >= 0 && box[2] <= 440 && box[3] <= 640, `${what} leaves the window: ${seen}`);
        const below = picker[1] >= field[3] - 1 && picker[1] - field[3] <= 12;
        const above = picker[3] <= field[1] + 1 && field[1] - picker[3] <= 12;
        assert.ok(below || above, `the picker is not next to its field: ${seen}`);
        assert.ok(picker[0] < field[2] && picker[2] > field[0], `the picker is beside its field, not at it: ${seen}`);
        // Each Escape closes one layer: the picker, the task list when it is
        // still open behind it, then the dialog.
        await pressKey(s, ESCAPE);
        await waitFor("the picker to close", async () => (await count(s, ".dp")) === 0);
        if ((await count(s, ".worklog-dialog .picker .row")) > 0) {
          await pressKey(s, ESCAPE);
          await waitFor("the task list to close", async () => (await count(s, ".worklog-dialog .picker .row")) === 0);
          assert.equal(await count(s, ".worklog-dialog"), 1, "one Escape closed the task list and the dialog");
        }
        await pressKey(s, ESCAPE);
        await waitFor("the dialog to close", async () => (await count(s, ".worklog-dialog")) === 0);
      }
    });
  } finally {
    await fake.stop();
  }
});

// Everything a worklog row offers is reached from the keyboard: Tab walks
// into the row, its actions show while it holds the focus and are in the tab
// order, Enter on Edit opens the dialog, Escape closes it and the focus is
// back on the row's Edit.
test("a worklog row's actions are reached by Tab, and the focus comes back from its Edit dialog", async () => {
  const day = new Date().toISOString().slice(0, 10);
  const t = testEnv("row-keyboard");
  await withApp(t, async (s) => {
    const made = await ok(s.invoke("create_worklog", { issueKey: "ZEN-2", startedAt: `${day}T10:00:00Z`, durationSeconds: 600, description: "" }));
    await clickText(s, ".tab", "Work Logs");
    const row = `.wl-row[data-id='${made.id}']`;
    await waitFor("the row", async () => (await count(s, row)) === 1);
    const focused = () =>
      page(
        s,
        "(() => { const a = document.activeElement; const r = a?.closest('.wl-row'); return { row: r?.dataset.id ?? null, name: a?.getAttribute('aria-label') || a?.title || a?.textContent.trim() || a?.tagName }; })()",
      );
    // From the tab, Tab until the focus is in the row.
    let at = await focused();
    for (let i = 0; i < 40 && at.row !== String(made.id); i++) {
      await pressKey(s, TAB);
      at = await focused();
    }
    assert.equal(at.row, String(made.id), "Tab never reaches the row");
    assert.equal(await count(s, `${row} .hover-actions`), 1, "the row holding the focus shows its actions");
    // Tab walks through the row; the actions come in their order.
    const walked = [at.name];
    for (let i = 0; i < 8 && at.row === String(made.id); i++) {
      await pressKey(s, TAB);
      at = await focused();
      if (at.row === String(made.id)) walked.push(at.name);
    }
    const actions = walked.filter((n) => ["Push this log", "Edit", "Duplicate", "Delete"].includes(n));
    assert.deepEqual(actions, ["Push this log", "Edit", "Duplicate", "Delete"], `Tab in the row: ${walked.join(", ")}`);
    // Back to Edit with Shift+Tab, Enter opens the dialog.
    for (let i = 0; i < 8 && (at.row !== String(made.id) || at.name !== "Edit"); i++) {
      await pressKeys(s, [SHIFT, TAB]);
      at = await focused();
    }
    assert.deepEqual(at, { row: String(made.id), name: "Edit" });
    await pressKey(s, ENTER);
    await waitFor("the edit dialog", async () => (await text(s, "#wl-edit-title")) === "Edit worklog");
    await waitFor("the focus in the dialog", async () => page(s, "!!document.activeElement?.closest('.worklog-dialog')"));
    await pressKey(s, ESCAPE);
    await waitFor("the dialog to close", async () => (await count(s, ".worklog-dialog")) === 0);
    assert.deepEqual(await focused(), { row: String(made.id), name: "Edit" }, "the focus is back on the row's Edit");
    assert.equal(await count(s, `${row} .hover-actions`), 1);
  });
});

// The focus never falls to the page: closing a dialog gives it back to what
// opened it (a button, or the row that was clicked), or to the nearest control
// left when that went with the dialog's work (a deleted row, a pushed row's
// "Push this log"); the add and edit dialogs keep Tab inside them.
test("the focus comes back from the Work Logs tab's dialogs and stays near a control that goes", async () => {
  const day = new Date().toISOString().slice(0, 10);
  const fake = await startFakeJira(BIN, TASKS.flatMap((x) => ["--task", x]));
  const t = testEnv("focus-home");
  try {
    await withApp(t, async (s) => {
      await ok(s.invoke("settings_save_jira_config", { baseUrl: fake.base, email: FAKE_EMAIL, apiToken: FAKE_TOKEN }));
      await ok(s.invoke("plugin:event|emit", { event: "settings-changed", payload: { refreshTasks: true } }));
      await waitFor("the fake's issues", async () => (await count(s, ".task-item")) === 3);
      const ids = [];
      for (const [key, hour] of [["ZEN-1", "09"], ["ZEN-2", "10"], ["ZEN-3", "11"]])
        ids.push((await ok(s.invoke("create_worklog", { issueKey: key, startedAt: `${day}T${hour}:00:00Z`, durationSeconds: 600, description: "" }))).id);
      const [edited, pushed, deleted] = ids.map(String);
      await clickText(s, ".tab", "Work Logs");
      await waitFor("the rows", async () => (await count(s, ".wl-row")) === 3);
      const focused = () =>
        page(
          s,
          "(() => { const a = document.activeElement; return { body: !a || a === document.body, row: a?.closest('.wl-row')?.dataset.id ?? null, dialog: !!a?.closest('[role=dialog], [role=alertdialog]'), name: a?.getAttribute('aria-label') || a?.title || a?.textContent.trim().slice(0, 30) || a?.tagName }; })()",
        );
      // A W3C click on the first button under `css` whose text is `label`.
      const press = async (css, label) => {
        const marked = await page(
          s,
          "(() => { document.querySelectorAll('[data-e2e-press]').forEach((e) => e.removeAttribute('data-e2e-press')); const el = [...document.querySelectorAll(arguments[0])].find((e) => e.textContent.trim() === arguments[1]); el?.setAttribute('data-e2e-press', ''); return !!el; })()",
          css,
          label,
        );
        assert.ok(marked, `no ${label} under ${css}`);
        await click(s, "[data-e2e-press]");
      };
      const inDialog = () => waitFor("the focus in the dialog", async () => (await focused()).dialog);

      // "+ Add" by the pointer: Tab and Shift+Tab go round the dialog; the
      // first Escape closes its open task picker, the second the dialog, and
      // the focus is on "+ Add" again.
      await press(".action-bar button", "+ Add");
      await waitFor("the add dialog", async () => (await count(s, ".worklog-dialog")) === 1);
      await inDialog();
      for (const keys of [[TAB], [SHIFT, TAB]])
        for (let i = 0; i < 14; i++) {
          await pressKeys(s, keys);
          const at = await focused();
          assert.ok(at.dialog, `${keys.length > 1 ? "Shift+Tab" : "Tab"} ${i + 1} left the add dialog for ${JSON.stringify(at)}`);
        }
      await pressKey(s, ESCAPE);
      await waitFor("the task picker to close", async () => (await count(s, ".worklog-dialog .picker-wrap")) === 0);
      assert.equal(await count(s, ".worklog-dialog"), 1, "the first Escape leaves the dialog open");
      await pressKey(s, ESCAPE);
      await waitFor("the add dialog to close", async () => (await count(s, ".worklog-dialog")) === 0);
      assert.deepEqual(await focused(), { body: false, row: null, dialog: false, name: "+ Add" }, "after Escape from + Add");

      // The edit dialog opened by the pointer on its row, saved by Enter: the
      // focus is on that row. Tab stays in the dialog while it is open.
      await click(s, `.wl-row[data-id='${edited}'] .summary`);
      await waitFor("the edit dialog", async () => (await text(s, "#wl-edit-title")) === "Edit worklog");
      await inDialog();
      for (let i = 0; i < 14; i++) {
        await pressKey(s, TAB);
        assert.ok((await focused()).dialog, `Tab ${i + 1} left the edit dialog`);
      }
      await page(s, "(document.querySelector('.worklog-dialog input[aria-label=Start]').focus(), true)");
      await pressKey(s, ENTER);
      await waitFor("the edit dialog to close", async () => (await count(s, ".worklog-dialog")) === 0);
      let at = await focused();
      assert.ok(!at.body && at.row === edited, `after Enter saved the edit dialog: ${JSON.stringify(at)}`);

      // "Push this log" by the keyboard: the button goes once the row is
      // pushed, the focus stays in the row.
      await page(s, "(document.querySelector(arguments[0]).focus(), true)", `.wl-row[data-id='${pushed}'] .select`);
      await waitFor("the row's actions", async () => (await count(s, `.wl-row[data-id='${pushed}'] .act[title='Push this log']`)) === 1);
      await page(s, "(document.querySelector(arguments[0]).focus(), true)", `.wl-row[data-id='${pushed}'] .act[title='Push this log']`);
      await pressKey(s, ENTER);
      await waitFor("the push", async () => sqlite(t.db, `SELECT sync_status FROM worklogs WHERE id = ${pushed}`) === "synced");
      await waitFor("the pushed row", async () => (await count(s, `.wl-row.pushed[data-id='${pushed}']`)) === 1);
      at = await focused();
      assert.ok(!at.body && at.row === pushed, `after the keyboard's push: ${JSON.stringify(at)}`);

      // The row's Delete by the keyboard, confirmed by Enter: the row goes,
      // the focus goes to a row beside it.
      await page(s, "(document.querySelector(arguments[0]).focus(), true)", `.wl-row[data-id='${deleted}'] .select`);
      await waitFor("the row's actions", async () => (await count(s, `.wl-row[data-id='${deleted}'] .act[title='Delete']`)) === 1);
      await page(s, "(document.querySelector(arguments[0]).focus(), true)", `.wl-row[data-id='${deleted}'] .act[title='Delete']`);
      await pressKey(s, ENTER);
      await waitFor("the confirmation", async () => (await text(s, "#confirm-title")) === "Delete this entry?");
      await inDialog();
      await pressKey(s, ENTER);
      await waitFor("the row and the confirmation to go", async () => (await count(s, ".wl-row")) === 2 && (await count(s, "[role=alertdialog]")) === 0);
      at = await focused();
      assert.ok(!at.body && at.row !== null && at.row !== deleted, `after the delete: ${JSON.stringify(at)}`);
    });
  } finally {
    await fake.stop();
  }
});

async function main() {
  const { failed } = await runTests(tests);
  process.exit(failed ? 1 : 0);
}

if (import.meta.url === pathToFileURL(process.argv[1]).href) await main();
