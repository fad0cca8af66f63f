// End-to-end tests of the calendar: a new user connects Jira and a Google
// calendar against the fakes, syncs, sees today's meetings in the calendar
// window with suggested issues, logs one (it reaches Jira by a push),
// ignores a series and undoes it, and drags a worklog to another time.
import assert from "node:assert/strict";

import { startFakeCalendar, googleEvent, minutesAgo } from "./fake_calendar.mjs";
import { FAKE_EMAIL, FAKE_TOKEN, startFakeJira } from "./fake_jira.mjs";
import { sqlite, visibleWindows, windowPixels, xdotool } from "./processes.mjs";
import { click, handles, sendKeys as type, settingsWindow, switchTo, wd, withApp } from "./interface.mjs";
import { clickText, clickTextIfShown, page, testEnv, text } from "./tasks.mjs";
import { waitFor } from "./webdriver.mjs";

export const tests = [];
const test = (name, fn) => tests.push({ name, fn });
// A real key press through WebDriver's actions.
const press = (s, key) => {
  const value = { Enter: "\uE007", Escape: "\uE00C" }[key];
  return wd(s, "POST", "/actions", { actions: [{ type: "key", id: "keyboard", actions: [{ type: "keyDown", value }, { type: "keyUp", value }] }] });
};

const TASKS = [
  "ZEN-1|Draft the release notes|In Progress|Story|High|7200|3600|",
  "ZEN-2|Payments gateway migration|To Do|Task|High|||",
];

export async function windowWith(s, main, view) {
  return waitFor(`the ${view} window`, async () => {
    for (const h of await handles(s)) {
      if (h === main) continue;
      await switchTo(s, h);
      if ((await page(s, "location.search")).includes(`view=${view}`)) return h;
    }
    await switchTo(s, main);
    return false;
  });
}

// Presses, moves and releases the pointer on a timeline block, as a mouse drag does.
const dragBy = (s, css, dx) =>
  page(
    s,
    `(() => {
      const el = document.querySelector(arguments[0]);
      const r = el.getBoundingClientRect();
      const x = r.left + 3, y = r.top + r.height / 2;
      const opts = (cx) => ({ bubbles: true, pointerId: 1, button: 0, clientX: cx, clientY: y, isPrimary: true });
      el.dispatchEvent(new PointerEvent("pointerdown", opts(x)));
      window.dispatchEvent(new PointerEvent("pointermove", opts(x + arguments[1] / 2)));
      window.dispatchEvent(new PointerEvent("pointermove", opts(x + arguments[1])));
      window.dispatchEvent(new PointerEvent("pointerup", opts(x + arguments[1])));
      return true;
    })()`,
    css,
    dx,
  );

test("calendar: connect Google, log a meeting, ignore a series with undo, drag a worklog, push", async () => {
  const jira = await startFakeJira(process.argv[2], TASKS.flatMap((x) => ["--task", x]));
  const events = [
    googleEvent("m1", "ZEN-1 release review", minutesAgo(240), minutesAgo(195)),
    googleEvent("m2", "Payments gateway sync", minutesAgo(180), minutesAgo(150)),
    googleEvent("s1-a", "Team standup", minutesAgo(120), minutesAgo(105), { recurringEventId: "s1" }),
  ];
  const calendar = await startFakeCalendar(events);
  let jiraRequests = [];
  const t = testEnv("calendar");
  try {
    const args = ["--vendor-url", calendar.vendor, "--google-url", calendar.google, "--google-revoke-url", calendar.revoke];
    await withApp(t, args, async (s) => {
      const main = await wd(s, "GET", "/window");
      // Jira first, through the settings window.
      await waitFor("the prompt", async () => (await text(s, ".empty-state .empty-title")) === "Jira not configured");
      await clickText(s, ".tasks-view button", "Connect Jira");
      const settings = await settingsWindow(s, main);
      await waitFor("the sign-in methods", () => clickText(s, ".method", "API token"));
      await type(s, "#jira-base", `${jira.base}/`);
      await type(s, "#jira-email", FAKE_EMAIL);
      await type(s, "#jira-token", FAKE_TOKEN);
      await clickText(s, ".token-form button", "Test & save");
      await waitFor("the connection", async () => (await page(s, "document.querySelector('.conn-head .pill')?.textContent.trim()")) === "Connected");
      await switchTo(s, main);
      await waitFor("the fake's issues", async () => (await page(s, "document.querySelectorAll('.task-item').length")) === 2);

      // Then the calendar, through the card of the Calendar section.
      await switchTo(s, settings);
      await clickText(s, ".settings-sidebar button, nav button, [role='tab']", "Calendar");
      await waitFor("the empty-state card", async () => (await text(s, ".hero h3")) === "Turn meetings into worklogs");
      await clickText(s, ".hero button", "Google Calendar");
      await waitFor("the connected account", async () => (await text(s, ".provider-row .title")) === "mia@example.com");
      await waitFor("the first sync", async () =>
        ((await text(s, ".provider-row .meta")) ?? "").startsWith("Google Calendar · 1 of 1 calendars"),
      );
      assert.equal(await text(s, ".provider-row .pill"), "Connected");
      assert.equal(await page(s, "!!document.querySelector('.cal-line input:checked')"), true, "the primary calendar is selected");
      await clickText(s, ".accounts-card button", "Sync now");
      await waitFor("the sync to finish", async () => (await clickText(s, ".accounts-card button", "Sync now")) === true);

      // The calendar window lists the meetings with their suggestions.
      await switchTo(s, main);
      await click(s, "button[title='Calendar']");
      await windowWith(s, main, "calendar");
      await waitFor("three meeting blocks", async () => (await page(s, "document.querySelectorAll('.wl-block-calendar').length")) === 3);
      const m1 = sqlite(t.db, "SELECT id FROM calendar_events WHERE external_id = 'm1'");
      assert.equal(await text(s, `[data-uid='cal-${m1}'] .b-key`), "ZEN-1", "the key in the title is suggested");

      // The week's rows share the window's height, each at least 44 px; the
      // blocks grow with them, and even the 15-minute standup shows its text,
      // with the whole text as its title.
      const layout = await page(
        s,
        `(() => {
          const rows = [...document.querySelectorAll('.day-row')].map((r) => r.getBoundingClientRect());
          const body = document.querySelector('.timeline').parentElement.closest('main').getBoundingClientRect();
          const standup = [...document.querySelectorAll('.wl-block-calendar')].find((b) => b.textContent.includes('Team standup'));
          const text = standup.querySelector('.b-text').getBoundingClientRect();
          return {
            heights: rows.map((r) => Math.round(r.height)),
            gap: Math.round(body.bottom - rows[rows.length - 1].bottom),
            track: Math.round(standup.closest('.track').getBoundingClientRect().height),
            block: Math.round(standup.getBoundingClientRect().height),
            blockWidth: Math.round(standup.getBoundingClientRect().width),
            icon: standup.querySelector('.cal-icon').getBoundingClientRect().width,
            textWidth: Math.round(text.width),
            title: standup.title,
          };
        })()`,
      );
      assert.ok(layout.heights.length === 7 && layout.heights.every((h) => h >= 44), `rows: ${layout.heights}`);
      assert.ok(layout.gap <= 2, `the rows leave ${layout.gap} px of the window empty`);
      assert.equal(layout.block, layout.track - 12, "a block alone in its row fills it but for the margins");
      // All of its width but the border and a slim padding goes to the text; a short block drops the icon.
      assert.ok(layout.textWidth >= layout.blockWidth - 12, `the standup's text has ${layout.textWidth} of ${layout.blockWidth} px`);
      assert.ok(layout.blockWidth > 72 || layout.icon === 0, "the icon of a short block gives way to the text");
      assert.equal(layout.title, "Team standup");

      // Log it from its popover.
      await click(s, `[data-uid='cal-${m1}']`);
      await waitFor("the popover", async () => (await text(s, ".popover .key")) === "ZEN-1");
      assert.equal(await text(s, ".popover .reason"), "key in the title");
      await clickText(s, ".popover button", "Log");
      await waitFor("the pending worklog", async () =>
        sqlite(t.db, "SELECT issue_key || ' ' || sync_status || ' ' || duration_seconds FROM worklogs") === "ZEN-1 pending 2700",
      );
      await waitFor("its block", async () => (await page(s, "document.querySelectorAll('.wl-block:not(.wl-block-calendar)').length")) === 1);
      assert.equal(await page(s, "document.querySelectorAll('.wl-block-calendar').length"), 2);
      const calendarWindow = await wd(s, "GET", "/window");

      // The Work Logs tab of the main window shows it pending, and the other meetings under "From calendar".
      await switchTo(s, main);
      await clickText(s, "[role='tab'], button", "Work Logs");
      // The meeting may have been yesterday when the test runs soon after midnight.
      const wlDay = sqlite(t.db, "SELECT substr(started_at, 1, 10) FROM worklogs");
      const now = new Date();
      const today = `${now.getFullYear()}-${String(now.getMonth() + 1).padStart(2, "0")}-${String(now.getDate()).padStart(2, "0")}`;
      if (wlDay !== today) await click(s, "button[title='Previous day']");
      await waitFor("the pending row", async () =>
        page(s, "[...document.querySelectorAll('.wl-row.pending')].some((r) => r.textContent.includes('ZEN-1'))"),
      );
      const undecided = Number(
        sqlite(
          t.db,
          `SELECT count(*) FROM calendar_events e WHERE substr(e.starts_at, 1, 10) = '${wlDay}' AND NOT EXISTS (SELECT 1 FROM calendar_event_decisions d WHERE d.event_id = e.id)`,
        ),
      );
      await waitFor("the day's other meetings", async () =>
        (await page(s, "document.querySelectorAll('.from-calendar .meeting-row').length")) === undecided,
      );
      await switchTo(s, calendarWindow);

      // Ignore the standup's series, then undo it.
      const s1 = sqlite(t.db, "SELECT id FROM calendar_events WHERE external_id = 's1-a'");
      await click(s, `[data-uid='cal-${s1}']`);
      await waitFor("the popover", async () => (await page(s, "!!document.querySelector('.popover .caret')")));
      await click(s, ".popover .caret");
      await clickText(s, ".popover [role='menuitem']", "Always ignore this series");
      await waitFor("the toast", async () => (await text(s, ".toast-line span")) === "Ignored “Team standup” and its whole series.");
      await waitFor("the block to go", async () => (await page(s, "document.querySelectorAll('.wl-block-calendar').length")) === 1);
      assert.equal(sqlite(t.db, "SELECT count(*) FROM calendar_bind_rules WHERE issue_key IS NULL"), "1");
      await clickText(s, ".toast-line button", "Undo");
      await waitFor("the block to return", async () => (await page(s, "document.querySelectorAll('.wl-block-calendar').length")) === 2);
      assert.equal(sqlite(t.db, "SELECT count(*) FROM calendar_event_decisions"), "1", "only the logged meeting keeps a decision");

      // Drag the new worklog one hour earlier; in the first hours of a day the
      // meeting starts too soon after midnight for that, so one hour later.
      const before = sqlite(t.db, "SELECT started_at FROM worklogs");
      const startHour = Number(before.slice(11, 13));
      const shift = startHour < 2 ? 60 : -60;
      const width = await page(s, "document.querySelector('.track').getBoundingClientRect().width");
      const span = await page(s, "document.querySelectorAll('.axis .hour').length - 1");
      // An hour of track, to the nearest whole pixel (the drag rounds to whole minutes).
      await dragBy(s, ".wl-block:not(.wl-block-calendar)", Math.sign(shift) * Math.round((width / (span * 60)) * 60));
      await waitFor("the moved start", async () => sqlite(t.db, "SELECT started_at FROM worklogs") !== before);
      const moved = sqlite(t.db, "SELECT (julianday(started_at) - julianday(?1)) * 1440 FROM worklogs".replace("?1", `'${before}'`));
      assert.ok(Math.abs(Number(moved) - shift) <= 2, `moved by ${moved} minutes, not ${shift}`);

      // Push the pending worklog to Jira.
      await clickText(s, ".header button", "Push 1 pending");
      await waitFor("the push", async () => (await text(s, ".toast-line span")) === "Pushed 1/1");
      assert.equal(sqlite(t.db, "SELECT sync_status FROM worklogs"), "synced");
    });
  } finally {
    jiraRequests = await jira.stop();
    await calendar.stop();
  }
  const adds = jiraRequests.filter((r) => r.method === "POST" && r.path === "/rest/api/3/issue/ZEN-1/worklog");
  assert.equal(adds.length, 1, "the meeting reached Jira once");
  assert.equal(JSON.parse(adds[0].body).timeSpentSeconds, 2700);
  const polls = calendar.requests.filter((r) => r.path === "/api/v1/calendar/oauth/poll");
  assert.ok(polls.length >= 1);
});

// This week's Monday (the week the calendar window opens on) at noon, local
// time, in Jira's form and in ours.
function mondayNoon() {
  const d = new Date();
  d.setHours(12, 0, 0, 0);
  d.setDate(d.getDate() - ((d.getDay() + 6) % 7));
  const pad = (n) => String(Math.trunc(Math.abs(n))).padStart(2, "0");
  const off = -d.getTimezoneOffset();
  const sign = off < 0 ? "-" : "+";
  const day = `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
  return {
    day,
    jira: `${day}T12:00:00.000${sign}${pad(off / 60)}${pad(off % 60)}`,
    local: `${day}T12:00:00${sign}${pad(off / 60)}:${pad(off % 60)}`,
  };
}
const ok = async (p) => {
  const r = await p;
  assert.equal(r.ok, true, r.error);
  return r.value;
};

test("calendar: opening the window imports the week from Jira without a press", async () => {
  const monday = mondayNoon();
  const jira = await startFakeJira(process.argv[2], [
    ...TASKS.flatMap((x) => ["--task", x]),
    "--worklog", `ZEN-2,5b10ac8d82e05b22cc7d4ef5,${monday.jira},5400,Gateway spike`,
  ]);
  const t = testEnv("calendar-first-import");
  try {
    await withApp(t, [], async (s) => {
      const main = await wd(s, "GET", "/window");
      await ok(s.invoke("settings_save_jira_config", { baseUrl: jira.base, email: FAKE_EMAIL, apiToken: FAKE_TOKEN }));
      assert.equal(sqlite(t.db, "SELECT count(*) FROM worklogs"), "0");
      await click(s, "button[title='Calendar']");
      await windowWith(s, main, "calendar");
      await waitFor("Monday's worklog from Jira", async () =>
        (await page(s, "[...document.querySelectorAll('.wl-block:not(.wl-block-calendar)')].map((b) => b.textContent).join('|')")).includes("ZEN-2"),
      );
      assert.equal(sqlite(t.db, "SELECT issue_key || ' ' || sync_status || ' ' || duration_seconds FROM worklogs"), "ZEN-2 synced 5400");
      assert.equal(sqlite(t.db, "SELECT substr(started_at, 1, 10) FROM worklogs"), monday.day);
    });
  } finally {
    await jira.stop();
  }
});

test("calendar: focusing and leaving a timesheet cell changes no worklog", async () => {
  const monday = mondayNoon();
  const t = testEnv("calendar-timesheet-focus");
  await withApp(t, [], async (s) => {
    const main = await wd(s, "GET", "/window");
    // 65 s shows as "1m", 29 s as "0m": neither may be rounded nor offered for deletion.
    await ok(s.invoke("create_worklog", { issueKey: "ZEN-1", startedAt: monday.local, durationSeconds: 65, description: "" }));
    await ok(s.invoke("create_worklog", { issueKey: "ZEN-2", startedAt: monday.local, durationSeconds: 29, description: "" }));
    const before = sqlite(t.db, "SELECT issue_key || ' ' || duration_seconds || ' ' || updated_at FROM worklogs ORDER BY issue_key");
    await click(s, "button[title='Calendar']");
    await windowWith(s, main, "calendar");
    await waitFor("the worklogs", async () => (await page(s, "document.querySelectorAll('.wl-block').length")) === 2);
    await clickText(s, ".seg button", "Timesheet");
    for (const key of ["ZEN-1", "ZEN-2"]) {
      const cell = `td.cell[aria-label^='Edit ${key} on ${monday.day}']`;
      await waitFor(`the ${key} cell`, async () => page(s, "!!document.querySelector(arguments[0])", cell));
      await click(s, cell);
      await waitFor("the cell's field", async () => page(s, "document.activeElement?.classList.contains('cell-input') ?? false"));
      // Leaving the field as a click elsewhere does.
      await page(s, "(document.activeElement.blur(), true)");
      await waitFor("the field to close", async () => !(await page(s, "!!document.querySelector('.cell-input')")));
    }
    // Give a save, had one started, time to land.
    await new Promise((r) => setTimeout(r, 500));
    assert.equal(sqlite(t.db, "SELECT issue_key || ' ' || duration_seconds || ' ' || updated_at FROM worklogs ORDER BY issue_key"), before);
    assert.equal(await page(s, "!!document.querySelector('[role=dialog], [role=alertdialog]')"), false, "no question was asked");
  });
});

// The contrast of each element's text against its own background, as
// [text, ratio] (WCAG's relative luminance; the colours as the page computes them).
const contrasts = (s, css) =>
  page(
    s,
    `(() => {
      const rgb = (c) => {
        const n = (c.match(/[\\d.]+/g) || []).map(Number);
        return c.startsWith("color(") ? n.slice(0, 3).map((v) => v * 255) : n.slice(0, 3);
      };
      const lum = (c) => rgb(c).map((v) => { v /= 255; return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4; })
        .reduce((sum, v, i) => sum + v * [0.2126, 0.7152, 0.0722][i], 0);
      return [...document.querySelectorAll(arguments[0])].map((el) => {
        const cs = getComputedStyle(el);
        const a = lum(cs.color), b = lum(cs.backgroundColor);
        return [el.textContent.trim(), Math.round(((Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05)) * 100) / 100];
      });
    })()`,
    css,
  );

test("calendar: issue keys on the timesheet, and the push button, read at 4.5:1 against their backgrounds, light and dark", async () => {
  const monday = mondayNoon();
  const t = testEnv("calendar-timesheet-keys");
  await withApp(t, [], async (s) => {
    const main = await wd(s, "GET", "/window");
    // Keys whose chips take a yellow (ZEN-141) and a blue (ZEN-222) hue: the hardest for each theme.
    const keys = ["ZEN-1", "ZEN-141", "ZEN-222"];
    for (const issueKey of keys)
      await ok(s.invoke("create_worklog", { issueKey, startedAt: monday.local, durationSeconds: 1800, description: "" }));
    await click(s, "button[title='Calendar']");
    await windowWith(s, main, "calendar");
    await waitFor("the worklogs", async () => (await page(s, "document.querySelectorAll('.wl-block').length")) === 3);
    await clickText(s, ".seg button", "Timesheet");
    for (const theme of ["light", "dark"]) {
      await page(s, "(document.documentElement.dataset.theme = arguments[0], true)", theme);
      const shown = await waitFor(`the ${theme} timesheet's keys`, async () => {
        const c = await contrasts(s, ".chip");
        return c.length === keys.length && c;
      });
      for (const [key, ratio] of shown) assert.ok(ratio >= 4.5, `${theme}: ${key} at ${ratio}:1`);
      // White text on the accent's fill.
      const [push] = await contrasts(s, "header .btn.primary");
      assert.equal(push[0], "Push 3 pending");
      assert.ok(push[1] >= 4.5, `${theme}: "${push[0]}" at ${push[1]}:1`);
    }
  });
});

// Each key's text stands on one line box (one rectangle), as [key, lines].
const keyLines = (s, css) =>
  page(
    s,
    `[...document.querySelectorAll(arguments[0])].map((el) => {
      const r = document.createRange();
      r.selectNodeContents(el);
      return [el.textContent.trim(), r.getClientRects().length];
    })`,
    css,
  );

test("calendar: an issue key in the settings' Calendar section is never broken at its hyphen", async () => {
  const summary = "Migrate the payments gateway to the new provider and retire the old settlement jobs in every region";
  const jira = await startFakeJira(process.argv[2], ["--task", `WEB-118|${summary}|To Do|Task|High|||`]);
  const t = testEnv("calendar-settings-key");
  try {
    await withApp(t, [], async (s) => {
      const main = await wd(s, "GET", "/window");
      await ok(s.invoke("settings_save_jira_config", { baseUrl: jira.base, email: FAKE_EMAIL, apiToken: FAKE_TOKEN }));
      await s.navigate("app://localhost/index.html");
      await waitFor("the fake's issue", async () => (await page(s, "document.querySelectorAll('.task-item').length")) === 1);
      const workspace = sqlite(t.db, "SELECT value FROM settings WHERE key = 'jira_base_url'");
      await ok(s.invoke("settings_set", { key: "calendar_default_issue_key", value: "WEB-118" }));
      await ok(s.invoke("settings_set", { key: "calendar_default_issue_workspace", value: workspace }));
      // The matching choices show beside a connected calendar account.
      sqlite(t.db, "INSERT INTO calendar_accounts (provider, label, external_id) VALUES ('google', 'mia@example.com', 'mia')");
      await click(s, "button[title='Settings']");
      await settingsWindow(s, main);
      await click(s, "#settings-tab-calendar");
      await waitFor("the default issue with its summary", async () => (await text(s, ".default-line .summary")) === summary);
      assert.deepEqual(await keyLines(s, ".default-line .key"), [["WEB-118", 1]], "WEB-118 on one line");
    });
  } finally {
    await jira.stop();
  }
});

test("calendar: issue keys in the issue filter's list and on the timeline's blocks are never broken at their hyphen", async () => {
  const monday = mondayNoon();
  const summary = "Migrate the payments gateway to the new provider and retire the old settlement jobs in every region";
  const jira = await startFakeJira(process.argv[2], ["--task", `WEB-118|${summary}|To Do|Task|High|||`, ...TASKS.flatMap((x) => ["--task", x])]);
  const t = testEnv("calendar-list-keys");
  try {
    await withApp(t, [], async (s) => {
      const main = await wd(s, "GET", "/window");
      await ok(s.invoke("settings_save_jira_config", { baseUrl: jira.base, email: FAKE_EMAIL, apiToken: FAKE_TOKEN }));
      await s.navigate("app://localhost/index.html");
      await waitFor("the fake's issues", async () => (await page(s, "document.querySelectorAll('.task-item').length")) === 3);
      // An hour in the morning and one in the evening: the day's span leaves each block narrow.
      for (const [issueKey, hour] of [["WEB-118", "08"], ["ZEN-1", "18"]])
        await ok(s.invoke("create_worklog", { issueKey, startedAt: monday.local.replace("T12:", `T${hour}:`), durationSeconds: 3600, description: "" }));
      await click(s, "button[title='Calendar']");
      await windowWith(s, main, "calendar");
      await s.setRect({ width: 640, height: 620 });
      await waitFor("the worklogs", async () => (await page(s, "document.querySelectorAll('.wl-block').length")) === 2);
      // The filter's list: each week's key beside its summary, the long one cut.
      await click(s, ".filters input[aria-label='Filter issues']");
      await waitFor("the list with its summaries", async () =>
        page(s, "[...document.querySelectorAll('.filters [role=option]')].some((o) => o.textContent.includes(arguments[0]))", summary),
      );
      const shown = await keyLines(s, ".filters [role=option] b");
      assert.deepEqual(shown.map(([key]) => key).sort(), ["WEB-118", "ZEN-1"]);
      for (const [key, lines] of shown) assert.equal(lines, 1, `${key} in the filter's list on ${lines} lines`);
      // The narrow half-hour blocks of the timeline: a key too long for one is clipped by its edge, never broken.
      const blocks = await keyLines(s, ".wl-block .b-key");
      assert.deepEqual(blocks.map(([key]) => key).sort(), ["WEB-118", "ZEN-1"]);
      for (const [key, lines] of blocks) assert.equal(lines, 1, `${key} in its block on ${lines} lines`);
    });
  } finally {
    await jira.stop();
  }
});

// A meeting's task button, focused by the keyboard when its picker closes
// (Escape, or a task chosen by Enter), shows a ring of its own box only: the
// engine's "auto" ring takes the button's children in, and the caret turning
// back left a piece of it painted under the button.
test("calendar: a meeting's task button leaves no piece of its focus ring under it when its picker closes", async () => {
  const jira = await startFakeJira(process.argv[2], TASKS.flatMap((x) => ["--task", x]));
  const calendar = await startFakeCalendar([googleEvent("m1", "ZEN-1 release review", minutesAgo(90), minutesAgo(45))]);
  const t = testEnv("calendar-task-ring");
  try {
    const args = ["--vendor-url", calendar.vendor, "--google-url", calendar.google, "--google-revoke-url", calendar.revoke];
    await withApp(t, args, async (s) => {
      const main = await wd(s, "GET", "/window");
      await ok(s.invoke("settings_save_jira_config", { baseUrl: jira.base, email: FAKE_EMAIL, apiToken: FAKE_TOKEN }));
      await s.navigate("app://localhost/index.html");
      await waitFor("the fake's issues", async () => (await page(s, "document.querySelectorAll('.task-item').length")) === 2);
      await click(s, "button[title='Settings']");
      await settingsWindow(s, main);
      await click(s, "#settings-tab-calendar");
      await clickText(s, ".hero button", "Google Calendar");
      await waitFor("the first sync", async () => ((await text(s, ".provider-row .meta")) ?? "").startsWith("Google Calendar · 1 of 1 calendars"));
      await switchTo(s, main);
      await click(s, "button[title='Calendar']");
      await windowWith(s, main, "calendar");
      await waitFor("the meeting", async () => (await page(s, "document.querySelectorAll('.wl-block-calendar').length")) === 1);
      const [win] = await waitFor("the calendar's X window", () => {
        const found = visibleWindows("Calendar — Zentik Time Tracker");
        return found.length === 1 && found;
      });
      // On top and with the pointer away: what the X server holds is the page.
      xdotool(["windowactivate", "--sync", win]);
      xdotool(["mousemove", "1279", "799"]);
      await click(s, ".wl-block-calendar");
      await waitFor("the popover", async () => (await text(s, ".popover .task-btn .key")) === "ZEN-1", 10000).catch(async (e) => {
        throw new Error(`${e.message}: ${await page(s, "document.querySelector('.popover')?.textContent")}`);
      });
      const closings = [
        ["Escape", async () => press(s, "Escape")],
        ["a task chosen by Enter", async () => {
          const row = await waitFor("ZEN-2's row", async () =>
            page(s, "(() => { const r = [...document.querySelectorAll('.popover .picker .row')].find((b) => b.querySelector('.pr-key')?.textContent === 'ZEN-2'); r?.focus(); return !!r && document.activeElement === r; })()"),
          );
          assert.ok(row);
          await press(s, "Enter");
        }],
      ];
      for (const [how, close] of closings) {
        await page(s, "(document.querySelector('.popover .task-btn').focus(), true)");
        await press(s, "Enter");
        await waitFor("the picker", async () => page(s, "document.activeElement?.matches('.popover .picker input') ?? false"));
        await close();
        await waitFor(`the picker closed by ${how}`, async () => !(await page(s, "!!document.querySelector('.popover .picker')")));
        // The caret has turned back, the popover has taken its new place.
        await waitFor("the animations to end", async () => page(s, "document.getAnimations().length === 0"));
        const ring = await page(
          s,
          `(() => {
            const a = document.activeElement, cs = getComputedStyle(a);
            return { button: a.matches('.popover .task-btn'), visible: a.matches(':focus-visible'), style: cs.outlineStyle, width: cs.outlineWidth };
          })()`,
        );
        assert.deepEqual(ring, { button: true, visible: true, style: "solid", width: "2px" }, `after ${how}`);
        // Under the button down to the popover's edge only the popover's own background is painted.
        const [box, bg] = await page(
          s,
          `(() => {
            const b = document.querySelector('.popover .task-btn').getBoundingClientRect();
            const p = document.querySelector('.popover').getBoundingClientRect();
            const top = Math.ceil(b.bottom) + 4;
            const bg = getComputedStyle(document.querySelector('.popover')).backgroundColor.match(/\\d+/g).slice(0, 3).map(Number);
            return [{ x: Math.floor(b.left), y: top, width: Math.floor(b.width), height: Math.floor(p.bottom) - 2 - top }, bg];
          })()`,
        );
        assert.ok(box.height >= 2, `the strip under the button: ${JSON.stringify(box)}`);
        await waitFor(`no ring under the button after ${how}`, () =>
          windowPixels(win, box).every((c) => c.every((v, i) => Math.abs(v - bg[i]) <= 8)),
          10000,
        );
      }
      assert.equal(await text(s, ".popover .task-btn .key"), "ZEN-2");
    });
  } finally {
    await jira.stop();
    await calendar.stop();
  }
});

// Every action of the calendar window's toolbar is within reach at 640 px:
// each is a whole button inside the window, not covered, or an item of the
// "More actions" menu; "Push 1 pending" among them, and it pushes.
test("calendar: at 640 px every toolbar action is reachable, Push N pending included", async () => {
  const monday = mondayNoon();
  const jira = await startFakeJira(process.argv[2], TASKS.flatMap((x) => ["--task", x]));
  const t = testEnv("calendar-narrow-toolbar");
  try {
    await withApp(t, [], async (s) => {
      const main = await wd(s, "GET", "/window");
      await ok(s.invoke("settings_save_jira_config", { baseUrl: jira.base, email: FAKE_EMAIL, apiToken: FAKE_TOKEN }));
      await ok(s.invoke("create_worklog", { issueKey: "ZEN-1", startedAt: monday.local, durationSeconds: 1800, description: "" }));
      await click(s, "button[title='Calendar']");
      await windowWith(s, main, "calendar");
      await waitFor("the worklog", async () => (await page(s, "document.querySelectorAll('.wl-block').length")) === 1);
      for (const panel of [false, true]) {
        await s.setRect({ width: 640, height: 620 });
        await waitFor("the narrow window", async () => (await page(s, "innerWidth")) <= 640);
        const width = await page(s, "innerWidth");
        if (panel !== (await page(s, "document.querySelector('.suggest-btn')?.getAttribute('aria-pressed') === 'true'"))) {
          await click(s, ".suggest-btn");
        }
        await waitFor("the toolbar to settle", async () =>
          (await page(s, "document.querySelector('.suggest-btn').getAttribute('aria-pressed')")) === String(panel),
        );
        // The buttons of the toolbar that are whole inside the window and not covered.
        const reachable = async () =>
          page(
            s,
            `[...document.querySelectorAll('header.header button')].filter((b) => {
              const r = b.getBoundingClientRect();
              if (r.width === 0 || r.left < 0 || r.top < 0 || r.right > innerWidth || r.bottom > innerHeight) return false;
              if (b.scrollWidth > b.clientWidth + 1) return false;
              const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
              return !!hit && b.contains(hit);
            }).map((b) => [b.getAttribute('aria-label'), b.textContent.trim(), b.title].filter(Boolean))`,
          );
        const shown = await reachable();
        let inMenu = [];
        if (shown.some((names) => names.includes("More actions"))) {
          await click(s, "button[aria-label='More actions']");
          await waitFor("the menu", async () => (await page(s, "document.querySelectorAll('.menu [role=menuitem]').length")) > 0);
          inMenu = await page(s, "[...document.querySelectorAll('.menu [role=menuitem]:not(:disabled)')].map((b) => [b.textContent.trim()])");
          await click(s, "button[aria-label='More actions']");
        }
        const all = [...shown, ...inMenu];
        const seen = `at ${width} px${panel ? " with the panel open" : ""}: toolbar ${JSON.stringify(shown)}, menu ${JSON.stringify(inMenu)}`;
        for (const want of ["Previous week", "Next week", "Week", "Month", "Calendar", "Timesheet", "Sync worklogs from Jira", "Suggest worklogs from Jira activity", "Report", "Push 1 pending"])
          assert.ok(all.some((names) => names.some((n) => n.startsWith(want))), `${want} is out of reach ${seen}`);
      }
      // Push from where it is.
      await click(s, ".suggest-btn");
      if (!(await clickTextIfShown(s, "header.header button", "Push 1 pending"))) {
        await click(s, "button[aria-label='More actions']");
        await clickText(s, ".menu [role=menuitem]", "Push 1 pending");
      }
      await waitFor("the push", async () => (await text(s, ".toast-line span")) === "Pushed 1/1");
      assert.equal(sqlite(t.db, "SELECT sync_status FROM worklogs"), "synced");
    });
  } finally {
    await jira.stop();
  }
});

// Nothing moves under the pointer by itself: the message of the import that
// the window runs when it opens lies over the grid and goes without moving
// it, and a block's hover card goes when the window shrinks away from a
// pointer that stays still.
test("calendar: the import's message leaves the grid where it is, and a hover card goes when the pointer is out of the window", async () => {
  const monday = mondayNoon();
  const jira = await startFakeJira(process.argv[2], [
    ...TASKS.flatMap((x) => ["--task", x]),
    "--worklog", `ZEN-2,5b10ac8d82e05b22cc7d4ef5,${monday.jira},5400,Gateway spike`,
  ]);
  const t = testEnv("calendar-still");
  try {
    await withApp(t, [], async (s) => {
      const main = await wd(s, "GET", "/window");
      await ok(s.invoke("settings_save_jira_config", { baseUrl: jira.base, email: FAKE_EMAIL, apiToken: FAKE_TOKEN }));
      await click(s, "button[title='Calendar']");
      await windowWith(s, main, "calendar");
      await s.setRect({ width: 1100, height: 700 });
      await waitFor("the imported worklog", async () => (await page(s, "document.querySelectorAll('.wl-block:not(.wl-block-calendar)').length")) === 1);
      // The grid's place is taken at every change of the page while a sync
      // that the user starts brings its message and takes it away.
      await page(
        s,
        `(() => {
          const seen = (window.__gridTops = []);
          const note = () => seen.push({ message: document.querySelector('.toast-line')?.textContent.trim() ?? null, top: document.querySelector('.timeline').getBoundingClientRect().top });
          note();
          new MutationObserver(note).observe(document.body, { childList: true, subtree: true });
          return true;
        })()`,
      );
      await waitFor("the opening sync to end", async () => page(s, "!document.querySelector(\"button[aria-label='Sync worklogs from Jira']\").disabled"));
      await click(s, "button[aria-label='Sync worklogs from Jira']");
      const seen = () => page(s, "window.__gridTops");
      await waitFor("the sync's message", async () => (await seen()).some((x) => x.message));
      await waitFor("the message to go", async () => {
        const all = await seen();
        const shown = all.findIndex((x) => x.message);
        return shown >= 0 && all.slice(shown).some((x) => !x.message);
      }, 60000);
      const all = await seen();
      const tops = [...new Set(all.map((x) => Math.round(x.top)))];
      assert.equal(tops.length, 1, `the grid moved with the message: ${JSON.stringify(all)}`);

      // The real pointer on the block: its card shows.
      const block = ".wl-block:not(.wl-block-calendar)";
      const [win] = await waitFor("the calendar's X window", () => {
        const found = visibleWindows("Calendar — Zentik Time Tracker");
        return found.length === 1 && found;
      });
      const at = await page(s, "(() => { const r = document.querySelector(arguments[0]).getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2]; })()", block);
      xdotool(["mousemove", "--window", win, String(Math.round(at[0])), String(Math.round(at[1]))]);
      await waitFor("the hover card", async () => (await page(s, "document.querySelector('.tooltip[role=tooltip]')?.textContent ?? ''")).includes("ZEN-2"));
      // The window shrinks to the left of the still pointer.
      const width = Math.max(300, Math.floor(at[0] - 120));
      await s.setRect({ width, height: 700 });
      await waitFor("the narrower window", async () => (await page(s, "innerWidth")) < at[0]);
      await waitFor("the hover card to go", async () => !(await page(s, "!!document.querySelector('.tooltip[role=tooltip]')")));
    });
  } finally {
    // The pointer goes to the screen's corner, out of the next tests' way.
    xdotool(["mousemove", "1279", "799"]);
    await jira.stop();
  }
});
