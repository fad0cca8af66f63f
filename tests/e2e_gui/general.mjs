// End-to-end tests of the General section, the Jira status watch and the
// vendor sign-in in the real application, from a fresh data directory: a
// shortcut recorded by pressing it and then working on the X server, a
// status change in the fake Jira that stops the running timer (banner and
// desktop notification), and a device-flow sign-in against a scripted vendor.
// Run from e2e.mjs, which imports `tests` (E2E_ONLY selects them).
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";

import { basicAuth, FAKE_EMAIL, FAKE_TOKEN, startFakeJira } from "./fake_jira.mjs";
import { launch, sqlite, stop, visibleWindows, xdotool } from "./processes.mjs";
import { click, settingsWindow, wd, withApp } from "./interface.mjs";
import { clickText, page, testEnv, text } from "./tasks.mjs";
import { waitFor } from "./webdriver.mjs";

const BIN = fs.realpathSync(process.argv[2]);
const BUILD = path.dirname(BIN);
const APP_URL = "app://localhost/index.html";
const TITLE = "Zentik Time Tracker";
const SETTINGS_TITLE = `Settings — ${TITLE}`;

export const tests = [];
const test = (name, fn) => tests.push({ name, fn });

// The desktop notifications the fake server received, as [summary, body].
function notificationsIn(file) {
  if (!fs.existsSync(file)) return [];
  return fs
    .readFileSync(file, "utf8")
    .split("\n")
    .filter(Boolean)
    .map((l) => JSON.parse(l))
    .map((n) => [n.summary, n.body]);
}

// Clicks the element once the page has drawn it (views load lazily).
const clickWhenShown = (s, css) =>
  waitFor(css, () => page(s, "(() => { const e = document.querySelector(arguments[0]); if (e) e.click(); return !!e; })()", css));

async function openSettings(s) {
  const main = await wd(s, "GET", "/window");
  await clickWhenShown(s, "header.chrome button[aria-label='Settings']");
  const settings = await settingsWindow(s, main);
  // Without a Jira connection the window opens on the Jira section.
  await clickWhenShown(s, "#settings-tab-general");
  await waitFor("the General section", async () => (await text(s, ".settings-pane-head h1")) === "General");
  return { main, settings };
}

test("a shortcut recorded in the General section is registered and works", async () => {
  const t = testEnv("shortcut");
  await withApp(t, [], async (s) => {
    await openSettings(s);
    const field = ".shortcut-card:first-child .shortcut-field";
    await waitFor("the shortcut rows", async () => (await text(s, field)) === "Not set");
    await click(s, field);
    await waitFor("the recording", async () => (await text(s, field)) === "Press shortcut…");
    const [win] = await waitFor("the settings window on screen", () => {
      const w = visibleWindows(SETTINGS_TITLE);
      return w.length === 1 && w;
    });
    xdotool(["windowactivate", "--sync", win]);
    xdotool(["key", "--clearmodifiers", "ctrl+shift+k"]);
    await waitFor("the saved shortcut", async () => (await text(s, field)) === "Ctrl+Shift+K");
    assert.equal(await page(s, "!!document.querySelector('.shortcut-card:first-child.active')"), true);
    assert.equal(await text(s, ".shortcut-card:first-child .shortcut-msg"), null, "no warning under the row");
    const status = await s.invoke("global_shortcuts_status");
    assert.deepEqual(status, { ok: true, value: { toggle_window: true, toggle_timer: true } });
    assert.match(sqlite(t.db, "SELECT value FROM settings WHERE key = 'hotkey_toggle_window'"), /k/i);

    // The shortcut works on the X server: with the settings window in front,
    // pressing it brings the main window forward.
    const [mainWin] = await waitFor("the main window on screen", () => {
      const w = visibleWindows(TITLE);
      return w.length === 1 && w;
    });
    const active = () => xdotool(["getactivewindow"]).trim();
    assert.equal(active(), win);
    xdotool(["key", "--clearmodifiers", "ctrl+shift+k"]);
    await waitFor("the main window in front", () => active() === mainWin);

    // Clearing removes it.
    await click(s, ".shortcut-card:first-child .shortcut-clear");
    await waitFor("the cleared row", async () => (await text(s, field)) === "Not set");
  });
});

test("a status change in Jira stops the running timer, with a banner and a notification", async () => {
  const fake = await startFakeJira(BIN, [
    "--task",
    "ZEN-1|Draft the release notes|In Progress|Story|High|||",
    "--task",
    "ZEN-2|Fix the login redirect|To Do|Bug|Highest|||",
  ]);
  const t = testEnv("status-watch");
  const log = path.join(fs.mkdtempSync(path.join(os.tmpdir(), "zentik-notify-")), "notifications.jsonl");
  const notifier = launch(path.join(BUILD, "fake-notification-server"), [log], process.env);
  try {
    await waitFor("the fake notification server", () => notifier.stdout.includes("ready"));
    await withApp(t, [], async (s) => {
      const saved = await s.invoke("settings_save_jira_config", { baseUrl: fake.base, email: FAKE_EMAIL, apiToken: FAKE_TOKEN });
      assert.equal(saved.ok, true, JSON.stringify(saved));
      await s.navigate(APP_URL);

      // The first watch run suggests the issue that is already in progress.
      await waitFor("the start suggestion", async () => (await text(s, ".reminder-banner .banner-key")) === "ZEN-1");
      assert.equal(await text(s, ".reminder-banner .banner-text"), "In Progress");
      await waitFor("its notification", () => notificationsIn(log).some(([t]) => t === "Start Tracking?"));
      assert.deepEqual(notificationsIn(log).find(([t]) => t === "Start Tracking?"), ["Start Tracking?", "ZEN-1 → In Progress"]);
      await clickText(s, ".reminder-banner button", "Start Tracking");
      await waitFor("the running timer", async () => (await text(s, ".timer-hero .key")) === "ZEN-1");
      assert.equal(await page(s, "!!document.querySelector('.reminder-banner')"), false);

      // Somebody moves the issue to Done in Jira; the watch's next run stops the timer.
      const watchRuns = () =>
        fake.requests().filter((r) => r.path === "/rest/api/3/search/jql" && r.body.includes("status CHANGED AFTER")).length;
      const moved = await fetch(`${fake.base}/rest/api/3/issue/ZEN-1/transitions`, {
        method: "POST",
        headers: { authorization: basicAuth(FAKE_EMAIL, FAKE_TOKEN), "content-type": "application/json" },
        body: JSON.stringify({ transition: { id: "41" } }),
      });
      assert.equal(moved.status, 204);
      // The run it depends on is the first whose question reaches Jira after
      // the move: the watch asks every 30 s, so that is waited for first (a
      // loaded machine may hold a run back), then its answer's stop.
      const runsBefore = watchRuns();
      await waitFor("a watch run after the move", () => watchRuns() > runsBefore, 75_000);
      await waitFor(
        "the auto-stopped banner",
        async () => (await text(s, ".reminder-banner.auto-stopped .banner-text")) === "Timer stopped: In Progress → Done",
      );
      await waitFor("the stopped timer", async () => (await text(s, ".timer-empty .empty-title")) === "No active timer");
      assert.equal(sqlite(t.db, "SELECT count(*) FROM worklogs WHERE issue_key = 'ZEN-1'"), "1");
      await waitFor("the notification", () => notificationsIn(log).some(([t]) => t === "Timer Stopped"));
      assert.deepEqual(notificationsIn(log).find(([t]) => t === "Timer Stopped"), ["Timer Stopped", "ZEN-1 → Done"]);
      await click(s, ".reminder-banner .banner-close");
      await waitFor("the banner gone", async () => !(await page(s, "!!document.querySelector('.reminder-banner')")));
    });
  } finally {
    await stop(notifier);
    await fake.stop();
    fs.rmSync(path.dirname(log), { recursive: true, force: true });
  }
});

test("signing in through the vendor's device flow shows the account's e-mail", async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "zentik-vendor-"));
  const portFile = path.join(dir, "port");
  const requests = path.join(dir, "requests.jsonl");
  const verification = "https://vendor.example.test/device?code=WXYZ-1234";
  fs.writeFileSync(
    path.join(dir, "script.json"),
    JSON.stringify({
      "POST /api/v1/auth/device": [
        [201, JSON.stringify({ device_code: "dev-e2e", user_code: "WXYZ-1234", verification_url: verification, expires_in: 600, interval: 1 })],
      ],
      "POST /api/v1/auth/device/token": [
        [428, JSON.stringify({ error: "authorization_pending" })],
        [200, JSON.stringify({ token: "e2e-session-token", email: "mia@example.com" })],
      ],
    }),
  );
  const vendor = launch(
    "python3",
    [path.resolve(import.meta.dirname, "../e2e/fakes/scripted_http.py"), portFile, requests, path.join(dir, "script.json")],
    process.env,
  );
  const t = testEnv("sign-in");
  try {
    const port = await waitFor("the fake vendor", () => fs.existsSync(portFile) && fs.readFileSync(portFile, "utf8"));
    await withApp(t, ["--vendor-url", `http://127.0.0.1:${port}`], async (s) => {
      await openSettings(s);
      await waitFor("the sign-in button", async () => clickText(s, ".account-card button", "Sign in"));
      await waitFor("the account's e-mail", async () => (await text(s, ".account-card .account-name")) === "mia@example.com", 20_000);
      assert.equal(await text(s, ".account-card .account-avatar"), "M");
      assert.deepEqual(await s.invoke("auth_load_token"), { ok: true, value: { token: "e2e-session-token", email: "mia@example.com" } });

      await clickText(s, ".account-card button", "Sign out");
      await waitFor("the signed-out card", async () => (await text(s, ".account-card .sign-in-btn")) === "Sign in");
      assert.deepEqual(await s.invoke("auth_load_token"), { ok: true, value: null });
    });
    assert.equal(fs.readFileSync(t.opened, "utf8").trim(), verification);
    const polls = fs.readFileSync(requests, "utf8").split("\n").filter((l) => l.includes("/api/v1/auth/device/token"));
    assert.equal(polls.length, 2, "one pending answer, then the approval");
  } finally {
    await stop(vendor);
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
