// End-to-end tests of connecting Jira and the Tasks tab in the real
// application against the fake Jira (and the fake vendor service for the
// Atlassian sign-in), from a fresh data directory. Runs in the environment
// run.sh sets up, on its own:
//   node tasks.mjs /abs/path/to/zentik-time-tracker
// or from e2e.mjs, which imports `tests`.
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { pathToFileURL } from "node:url";

import { basicAuth, FAKE_EMAIL, FAKE_NAME, FAKE_TOKEN, startFakeJira } from "./fake_jira.mjs";
import { APP_URL, click, sendKeys as type, settingsWindow, switchTo, wd, withApp } from "./interface.mjs";
import { mainWindowOnScreen, sqlite, xdotool } from "./processes.mjs";
import { runTests } from "./runner.mjs";
import { sleep, waitFor } from "./webdriver.mjs";

const BIN = fs.realpathSync(process.argv[2]);
const ROOT = fs.mkdtempSync(path.join(os.tmpdir(), "zentik-tasks-e2e-"));
const RUN_ID = `${process.pid}-${Date.now()}`;
const MARKER = "ZENTIK_E2E_RUN";
process.on("exit", () => fs.rmSync(ROOT, { recursive: true, force: true }));

// A fresh environment whose default handler for https addresses writes the
// address to a file instead of starting a browser.
export function testEnv(name) {
  const dir = path.join(ROOT, name);
  const data = path.join(dir, "data");
  const config = path.join(dir, "config");
  const opened = path.join(dir, "opened-urls.txt");
  fs.mkdirSync(path.join(data, "applications"), { recursive: true });
  fs.mkdirSync(config, { recursive: true });
  const script = path.join(dir, "browser.sh");
  fs.writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`, { mode: 0o755 });
  fs.writeFileSync(
    path.join(data, "applications", "e2e-browser.desktop"),
    `[Desktop Entry]\nType=Application\nName=E2E Browser\nExec=${script} %u\nMimeType=x-scheme-handler/https;x-scheme-handler/http;\nNoDisplay=true\n`,
  );
  fs.writeFileSync(
    path.join(config, "mimeapps.list"),
    "[Default Applications]\nx-scheme-handler/https=e2e-browser.desktop\nx-scheme-handler/http=e2e-browser.desktop\n",
  );
  return {
    env: {
      ...process.env,
      XDG_DATA_HOME: data,
      XDG_CACHE_HOME: path.join(dir, "cache"),
      XDG_CONFIG_HOME: config,
      NO_AT_BRIDGE: "1",
      [MARKER]: `${RUN_ID}-${name}`,
    },
    tag: `${RUN_ID}-${name}`,
    db: path.join(data, "app.zentik.time-tracker", "jira-tracker.db"),
    opened,
  };
}

export const page = (s, expr, ...args) => s.execute(`return ${expr};`, args);
export const text = (s, css) => page(s, "document.querySelector(arguments[0])?.textContent?.trim() ?? null", css);
// Clicks the first element matching css whose text contains `label`, once
// the window shows one: a page that is still being drawn has none yet.
export const clickText = (s, css, label) => waitFor(`"${label}" in ${css}`, () => clickTextIfShown(s, css, label));
// The same at once; false when there is no such element.
export const clickTextIfShown = (s, css, label) =>
  page(
    s,
    "(() => { const el = [...document.querySelectorAll(arguments[0])].find((e) => e.textContent.includes(arguments[1])); if (el) el.click(); return !!el; })()",
    css,
    label,
  );

const toastText = (s) => text(s, ".settings-page .toast");

export const tests = [];
const test = (name, fn) => tests.push({ name, fn });

const TASKS = [
  "ZEN-1|Draft the release notes|In Progress|Story|High|7200|3600|",
  "ZEN-2|Fix the login redirect|To Do|Bug|Highest|3600||",
  "ZEN-3|Tidy the build scripts|In Review|Task|Low|||",
];

test("a new user connects Jira with an API token, times a task and it reaches Jira once", async () => {
  const fake = await startFakeJira(BIN, TASKS.flatMap((x) => ["--task", x]));
  let requests = [];
  const t = testEnv("api-token");
  try {
    await withApp(t, [], async (s) => {
      const main = await wd(s, "GET", "/window");
      // The Tasks tab asks to connect; the button opens the settings on Jira.
      await waitFor("the prompt", async () => (await text(s, ".empty-state .empty-title")) === "Jira not configured");
      await clickText(s, ".tasks-view button", "Connect Jira");
      const settings = await settingsWindow(s, main);
      await waitFor("the Jira section", async () => (await text(s, ".conn-title")) === "Jira integration");
      assert.equal(await text(s, ".conn-head .pill"), "Not configured");

      await clickText(s, ".method", "API token");
      await type(s, "#jira-base", `${fake.base}/`);
      await type(s, "#jira-email", FAKE_EMAIL);
      // A wrong token: Jira's refusal, then what to check.
      await type(s, "#jira-token", "not-the-token");
      await clickText(s, ".token-form button", "Test & save");
      await waitFor("the refusal", async () =>
        (await toastText(s)) === "Jira API error: HTTP 401 Unauthorized. Check the e-mail and API token.",
      );
      assert.equal(await text(s, ".conn-head .pill"), "Not configured");
      await wd(s, "POST", `/element/${await s.find("#jira-token")}/clear`, {});
      await type(s, "#jira-token", FAKE_TOKEN);
      await clickText(s, ".token-form button", "Test & save");
      await waitFor("the connection", async () => (await toastText(s)) === `Connected as ${FAKE_NAME}`);
      assert.equal(await page(s, "document.querySelector('.conn-head .pill').textContent.trim()"), "Connected");
      assert.equal(await text(s, ".account .name"), FAKE_NAME);

      // A pushed stopped stretch: the user's "push on stop" choice.
      assert.equal((await s.invoke("settings_set", { key: "auto_push_on_stop", value: "true" })).ok, true);
      await s.invoke("plugin:event|emit", { event: "settings-changed", payload: {} });

      await switchTo(s, main);
      await waitFor("the fake's issues", async () => (await page(s, "document.querySelectorAll('.task-item').length")) === 3);
      assert.deepEqual(
        await page(s, "[...document.querySelectorAll('.task-item')].map((e) => e.dataset.key)"),
        ["ZEN-1", "ZEN-2", "ZEN-3"],
        "In Progress first by the default status order",
      );

      await click(s, ".task-item[data-key='ZEN-1'] button[title='Start timer']");
      await waitFor("the running panel", async () => (await page(s, "!!document.querySelector('.timer-hero.running')")));
      assert.equal(await text(s, ".timer-hero .summary"), "Draft the release notes");
      await waitFor("the clock to count", async () => (await text(s, ".timer-hero .clock")) >= "00:00:02");
      await clickText(s, ".timer-hero button", "Stop & log");
      await waitFor("the empty panel", async () => (await text(s, ".timer-empty .empty-title")) === "No active timer");
      await waitFor("the worklog to be synced", async () =>
        sqlite(t.db, "SELECT sync_status FROM worklogs WHERE issue_key = 'ZEN-1'") === "synced",
      );

      // Pause and resume make two stretches; the stop pushes its own, the paused one stays pending.
      await click(s, ".task-item[data-key='ZEN-2'] button[title='Start timer']");
      await waitFor("the running panel", async () => (await text(s, ".timer-hero .key")) === "ZEN-2");
      await sleep(1200);
      await clickText(s, ".timer-hero button", "Pause");
      await waitFor("the paused panel", async () => (await page(s, "!!document.querySelector('.timer-hero.paused')")));
      assert.equal(await page(s, "!!document.querySelector(\".task-item[data-key='ZEN-2'] button[title='Resume']\")"), true);
      await clickText(s, ".timer-hero button", "Resume");
      await waitFor("the running panel", async () => (await page(s, "!!document.querySelector('.timer-hero.running')")));
      await sleep(1200);
      await clickText(s, ".timer-hero button", "Stop & log");
      await waitFor("the two stretches", async () =>
        sqlite(t.db, "SELECT group_concat(sync_status) FROM (SELECT sync_status FROM worklogs WHERE issue_key = 'ZEN-2' ORDER BY id)") ===
        "pending,synced",
      );

      // A status change through the row's menu.
      await click(s, ".task-item[data-key='ZEN-3'] .status-control");
      await waitFor("the transitions", async () => (await page(s, "document.querySelectorAll('.status-menu .item').length")) === 4);
      assert.equal(await clickText(s, ".status-menu .item", "Done"), true);
      await waitFor("the toast", async () => (await text(s, ".status-toast")) === 'Status changed to "Done"');

      // Disconnect returns the Tasks tab to the prompt.
      await switchTo(s, settings);
      await clickText(s, ".account button", "Disconnect");
      await waitFor("the disconnection", async () => (await toastText(s)) === "Jira disconnected");
      await switchTo(s, main);
      await waitFor("the prompt again", async () => (await text(s, ".empty-state .empty-title")) === "Jira not configured");
    });
  } finally {
    requests = await fake.stop();
  }
  const adds = (key) => requests.filter((r) => r.method === "POST" && r.path === `/rest/api/3/issue/${key}/worklog`);
  assert.equal(adds("ZEN-1").length, 1, "the first stretch reached Jira exactly once");
  assert.equal(adds("ZEN-2").length, 1, "only the stopped stretch was pushed");
  assert.ok(JSON.parse(adds("ZEN-1")[0].body).timeSpentSeconds >= 60);
  const transitions = requests.filter((r) => r.method === "POST" && r.path === "/rest/api/3/issue/ZEN-3/transitions");
  assert.deepEqual(transitions.map((r) => JSON.parse(r.body)), [{ transition: { id: "41" } }]);
});

test("the Atlassian sign-in polls the vendor service and connects the only site", async () => {
  const fake = await startFakeJira(BIN, ["--vendor-token", "e2e-oauth-access", "--task", TASKS[0]]);
  const t = testEnv("oauth");
  let requests = [];
  try {
    await withApp(t, ["--vendor-url", fake.base, "--atlassian-url", fake.base], async (s) => {
      const main = await wd(s, "GET", "/window");
      await waitFor("the Connect Jira button", () => clickText(s, ".tasks-view button", "Connect Jira"));
      await settingsWindow(s, main);
      await waitFor("the sign-in button", async () => clickText(s, ".oauth button", "Sign in with Atlassian"));
      await waitFor("the wait for the browser", async () =>
        (await text(s, ".waiting"))?.startsWith("Waiting for authorization in browser…"),
      );
      await waitFor("the connection", async () => (await text(s, ".conn-sub")) === "Connected to your Atlassian account");
      assert.equal(await text(s, ".account .name"), FAKE_NAME);
      assert.equal(await text(s, ".account .badge"), "Atlassian account");
      assert.equal(sqlite(t.db, "SELECT value FROM settings WHERE key = 'jira_auth_type'"), "oauth");
    });
  } finally {
    requests = await fake.stop();
  }
  const polls = requests.filter((r) => r.path === "/api/v1/jira/oauth/poll");
  assert.equal(polls.length, 2, "one pending answer, then the approval");
  assert.equal(fs.readFileSync(t.opened, "utf8").trim(), "https://auth.example.test/authorize?d=1");
});

// Real pointer and keyboard input through the W3C actions.
const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";
const pointerTo = async (s, css) =>
  wd(s, "POST", "/actions", {
    actions: [
      {
        type: "pointer",
        id: "mouse",
        parameters: { pointerType: "mouse" },
        actions: [{ type: "pointerMove", duration: 0, origin: { [ELEMENT]: await s.find(css) }, x: 0, y: 0 }],
      },
    ],
  });
// The real pointer to the middle of the element, as a user's, so that the
// shell, asked where the pointer is when a notice comes, says what the page
// has. The start suggestion may push the list down between measuring and
// moving: measured again until the page has the pointer over the element.
const realPointerTo = async (s, css) => {
  const win = await mainWindowOnScreen();
  await waitFor(`the pointer over ${css}`, async () => {
    const [x, y] = await page(
      s,
      "(() => { const r = document.querySelector(arguments[0]).getBoundingClientRect(); return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)]; })()",
      css,
    );
    xdotool(["mousemove", "--window", win, String(x), String(y)]);
    return page(s, "!!document.querySelector(arguments[0] + ':hover')", css);
  });
};
const pressKey = (s, key) =>
  wd(s, "POST", "/actions", {
    actions: [{ type: "key", id: "keyboard", actions: [{ type: "keyDown", value: key }, { type: "keyUp", value: key }] }],
  });
const ENTER = "\uE007";

test("a task row's \"Log time manually\" opens the add dialog for its issue and the saved worklog is listed", async () => {
  const fake = await startFakeJira(BIN, TASKS.flatMap((x) => ["--task", x]));
  const t = testEnv("log-manually");
  try {
    await withApp(t, [], async (s) => {
      assert.equal((await s.invoke("settings_save_jira_config", { baseUrl: fake.base, email: FAKE_EMAIL, apiToken: FAKE_TOKEN })).ok, true);
      await s.invoke("plugin:event|emit", { event: "settings-changed", payload: { refreshTasks: true } });
      await waitFor("the fake's issues", async () => (await page(s, "document.querySelectorAll('.task-item').length")) === 3);
      const row = ".task-item[data-key='ZEN-2']";
      const button = `${row} button[title='Log time manually']`;
      const opacity = () => page(s, "getComputedStyle(document.querySelector(arguments[0])).opacity", button);

      // The row's glyphs name the type and the priority.
      assert.deepEqual(await page(s, "[...document.querySelectorAll(arguments[0])].map((e) => e.title)", `${row} .glyphs [title]`), [
        "Bug",
        "Urgent priority",
      ]);

      // The button shows when the pointer is over the row.
      assert.equal(await opacity(), "0");
      await realPointerTo(s, `${row} .summary`);
      await waitFor("the row's actions", async () => (await opacity()) === "1");
      await click(s, button);
      await waitFor("the add dialog", async () => (await text(s, "#wl-create-title")) === "Add worklog");
      assert.equal(await text(s, ".worklog-dialog .task .key"), "ZEN-2");
      assert.equal(await text(s, ".worklog-dialog .task .summary"), "Fix the login redirect");
      // The issue is chosen: the focus waits in the start field, and Enter saves.
      await waitFor("the focus in the dialog", async () => (await page(s, "document.activeElement?.getAttribute('aria-label')")) === "Start");
      await pressKey(s, ENTER);
      await waitFor("the dialog to close", async () => (await page(s, "document.querySelectorAll('.worklog-dialog').length")) === 0);
      assert.equal(await page(s, "document.activeElement?.title"), "Log time manually", "the focus is back on the row's button");
      assert.equal(sqlite(t.db, "SELECT issue_key || '|' || duration_seconds || '|' || sync_status FROM worklogs"), "ZEN-2|1800|pending");
      // The row counts the new time.
      await waitFor("the logged time", async () => (await text(s, `${row} .clock-chip`))?.startsWith("30m"));

      await clickText(s, ".tab", "Work Logs");
      await waitFor("the worklog in the list", async () =>
        (await page(s, "[...document.querySelectorAll('.wl-row .key')].map((e) => e.textContent.trim())")).includes("ZEN-2"),
      );
    });
  } finally {
    // The pointer leaves the window for the next test.
    xdotool(["mousemove", "1279", "799"]);
    await fake.stop();
  }
});

// "Stop & log" collapses the timer panel: what was below it moves up under
// the pointer (the task list's Sort button). A real double click on it stops
// the timer once, and its second click opens nothing.
test("a double click on Stop & log stops the timer once and its second click opens nothing", async () => {
  const fake = await startFakeJira(BIN, TASKS.flatMap((x) => ["--task", x]));
  const t = testEnv("stop-double-click");
  try {
    await withApp(t, [], async (s) => {
      assert.equal((await s.invoke("settings_save_jira_config", { baseUrl: fake.base, email: FAKE_EMAIL, apiToken: FAKE_TOKEN })).ok, true);
      await s.invoke("plugin:event|emit", { event: "settings-changed", payload: { refreshTasks: true } });
      await waitFor("the fake's issues", async () => (await page(s, "document.querySelectorAll('.task-item').length")) === 3);
      // As a user does: the pointer rests on the row, then clicks its start. The
      // start suggestion for ZEN-1 may show up at any moment meanwhile.
      await pointerTo(s, ".task-item[data-key='ZEN-2'] .summary");
      await click(s, ".task-item[data-key='ZEN-2'] button[title='Start timer']");
      await waitFor("the running timer", async () => (await text(s, ".timer-hero .key")) === "ZEN-2");
      // The page notes each press, release and click it is given, before
      // anything else hears them.
      await page(
        s,
        "(window.__mouse = { mousedown: [], mouseup: [], click: [] }, Object.keys(__mouse).forEach((type) => addEventListener(type, (e) => __mouse[type].push(e.detail), true)), true)",
      );
      const win = await mainWindowOnScreen();
      xdotool(["windowactivate", "--sync", win]);
      // The real pointer goes to the middle of "Stop & log" where it is now: the
      // start suggestion may come between measuring and moving and push the
      // panel down. Once the page has the pointer over the button it stays
      // there, as a notice that comes then hangs over the view.
      const stop = await waitFor("the pointer over Stop & log", async () => {
        const at = await page(
          s,
          "(() => { const r = [...document.querySelectorAll('.timer-hero button')].find((b) => b.textContent.includes('Stop & log')).getBoundingClientRect(); return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)]; })()",
        );
        const geometry = xdotool(["getwindowgeometry", "--shell", win]);
        const x = Number(/X=(-?\d+)/.exec(geometry)[1]) + at[0];
        const y = Number(/Y=(-?\d+)/.exec(geometry)[1]) + at[1];
        xdotool(["mousemove", "--sync", String(x), String(y)]);
        const over = await page(
          s,
          "document.elementFromPoint(arguments[0], arguments[1])?.closest('.timer-hero button.stop:hover') !== null",
          ...at,
        );
        return over && at;
      });
      xdotool(["click", "--repeat", "2", "--delay", "150", "1"]);
      // Both presses and both releases reach the page, the second counted as a
      // double click's. Whether the engine makes a click of the second pair
      // depends on when the panel goes: a press on "Stop & log" whose button
      // is gone by its release makes none, and on a busy machine the engine at
      // times makes none even when both land on the button. So the releases,
      // not the clicks, say when the double click is over.
      const mouse = () => page(s, "window.__mouse");
      await waitFor("both presses and releases", async () => {
        const m = await mouse();
        return m.mousedown.length >= 2 && m.mouseup.length >= 2;
      });
      const { mousedown, mouseup, click: clicks } = await mouse();
      assert.deepEqual([mousedown, mouseup], [[1, 2], [1, 2]], "the engine counts the second click as a double click's");
      assert.equal(clicks[0], 1, "the first press and release made a click");
      assert.ok(clicks.length <= 2 && clicks.slice(1).every((d) => d === 2), `no other click: ${JSON.stringify(clicks)}`);
      await waitFor("the stopped timer", async () => (await text(s, ".timer-empty .empty-title")) === "No active timer");
      const under = await page(s, "document.elementFromPoint(arguments[0], arguments[1])?.closest('button')?.getAttribute('aria-label') ?? null", ...stop);
      assert.match(under ?? "", /^Sort by/, "the Sort button is under the pointer now");
      assert.equal(await page(s, "!!document.querySelector('.sort-menu')"), false, "the second click opened the Sort menu");
      assert.equal(sqlite(t.db, "SELECT count(*) FROM worklogs"), "1", "one stop, one worklog");
    });
  } finally {
    await fake.stop();
  }
});

const rect = (s, css) =>
  page(s, "(() => { const r = document.querySelector(arguments[0])?.getBoundingClientRect(); return r ? [Math.round(r.top), Math.round(r.bottom)] : null; })()", css);

test("a reminder that shows up under the pointer hangs over the list, which makes room only once the pointer is elsewhere", async () => {
  const fake = await startFakeJira(BIN, TASKS.flatMap((x) => ["--task", x]));
  const t = testEnv("steady-list");
  const away = () => xdotool(["mousemove", "1279", "799"]);
  try {
    away();
    await withApp(t, [], async (s) => {
      const win = await mainWindowOnScreen();
      assert.ok(!(await page(s, "!!document.querySelector(':hover')")), "the pointer is out of the window");
      assert.equal((await s.invoke("settings_save_jira_config", { baseUrl: fake.base, email: FAKE_EMAIL, apiToken: FAKE_TOKEN })).ok, true);
      // Loaded again, the page starts the status watch connected: its first run comes at once.
      await s.navigate(APP_URL);
      await waitFor("the fake's issues", async () => (await page(s, "document.querySelectorAll('.task-item').length")) === 3);

      // With the pointer away, the first suggestion (ZEN-1 is in progress) takes its room at once.
      await waitFor("the start suggestion", async () => (await text(s, ".reminder-banner .banner-key")) === "ZEN-1");
      await waitFor("the view below the notice", async () => (await rect(s, "main.content"))[0] === (await rect(s, ".reminder-banner"))[1]);
      await click(s, ".reminder-banner .banner-close");
      await waitFor("the room given back", async () => (await rect(s, "main.content"))[0] === (await rect(s, ".notices"))[0]);

      // The real pointer rests on ZEN-2's row.
      const row = ".task-item[data-key='ZEN-2']";
      const at = await page(s, "(() => { const r = document.querySelector(arguments[0]).getBoundingClientRect(); return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)]; })()", `${row} .summary`);
      xdotool(["mousemove", "--window", win, String(at[0]), String(at[1])]);
      await waitFor("the pointer over the row", () => page(s, "!!document.querySelector(arguments[0] + ':hover')", row));
      const [rowTop] = await rect(s, row);
      const [viewTop] = await rect(s, "main.content");

      // Somebody moves ZEN-3 to In Progress in Jira; a later watch run suggests it.
      const moved = await fetch(`${fake.base}/rest/api/3/issue/ZEN-3/transitions`, {
        method: "POST",
        headers: { authorization: basicAuth(FAKE_EMAIL, FAKE_TOKEN), "content-type": "application/json" },
        body: JSON.stringify({ transition: { id: "21" } }),
      });
      assert.equal(moved.status, 204);
      await waitFor("the suggestion for ZEN-3", async () => (await text(s, ".reminder-banner .banner-key")) === "ZEN-3", 75_000);
      assert.equal((await rect(s, row))[0], rowTop, "the row under the pointer stayed where it was");
      assert.equal((await rect(s, "main.content"))[0], viewTop);
      assert.ok((await rect(s, ".reminder-banner"))[1] > viewTop, "the notice hangs over the view's top");
      assert.equal(await page(s, "document.querySelector('.notices').classList.contains('overhanging')"), true);
      assert.equal(await page(s, "!!document.querySelector(arguments[0] + ':hover')", row), true);

      // The pointer leaves the window: the view makes room for the notice.
      away();
      await waitFor("the view below the notice", async () => (await rect(s, "main.content"))[0] === (await rect(s, ".reminder-banner"))[1]);
      const [newViewTop] = await rect(s, "main.content");
      assert.ok(newViewTop > viewTop);
      assert.equal((await rect(s, row))[0], rowTop + newViewTop - viewTop);
      assert.equal(await page(s, "document.querySelector('.notices').classList.contains('overhanging')"), false);
    });
  } finally {
    away();
    await fake.stop();
  }
});

test("a notice that goes under a pointer resting on the list since the page loaded leaves its room", async () => {
  const fake = await startFakeJira(BIN, TASKS.flatMap((x) => ["--task", x]));
  const t = testEnv("steady-reload");
  const away = () => xdotool(["mousemove", "1279", "799"]);
  try {
    away();
    await withApp(t, [], async (s) => {
      const win = await mainWindowOnScreen();
      assert.equal((await s.invoke("settings_save_jira_config", { baseUrl: fake.base, email: FAKE_EMAIL, apiToken: FAKE_TOKEN })).ok, true);
      await s.navigate(APP_URL);
      await waitFor("the fake's issues", async () => (await page(s, "document.querySelectorAll('.task-item').length")) === 3);
      const at = await page(s, "(() => { const r = document.querySelector(arguments[0]).getBoundingClientRect(); return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)]; })()", ".task-item[data-key='ZEN-2'] .summary");
      xdotool(["mousemove", "--window", win, String(at[0]), String(at[1])]);
      await waitFor("the pointer over the list", () => page(s, "!!document.querySelector('main.content:hover')"));

      // The page loads again under the resting pointer: no pointer event tells
      // it where the pointer is. The watch's first run suggests ZEN-1.
      await s.navigate(APP_URL);
      // What the page last heard can be wrong: here, a stray event says the
      // pointer left the window, before or after the suggestion comes. What
      // counts is where the shell says the pointer is when the notice goes.
      await waitFor("the notices' strip", () => page(s, "!!document.querySelector('.notices')"));
      await page(s, "(document.dispatchEvent(new PointerEvent('pointerout', { relatedTarget: null })), true)");
      await waitFor("the start suggestion", async () => (await text(s, ".reminder-banner .banner-key")) === "ZEN-1");
      await waitFor("the fake's issues", async () => (await page(s, "document.querySelectorAll('.task-item').length")) === 3);
      const [viewTop] = await rect(s, "main.content");
      // The notice goes without the pointer moving (as Escape or a script would close it).
      await page(s, "(document.querySelector('.reminder-banner .banner-close').click(), true)");
      await waitFor("the notice gone", async () => !(await page(s, "!!document.querySelector('.reminder-banner')")));
      assert.equal((await rect(s, "main.content"))[0], viewTop, "the list under the resting pointer stayed where it was");

      // The pointer leaves the window: the room goes.
      away();
      await waitFor("the room given back", async () => (await rect(s, "main.content"))[0] === (await rect(s, ".notices"))[0]);
    });
  } finally {
    away();
    await fake.stop();
  }
});

async function main() {
  const { failed } = await runTests(tests);
  process.exit(failed ? 1 : 0);
}

if (import.meta.url === pathToFileURL(process.argv[1]).href) await main();
