// One user's day in the real application, from a fresh data directory, against
// the fake Jira (also the Atlassian gateway), the fake vendor service and
// Google Calendar (Graph pointed at the fake too), a fake StatusNotifierWatcher
// and a fake notification server on the test's session bus: connect Jira and a
// Google calendar, time a task from the Tasks tab, watch the tray label count,
// pause and resume from the global shortcut, stop and see the worklog reach
// Jira, log a meeting from the calendar window, make a team in the statistics
// window, quit from the tray, and start again to find everything as it was.
// Imported by e2e.mjs; runs in the environment run.sh sets up.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";

import { windowWith } from "./calendar.mjs";
import { googleEvent, minutesAgo, startFakeCalendar } from "./fake_calendar.mjs";
import { FAKE_EMAIL, FAKE_NAME, FAKE_TOKEN, startFakeJira } from "./fake_jira.mjs";
import { click, sendKeys as type, settingsWindow, switchTo, wd } from "./interface.mjs";
import { appPids, launch, run, sqlite, stop, visibleWindows, waitGone, xdotool } from "./processes.mjs";
import { clickText, page, testEnv, text } from "./tasks.mjs";
import { Driver, sleep, waitFor } from "./webdriver.mjs";

const BIN = fs.realpathSync(process.argv[2]);
const MARKER = "ZENTIK_E2E_RUN";
const APP_URL = "app://localhost/index.html";
const TITLE = "Zentik Time Tracker";
const ENTER = "\uE007";

export const tests = [];
const test = (name, fn) => tests.push({ name, fn });


const gdbus = (args) => run("gdbus", ["call", "--session", ...args], process.env);

async function registeredItem() {
  return waitFor("the tray item registered", async () => {
    const r = await gdbus([
      "-d", "org.kde.StatusNotifierWatcher", "-o", "/StatusNotifierWatcher",
      "-m", "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems",
    ]);
    // The last one registered: an earlier run's item may still be listed.
    const all = [...r.stdout.matchAll(/'(org\.kde\.StatusNotifierItem-\d+-\d+)'/g)].map((m) => m[1]);
    for (const item of all.reverse()) {
      const alive = await gdbus(["-d", item, "-o", "/StatusNotifierItem", "-m", "org.freedesktop.DBus.Peer.Ping"]);
      if (alive.code === 0) return item;
    }
    return false;
  });
}

async function trayLabel(item) {
  const r = await gdbus([
    "-d", item, "-o", "/StatusNotifierItem",
    "-m", "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierItem", "XAyatanaLabel",
  ]);
  const m = r.stdout.match(/<'(.*)'>/);
  return m ? m[1] : null;
}

const TASKS = [
  "ZEN-1|Draft the release notes|In Progress|Story|High|7200|3600|",
  "ZEN-2|Fix the login redirect|To Do|Bug|Highest|3600||",
  "ZEN-3|Tidy the build scripts|In Review|Task|Low|||",
];

test("journey: connect Jira and a calendar, time a task with the tray and the shortcut, push it, log a meeting, make a team, quit from the tray, start again", async () => {
  // A browser stand-in records the sign-in pages the app opens.
  const { env, tag, db, opened } = testEnv("journey");
  const pids = () => appPids(BIN, MARKER, tag);
  const jira = await startFakeJira(BIN, [...TASKS.flatMap((x) => ["--task", x]), "--vendor-token", "e2e-journey", "--user", "acc-alice|Alice Ng|alice@example.com"]);
  const calendar = await startFakeCalendar([googleEvent("m1", "ZEN-2 design review", minutesAgo(90), minutesAgo(60))]);
  const watcher = launch(path.join(path.dirname(BIN), "fake-sni-watcher"), ["--notifications"], process.env);
  const args = [
    "--automation",
    "--vendor-url", calendar.vendor,
    "--atlassian-url", jira.base,
    "--google-url", calendar.google,
    "--google-revoke-url", calendar.revoke,
    "--graph-url", `${calendar.vendor}/graph/v1.0`,
  ];
  let requests = [];
  try {
    await waitFor("the fake watcher and notification server", () => watcher.stdout.includes("ready"));
    assert.equal(fs.existsSync(db), false, "a fresh data directory");

    // The first run: the whole day, ended from the tray's Quit.
    let driver = await Driver.start(env);
    try {
      const s = await driver.newSession(BIN, args);
      await s.navigate(APP_URL);
      await waitFor("the bridge", async () => (await s.invoke("plugin:app|version")).ok);
      const main = await wd(s, "GET", "/window");
      const item = await registeredItem();

      // Connect Jira from the Tasks tab's prompt.
      await waitFor("the prompt", async () => (await text(s, ".empty-state .empty-title")) === "Jira not configured");
      await clickText(s, ".tasks-view button", "Connect Jira");
      const settings = await settingsWindow(s, main);
      await waitFor("the Jira section", async () => (await text(s, ".conn-title")) === "Jira integration");
      await clickText(s, ".method", "API token");
      await type(s, "#jira-base", `${jira.base}/`);
      await type(s, "#jira-email", FAKE_EMAIL);
      await type(s, "#jira-token", FAKE_TOKEN);
      await clickText(s, ".token-form button", "Test & save");
      await waitFor("the connection", async () => (await text(s, ".settings-page .toast")) === `Connected as ${FAKE_NAME}`);

      // Connect a Google calendar from the Calendar section; the first sync follows.
      await clickText(s, ".settings-sidebar button, nav button, [role='tab']", "Calendar");
      await waitFor("the empty-state card", async () => (await text(s, ".hero h3")) === "Turn meetings into worklogs");
      await clickText(s, ".hero button", "Google Calendar");
      await waitFor("the connected account", async () => (await text(s, ".provider-row .title")) === "mia@example.com");
      assert.equal(fs.readFileSync(opened, "utf8").trim(), "https://accounts.example.com/device?code=google");
      await waitFor("the first sync", async () =>
        ((await text(s, ".provider-row .meta")) ?? "").startsWith("Google Calendar · 1 of 1 calendars"),
      );

      // The user's choices in the settings window: a push on stop from the
      // Tracking section and a pause/resume shortcut recorded in the General
      // section by pressing it.
      await clickText(s, ".settings-sidebar button, nav button, [role='tab']", "Tracking");
      const autoPush = "button[role='switch'][aria-label='Toggle auto-push on stop']";
      await waitFor("the auto-push switch", async () => (await page(s, "document.querySelector(arguments[0])?.getAttribute('aria-checked')", autoPush)) === "false");
      await click(s, autoPush);
      await waitFor("auto-push on", () => sqlite(db, "SELECT value FROM settings WHERE key = 'auto_push_on_stop'") === "true");
      await clickText(s, ".settings-sidebar button, nav button, [role='tab']", "General");
      const pauseField = ".shortcut-card:nth-child(2) .shortcut-field";
      await waitFor("the shortcut rows", async () => (await text(s, pauseField)) === "Not set");
      await click(s, pauseField);
      await waitFor("the recording", async () => (await text(s, pauseField)) === "Press shortcut…");
      const [settingsWin] = await waitFor("the settings window on screen", () => {
        const w = visibleWindows(`Settings — ${TITLE}`);
        return w.length === 1 && w;
      });
      xdotool(["windowactivate", "--sync", settingsWin]);
      xdotool(["key", "--clearmodifiers", "ctrl+shift+p"]);
      await waitFor("the saved shortcut", async () => (await text(s, pauseField)) === "Ctrl+Shift+P");
      assert.deepEqual(await s.invoke("global_shortcuts_status"), { ok: true, value: { toggle_window: true, toggle_timer: true } });
      // The tray's title has no control in the windows: it is a stored
      // setting, announced to the main window as the settings store does.
      assert.deepEqual(await s.invoke("settings_set", { key: "show_tray_title", value: "true" }), { ok: true, value: null });
      await s.invoke("plugin:event|emit", {
        event: "tray-settings-changed",
        payload: { showTitle: true, showIssueKey: true, showTime: true, showSeconds: true },
      });
      await switchTo(s, settings);
      await wd(s, "DELETE", "/window");
      await switchTo(s, main);

      // Start the timer from the task's row; the tray's label counts.
      await waitFor("the fake's issues", async () => (await page(s, "document.querySelectorAll('.task-item').length")) === 3);
      await click(s, ".task-item[data-key='ZEN-1'] button[title='Start timer']");
      await waitFor("the running panel", async () => page(s, "!!document.querySelector('.timer-hero.running')"));
      const first = await waitFor("the tray label", async () => {
        const l = await trayLabel(item);
        return /^ZEN-1 00:00:\d\d$/.test(l || "") && l;
      });
      await waitFor("the tray label to count", async () => {
        const l = await trayLabel(item);
        return /^ZEN-1 00:0\d:\d\d$/.test(l || "") && l > first;
      });

      // Pause and resume with the global shortcut, wherever the focus is.
      xdotool(["key", "ctrl+shift+p"]);
      await waitFor("the paused panel", async () => page(s, "!!document.querySelector('.timer-hero.paused')"));
      assert.equal((await s.invoke("timer_get_state")).value.is_paused, true);
      const paused = await waitFor("the label to stop", async () => {
        const a = await trayLabel(item);
        if (!a?.endsWith("⏸")) return false;
        await sleep(1200);
        return a === (await trayLabel(item)) && a;
      });
      assert.match(paused, /^ZEN-1 00:0\d:\d\d ⏸$/, "the paused label keeps its time and says so");
      xdotool(["key", "ctrl+shift+p"]);
      await waitFor("the running panel again", async () => page(s, "!!document.querySelector('.timer-hero.running')"));
      await sleep(1200);

      // Stop: the paused-off stretch stays pending, the stopped one reaches Jira.
      await clickText(s, ".timer-hero button", "Stop & log");
      await waitFor("the empty panel", async () => (await text(s, ".timer-empty .empty-title")) === "No active timer");
      await waitFor("the stopped stretch pushed", () =>
        sqlite(db, "SELECT group_concat(sync_status) FROM (SELECT sync_status FROM worklogs WHERE issue_key = 'ZEN-1' ORDER BY id)") ===
        "pending,synced",
      );
      await waitFor("the tray label cleared", async () => !(await trayLabel(item)));

      // Log the meeting from the calendar window: the key in its title is suggested.
      await click(s, "button[title='Calendar']");
      await windowWith(s, main, "calendar");
      const m1 = await waitFor("the synced meeting", () => sqlite(db, "SELECT id FROM calendar_events WHERE external_id = 'm1'"));
      await waitFor("the meeting's block", async () => page(s, `!!document.querySelector("[data-uid='cal-${m1}']")`));
      await click(s, `[data-uid='cal-${m1}']`);
      await waitFor("the popover", async () => (await text(s, ".popover .key")) === "ZEN-2");
      await clickText(s, ".popover button", "Log");
      await waitFor("the meeting's worklog", () =>
        sqlite(db, "SELECT issue_key || ' ' || duration_seconds FROM worklogs WHERE issue_key = 'ZEN-2'") === "ZEN-2 1800",
      );
      await waitFor("the meeting no longer offered", async () => page(s, `!document.querySelector("[data-uid='cal-${m1}']")`));
      await switchTo(s, main);

      // A team in the statistics window, opened from the main window's button.
      await click(s, "button[title='Team Statistics']");
      await windowWith(s, main, "team-stats");
      await waitFor("the empty state", async () => ((await text(s, ".empty")) ?? "").startsWith("No teams yet."));
      await click(s, "button.chip.new");
      await waitFor("the team dialog", async () => page(s, "!!document.querySelector('.dialog input.name')"));
      await type(s, ".dialog input.name", `Platform${ENTER}`);
      await waitFor("the member picker", async () => page(s, "!!document.querySelector('.picker input')"));
      await type(s, ".picker input", "ali");
      await waitFor("Alice in the results", async () => page(s, "!!document.querySelector(\"li[data-user='Alice Ng'] button.add\")"));
      await click(s, "li[data-user='Alice Ng'] button.add");
      await waitFor("Alice a member", async () => page(s, "!!document.querySelector(\"li.member[data-member='Alice Ng']\")"));
      await click(s, "button.done");
      await waitFor("the dialog closed", async () => page(s, "!document.querySelector('.dialog')"));
      await waitFor("the team's chip", async () => page(s, "!!document.querySelector(\".chip[data-team='Platform']\")"));
      assert.equal(sqlite(db, "SELECT t.name || ' ' || m.display_name FROM teams t JOIN team_members m ON m.team_id = t.id"), "Platform Alice Ng");

      // Quit from the tray's menu: the process ends.
      const menu = await gdbus(["-d", item, "-o", "/MenuBar", "-m", "com.canonical.dbusmenu.Event", "3", "clicked", "<0>", "0"]);
      assert.equal(menu.code, 0, menu.stderr);
      await waitFor("the application to quit", () => pids().length === 0);
      await s.close().catch(() => {});
    } finally {
      await driver.stop();
      await waitGone(BIN, MARKER, tag);
    }
    const before = sqlite(db, "SELECT group_concat(issue_key || ' ' || sync_status || ' ' || (jira_worklog_id IS NOT NULL), ';') FROM (SELECT * FROM worklogs ORDER BY id)");

    // The second run: the same data directory; everything is where it was.
    driver = await Driver.start(env);
    try {
      const s = await driver.newSession(BIN, args);
      await s.navigate(APP_URL);
      await waitFor("the bridge", async () => (await s.invoke("plugin:app|version")).ok);
      const main = await wd(s, "GET", "/window");
      await waitFor("the main window", () => visibleWindows(TITLE).length === 1);
      await waitFor("Jira still connected", async () => (await page(s, "document.querySelectorAll('.task-item').length")) === 3);
      await waitFor("no timer running", async () => (await text(s, ".timer-empty .empty-title")) === "No active timer");
      assert.equal(sqlite(db, "SELECT group_concat(issue_key || ' ' || sync_status || ' ' || (jira_worklog_id IS NOT NULL), ';') FROM (SELECT * FROM worklogs ORDER BY id)"), before);
      assert.equal(before, "ZEN-1 pending 0;ZEN-1 synced 1;ZEN-2 pending 0");
      assert.equal(sqlite(db, "SELECT count(*) FROM calendar_accounts"), "1", "the calendar stays connected");
      assert.equal(sqlite(db, "SELECT value FROM settings WHERE key = 'hotkey_toggle_timer'"), "shift+control+KeyP");
      assert.deepEqual(await s.invoke("global_shortcuts_status"), { ok: true, value: { toggle_window: true, toggle_timer: true } });

      // The shortcut works again at once: a timer started from the list pauses from the keyboard.
      await click(s, ".task-item[data-key='ZEN-2'] button[title='Start timer']");
      await waitFor("the running panel", async () => page(s, "!!document.querySelector('.timer-hero.running')"));
      const item = await registeredItem();
      await waitFor("the tray label for ZEN-2", async () => /^ZEN-2 00:00:\d\d$/.test((await trayLabel(item)) || ""));
      xdotool(["key", "ctrl+shift+p"]);
      await waitFor("the paused panel", async () => page(s, "!!document.querySelector('.timer-hero.paused')"));

      // The logged meeting is not offered again.
      await click(s, "button[title='Calendar']");
      await windowWith(s, main, "calendar");
      const m1 = sqlite(db, "SELECT id FROM calendar_events WHERE external_id = 'm1'");
      await waitFor("the calendar's worklog blocks", async () => (await page(s, "document.querySelectorAll('.wl-block:not(.wl-block-calendar)').length")) >= 1);
      assert.equal(await page(s, `!!document.querySelector("[data-uid='cal-${m1}']")`), false);
      await switchTo(s, main);

      await click(s, "button[title='Team Statistics']");
      await windowWith(s, main, "team-stats");
      await waitFor("the team kept", async () => page(s, "!!document.querySelector(\".chip[data-team='Platform']\")"));
      await s.close();
    } finally {
      await driver.stop();
      await waitGone(BIN, MARKER, tag);
    }
  } finally {
    requests = await jira.stop();
    await calendar.stop();
    await stop(watcher);
  }
  const adds = requests.filter((r) => r.method === "POST" && r.path === "/rest/api/3/issue/ZEN-1/worklog");
  assert.equal(adds.length, 1, "the stopped stretch reached Jira exactly once");
  assert.ok(JSON.parse(adds[0].body).timeSpentSeconds >= 60, "Jira's one-minute floor");
});
