// End-to-end tests of the real application binary, driven through
// WebKitWebDriver. Run by run.sh inside Xvfb, openbox and a private session
// bus: node e2e.mjs /abs/path/to/zentik-time-tracker
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";

import {
  appPids,
  childrenOf,
  commOf,
  environOf,
  launch,
  mainWindowOnScreen,
  netWmState,
  run,
  sqlite,
  stop,
  visibleWindows,
  waitGone,
  windowsOfPid,
  xdotool,
} from "./processes.mjs";
import { runTests } from "./runner.mjs";
import { Driver, freePort, sleep, waitFor } from "./webdriver.mjs";
import { click, handles, settingsWindow, switchTo, tests as interfaceTests, wd } from "./interface.mjs";
import { tests as teamTests } from "./teams.mjs";
import { tests as taskTests } from "./tasks.mjs";
import { tests as calendarTests } from "./calendar.mjs";
import { tests as recentWorkTests } from "./recent_work.mjs";
import { tests as generalTests } from "./general.mjs";
import { tests as worklogTests } from "./worklogs.mjs";
import { tests as journeyTests } from "./journey.mjs";
import { tests as keyboardTests } from "./keyboard.mjs";

const BIN = fs.realpathSync(process.argv[2]);
const ROOT = fs.mkdtempSync(path.join(os.tmpdir(), "zentik-e2e-"));
const RUN_ID = `${process.pid}-${Date.now()}`;
const APP_URL = "app://localhost/index.html";
const TITLE = "Zentik Time Tracker";
const MARKER = "ZENTIK_E2E_RUN";

// A fresh environment per test: its own data, cache and config directories
// (the data directory's parents do not exist yet) and a marker that finds its
// processes.
function testEnv(name, extra = {}) {
  const dir = path.join(ROOT, name);
  const data = path.join(dir, "missing", "parents", "data");
  const env = {
    ...process.env,
    XDG_DATA_HOME: data,
    XDG_CACHE_HOME: path.join(dir, "cache"),
    XDG_CONFIG_HOME: path.join(dir, "config"),
    NO_AT_BRIDGE: "1",
    [MARKER]: `${RUN_ID}-${name}`,
    ...extra,
  };
  for (const [k, v] of Object.entries(extra)) if (v === undefined) delete env[k];
  return { env, db: path.join(data, "app.zentik.time-tracker", "jira-tracker.db"), tag: env[MARKER] };
}

const pidsOf = (t) => appPids(BIN, MARKER, t.tag);

async function withDriver(t, fn) {
  const driver = await Driver.start(t.env);
  try {
    return await fn(driver);
  } finally {
    await driver.stop();
    await waitGone(BIN, MARKER, t.tag);
  }
}

// One application started by the driver, on its page, bridge ready.
async function withApp(t, args, fn) {
  return withDriver(t, async (driver) => {
    const s = await driver.newSession(BIN, ["--automation", ...args]);
    try {
      await s.navigate(APP_URL);
      await waitFor("the bridge", async () => (await s.invoke("plugin:app|version")).ok);
      return await fn(s);
    } finally {
      await s.close();
    }
  });
}

const page = (s, expr) => s.execute(`return ${expr};`);

// The application may be gone before the reply could travel back, so the
// page does not wait for it.
const quitFromPage = (s) =>
  s.execute(
    "setTimeout(() => window.webkit.messageHandlers.zentik.postMessage({cmd: 'quit_app', args: {}}), 100); return true;",
  );

const tests = [];
const test = (name, fn) => tests.push({ name, fn });

test("the bridge answers commands and built-in operations from the main page", async () => {
  const t = testEnv("bridge");
  await withApp(t, [], async (s) => {
    assert.equal(await page(s, "window.__ZENTIK_WINDOW__"), "main");
    assert.deepEqual(await s.invoke("settings_set", { key: "e2e_theme", value: "dark ✓" }), { ok: true, value: null });
    assert.deepEqual(await s.invoke("settings_get", { key: "e2e_theme" }), { ok: true, value: "dark ✓" });
    const cases = [
      ["x", {}, { ok: false, error: { code: "internal", message: "Command x not found" } }],
      ["Settings_get", { key: "a" }, { ok: false, error: { code: "internal", message: "Command Settings_get not found" } }],
      [
        "settings_get",
        {},
        {
          ok: false,
          error: {
            code: "invalid_args",
            message: "invalid args `key` for command `settings_get`: command settings_get missing required key key",
          },
        },
      ],
      ["plugin:app|version", {}, { ok: true, value: "0.6.1" }],
      [
        "plugin:window|close",
        {},
        { ok: false, error: { code: "internal", message: "Command plugin:window|close not allowed by ACL" } },
      ],
      [
        "plugin:window|set_focus",
        {},
        { ok: false, error: { code: "internal", message: "Command plugin:window|set_focus not allowed by ACL" } },
      ],
      [
        "plugin:opener|open_url",
        { url: "file:///etc/passwd" },
        { ok: false, error: { code: "internal", message: "Not allowed to open url file:///etc/passwd" } },
      ],
      [
        "plugin:opener|open_url",
        { url: "mailto:a@b.c?attach=/etc/passwd" },
        { ok: false, error: { code: "internal", message: "Not allowed to open url mailto:a@b.c?attach=/etc/passwd" } },
      ],
      ["focus_calendar", {}, { ok: true, value: false }],
      ["get_always_on_top", {}, { ok: true, value: false }],
    ];
    for (const [cmd, args, want] of cases) assert.deepEqual(await s.invoke(cmd, args), want, cmd);
  });
  assert.ok(fs.existsSync(t.db), "the database is created with its missing parent directories");
});

test("events reach every window or the addressed one", async () => {
  const t = testEnv("events");
  await withApp(t, [], async (s) => {
    await s.execute("window.__seen = []; window.__zentik.dispatch = (e) => window.__seen.push(e);");
    assert.equal((await s.invoke("plugin:event|emit", { event: "e2e-all", payload: { n: 1 } })).ok, true);
    assert.equal((await s.invoke("plugin:event|emit_to", { target: "main", event: "e2e-one", payload: [2] })).ok, true);
    assert.equal((await s.invoke("plugin:event|emit_to", { target: "nobody", event: "e2e-lost" })).ok, true);
    const seen = await waitFor("both events", async () => {
      const got = await page(s, "window.__seen");
      return got.length >= 2 && got;
    });
    assert.deepEqual(seen, [
      { event: "e2e-all", payload: { n: 1 }, windowLabel: null },
      { event: "e2e-one", payload: [2], windowLabel: "main" },
    ]);
  });
});

test("pages cannot leave the app origin", async () => {
  const t = testEnv("navigation");
  await withApp(t, [], async (s) => {
    await s.execute(`
      const f = document.createElement("iframe");
      f.id = "foreign";
      f.src = "app://elsewhere/index.html";
      document.body.appendChild(f);
      setTimeout(() => { location.href = "app://elsewhere/index.html"; }, 0);`);
    // A round trip through the core after both requests were made.
    for (let i = 0; i < 5; i++) assert.equal((await s.invoke("plugin:app|version")).ok, true);
    assert.equal(await page(s, "location.href"), APP_URL);
    assert.equal(await page(s, "document.getElementById('foreign').contentWindow.location.href"), "about:blank");
  });
});

test("secondary windows open once and share the main window's web process", async () => {
  const t = testEnv("secondary");
  await withApp(t, [], async (s) => {
    const options = {
      label: "settings",
      url: "index.html?view=settings",
      title: "E2E Settings",
      width: 640,
      height: 480,
      center: true,
      resizable: true,
      decorations: true,
      alwaysOnTop: false,
      skipTaskbar: false,
      visible: true,
    };
    await s.execute("window.__seen = []; window.__zentik.dispatch = (e) => window.__seen.push(e);");
    assert.deepEqual(await s.invoke("focus_settings"), { ok: true, value: false });
    assert.deepEqual(await s.invoke("plugin:window|create", options), { ok: true, value: null });
    assert.deepEqual(await s.invoke("plugin:window|create", options), {
      ok: false,
      error: { code: "internal", message: "a window with label `settings` already exists" },
    });
    assert.deepEqual(await s.invoke("focus_settings"), { ok: true, value: true });
    assert.deepEqual(await s.invoke("focus_calendar"), { ok: true, value: false });
    assert.deepEqual(await s.invoke("plugin:window|create", { ...options, label: "x", url: "https://example.com/" }), {
      ok: false,
      error: { code: "internal", message: "window url must be on the app origin: https://example.com/" },
    });
    await waitFor("the settings window on screen", () => visibleWindows("E2E Settings").length === 1);
    const [app] = pidsOf(t);
    const webProcesses = childrenOf(app).filter((pid) => commOf(pid).startsWith("WebKitWebProces"));
    assert.equal(webProcesses.length, 1, "one web process for both windows");

    // The main window hears about its own focus: lost to the new window, then back.
    const focusEvents = () =>
      page(s, "window.__seen.filter((e) => e.event === 'zentik://focus').map((e) => [e.payload.focused, e.windowLabel])");
    await waitFor("main losing the focus", async () => JSON.stringify((await focusEvents()).at(-1)) === '[false,"main"]');
    assert.deepEqual(await s.invoke("show_main_window"), { ok: true, value: null });
    await waitFor("main getting the focus back", async () => JSON.stringify((await focusEvents()).at(-1)) === '[true,"main"]');
  });
});

for (const second of [[], ["--launched-at-login"]]) {
  test(`--launched-at-login keeps the main window hidden; a second launch ${second.join(" ") || "without arguments"} exits 0 and brings it forward`, async () => {
    const t = testEnv(`second-launch${second.length}`);
    await withApp(t, ["--launched-at-login"], async (s) => {
      assert.equal(await page(s, "document.visibilityState"), "hidden");
      assert.deepEqual(visibleWindows(TITLE), []);
      assert.ok(fs.existsSync(t.db), "start-up ran although no window is shown");

      const result = await run(BIN, second, t.env);
      assert.equal(result.code, 0, result.stderr);
      assert.equal(pidsOf(t).length, 1, "the second launch has ended");

      await waitFor("the main window forward", async () =>
        (await page(s, "document.visibilityState === 'visible' && document.hasFocus()")),
      );
      assert.equal(visibleWindows(TITLE).length, 1);
    });
  });
}

test("a launch while the running instance is ending starts in its place once that one is gone", async () => {
  const t = testEnv("ending-holder");
  const first = launch(BIN, [], t.env);
  let second;
  try {
    await waitFor("the first main window", () => visibleWindows(TITLE).length === 1, 60000);
    const [old] = pidsOf(t);
    // The running instance answers nothing any more, as one that is ending.
    process.kill(old, "SIGSTOP");
    second = launch(BIN, [], t.env);
    await sleep(1500);
    assert.equal(second.child.exitCode, null, "the later launch waits for an answer");
    process.kill(old, "SIGKILL");
    await waitFor("the later launch's own main window", () => windowsOfPid(second.child.pid).length === 1, 60000);
    // The killed one may take a moment longer to be gone entirely.
    await waitFor("the later launch alone", () => JSON.stringify(pidsOf(t)) === JSON.stringify([second.child.pid]), 30000);
    assert.equal(visibleWindows(TITLE).length, 1);
    assert.equal(second.stderr.includes("could not reach the running instance"), false, second.stderr);
  } finally {
    if (second) await stop(second);
    await stop(first);
    await waitGone(BIN, MARKER, t.tag);
  }
});

test("the position saved when quitting is restored at the next start", async () => {
  const t = testEnv("position");
  await withDriver(t, async (driver) => {
    const s = await driver.newSession(BIN, ["--automation"]);
    await s.navigate(APP_URL);
    await waitFor("the bridge", async () => (await s.invoke("plugin:app|version")).ok);
    await s.setRect({ x: 213, y: 117 });
    await waitFor("the move", async () => {
      const r = await s.rect();
      return r.x === 213 && r.y === 117;
    });
    // Losing the focus to another window saves the position already.
    const other = { label: "calendar", url: "index.html?view=calendar", title: "E2E Calendar", width: 300, height: 200 };
    assert.deepEqual(await s.invoke("plugin:window|create", other), { ok: true, value: null });
    await waitFor("the position saved on focus loss", () => {
      try {
        return sqlite(t.db, "SELECT value FROM settings WHERE key = 'window_position'") === "213,117";
      } catch {
        return false;  // the database may be busy for a moment
      }
    });
    await s.setRect({ x: 250, y: 140 });
    await waitFor("the second move", async () => (await s.rect()).x === 250);
    await quitFromPage(s);
    await waitFor("the application to quit", () => pidsOf(t).length === 0);
    await s.close();
  });
  assert.equal(sqlite(t.db, "SELECT value FROM settings WHERE key = 'window_position'"), "250,140");

  await withApp(t, [], async (s) => {
    const r = await s.rect();
    assert.deepEqual([r.x, r.y], [250, 140]);
  });
});

test("a saved position off every monitor is not used, nor written back when quitting unmoved", async () => {
  const t = testEnv("offscreen");
  // The first run creates the database; the value is planted between runs.
  await withApp(t, ["--launched-at-login"], async () => {});
  sqlite(t.db, "INSERT INTO settings (key, value) VALUES ('window_position', '-5000,20')");
  await withDriver(t, async (driver) => {
    const s = await driver.newSession(BIN, ["--automation"]);
    await s.navigate(APP_URL);
    await waitFor("the bridge", async () => (await s.invoke("plugin:app|version")).ok);
    const r = await s.rect();
    assert.ok(r.x >= 0 && r.x < 1280, `placed on screen, not at -5000 (x = ${r.x})`);
    await quitFromPage(s);
    await waitFor("the application to quit", () => pidsOf(t).length === 0);
    await s.close();
  });
  assert.equal(sqlite(t.db, "SELECT value FROM settings WHERE key = 'window_position'"), "-5000,20");
});

test("the pin and the idle hold keep the main window above others", async () => {
  const t = testEnv("above");
  await withApp(t, [], async (s) => {
    const [win] = await waitFor("the main window", () => {
      const w = visibleWindows(TITLE);
      return w.length === 1 && w;
    });
    const above = () => netWmState(win).includes("_NET_WM_STATE_ABOVE");
    // The page releases any idle hold while it starts: begin after that.
    await waitFor("the page's start-up", async () => (await page(s, "document.documentElement.dataset.started")) === "true");
    const steps = [
      ["toggle_always_on_top", {}, true, true],
      ["set_idle_hold", { hold: false }, null, true],
      ["toggle_always_on_top", {}, false, false],
      ["set_idle_hold", { hold: true }, null, true],
      ["set_idle_hold", { hold: false }, null, false],
    ];
    for (const [cmd, args, value, wantAbove] of steps) {
      assert.deepEqual(await s.invoke(cmd, args), { ok: true, value }, cmd);
      await waitFor(`${cmd} → above=${wantAbove}`, () => above() === wantAbove);
    }
    assert.equal(sqlite(t.db, "SELECT value FROM settings WHERE key = 'window_pinned'"), "0");
  });
});

// The application's visible windows other than the main one (the save dialog).
function otherWindows(t) {
  const [app] = pidsOf(t);
  if (!app) return [];
  const main = new Set(visibleWindows(TITLE));
  return windowsOfPid(app).filter((w) => !main.has(w));
}

test("the save dialog writes the chosen file, or nothing when cancelled", async () => {
  const t = testEnv("save");
  const target = path.join(ROOT, "save-report.csv");
  await withApp(t, [], async (s) => {
    const cases = [
      { name: "saved", keys: () => [["key", "ctrl+a"], ["type", "--delay", "5", target], ["key", "Return"]], want: true, file: "a,b\n1,\"ü\"\n" },
      { name: "cancelled", keys: () => [["key", "Escape"]], want: false, file: null },
    ];
    for (const c of cases) {
      fs.rmSync(target, { force: true });
      await s.execute(
        `window.__saved = undefined;
         window.webkit.messageHandlers.zentik.postMessage({cmd: "save_text_file", args: arguments[0]})
           .then((r) => (window.__saved = r));`,
        [{ content: "a,b\n1,\"ü\"\n", defaultName: "report-2025-01-31.csv", filterName: "CSV", filterExt: "csv" }],
      );
      const [dialog] = await waitFor("the save dialog", () => {
        const w = otherWindows(t);
        return w.length === 1 && w;
      });
      xdotool(["windowactivate", "--sync", dialog]);
      for (const k of c.keys()) xdotool(k);
      const reply = await waitFor("the dialog's answer", () => page(s, "window.__saved"));
      assert.deepEqual(reply, { ok: true, value: c.want }, c.name);
      if (c.file === null) assert.equal(fs.existsSync(target), false, c.name);
      else assert.equal(fs.readFileSync(target, "utf8"), c.file, c.name);
      await waitFor("the dialog to close", () => otherWindows(t).length === 0);
    }
  });
});

test("dragging on the page moves the window", async () => {
  const t = testEnv("drag");
  await withApp(t, [], async (s) => {
    await s.execute(`window.__drag = [];
      document.addEventListener("mousedown", () =>
        window.webkit.messageHandlers.zentik.postMessage({cmd: "plugin:window|start_dragging", args: {}})
          .then((r) => window.__drag.push(r)));`);
    // The pointer is put on the page relative to the window itself, on top:
    // on a busy machine the window manager may still be placing it.
    const win = await mainWindowOnScreen();
    xdotool(["windowactivate", "--sync", win]);
    const before = await s.rect();
    xdotool(["mousemove", "--window", win, "--sync", "200", "300"]);
    xdotool(["mousedown", "1"]);
    await waitFor("the drag to start", async () => (await page(s, "window.__drag.length")) === 1);
    for (let i = 1; i <= 10; i++) xdotool(["mousemove_relative", "--sync", "8", "5"]);
    xdotool(["mouseup", "1"]);
    assert.deepEqual(await page(s, "window.__drag"), [{ ok: true, value: null }]);
    const after = await waitFor("the window to move", async () => {
      const r = await s.rect();
      return (r.x !== before.x || r.y !== before.y) && r;
    });
    assert.deepEqual([after.x - before.x, after.y - before.y], [80, 50]);
  });
});

// A restart is the user's (an update's "Restart"): the new process shows its
// window even when this one was started at login, hidden.
for (const first of [[], ["--launched-at-login"]]) {
  test(`a restart replaces the process, leaves no helper behind, keeps the single instance and shows the window${first.length ? " (started at login)" : ""}`, async () => {
    const t = testEnv(`restart${first.length}`);
    let fresh;
    try {
      await withDriver(t, async (driver) => {
        const s = await driver.newSession(BIN, ["--automation", ...first]);
        await s.navigate(APP_URL);
        await waitFor("the bridge", async () => (await s.invoke("plugin:app|version")).ok);
        const [old] = pidsOf(t);
        const helpers = childrenOf(old);
        assert.ok(helpers.length >= 2, "the web and network processes run");
        await s.execute(
          "setTimeout(() => window.webkit.messageHandlers.zentik.postMessage({cmd: 'plugin:process|restart', args: {}}), 100); return true;",
        );
        [fresh] = await waitFor("the new process", () => {
          const now = pidsOf(t);
          return now.length === 1 && now[0] !== old && now;
        });
        await waitFor("the old helpers to end", () => helpers.every((pid) => !fs.existsSync(`/proc/${pid}`)));
        await waitFor("the new main window", () => visibleWindows(TITLE).length === 1);
        const second = await run(BIN, [], t.env);
        assert.equal(second.code, 0, second.stderr);
        assert.deepEqual(pidsOf(t), [fresh], "the later launch handed over to the new process");
        await s.close();
        process.kill(fresh, "SIGTERM");
      });
    } finally {
      if (fresh) {
        try {
          process.kill(fresh, "SIGTERM");
        } catch {}
      }
      await waitGone(BIN, MARKER, t.tag);
    }
  });
}

test("a note longer than Jira takes and a message above 64 MiB get clear errors; the application stays up", async () => {
  const t = testEnv("huge-arguments");
  await withApp(t, ["--launched-at-login"], async (s) => {
    const [app] = pidsOf(t);
    // Some 170 MB cross the bridge: on a machine several times oversubscribed
    // that takes longer than WebDriver's default 30 s for a script.
    const scriptLimitMs = 150000;
    await s.call("POST", "/timeouts", { script: scriptLimitMs });
    const replies = await s.call("POST", "/execute/async", { args: [], script: `
      const done = arguments[arguments.length - 1];
      const post = (description) => window.webkit.messageHandlers.zentik.postMessage({
        cmd: "create_worklog",
        args: { issueKey: "A-1", startedAt: "2025-01-06T09:00:00+00:00", durationSeconds: 60, description },
      });
      (async () => {
        const out = [await post("x".repeat(32768))];
        // Several at once, as a runaway page would send them.
        out.push(...(await Promise.all([1, 2, 3, 4, 5].map(() => post("x".repeat(10000000))))));
        // Above the limit by its length alone, and only once written as
        // JSON (two bytes for each "é").
        out.push(await post("x".repeat(70 * 1024 * 1024)));
        out.push(await post("é".repeat(40 * 1000 * 1000)));
        const fits = await post("x".repeat(32767));
        out.push({ ok: fits.ok, length: fits.value && fits.value.description.length });
        done(out);
      })();` }, { limitMs: scriptLimitMs + 10000 });
    const tooLong = (n) => ({
      ok: false,
      error: { code: "invalid_args", message: `The note is too long for Jira: ${n} characters, at most 32767.` },
    });
    assert.deepEqual(replies, [
      tooLong(32768),
      ...Array(5).fill(tooLong(10000000)),
      ...Array(2).fill({
        ok: false,
        error: { code: "invalid_args", message: "The request is too large (more than 64 MiB)." },
      }),
      { ok: true, length: 32767 },
    ]);
    assert.deepEqual(pidsOf(t), [app], "the application is still the same process");
    assert.deepEqual(await s.invoke("plugin:app|version"), { ok: true, value: "0.6.1" });
    assert.equal(sqlite(t.db, "SELECT count(*) FROM worklogs"), "1");
  });
});

// Structured clones keep shared references: a message can cross small and
// still write out far above the limit, once for every reference.
test("a message whose shared parts write out above 64 MiB is refused, and one that holds itself; the application stays up", async () => {
  const t = testEnv("shared-references");
  await withApp(t, ["--launched-at-login"], async (s) => {
    const [app] = pidsOf(t);
    const replies = await s.executeAsync(`
      const done = arguments[arguments.length - 1];
      const post = (extra) => window.webkit.messageHandlers.zentik.postMessage({
        cmd: "create_worklog",
        args: { issueKey: "A-1", startedAt: "2025-01-06T09:00:00+00:00", durationSeconds: 60, description: "shared", ...extra },
      });
      (async () => {
        // One 10 MB object, referred to 60 times: 600 MB once written.
        const big = { text: "x".repeat(10 * 1000 * 1000) };
        // Thirty levels of pairs: a thousand characters written 2^30 times.
        let pairs = "y".repeat(1000);
        for (let i = 0; i < 30; i++) pairs = [pairs, pairs];
        // A message that holds itself is not JSON at all.
        const looped = { note: "loop" };
        looped.self = looped;
        const small = { note: "z".repeat(100) };
        const out = [];
        for (const extra of [{ parts: Array(60).fill(big) }, { pairs }, { looped }]) {
          const r = await post(extra);
          out.push(r.ok ? r : { ok: false, code: r.error.code, message: r.error.message.slice(0, 52) });
        }
        const fits = await post({ first: small, second: small, more: Array(1000).fill(small) });
        out.push({ ok: fits.ok, description: fits.value && fits.value.description });
        done(out);
      })();`);
    const tooLarge = { ok: false, code: "invalid_args", message: "The request is too large (more than 64 MiB)." };
    assert.deepEqual(replies, [
      tooLarge,
      tooLarge,
      { ok: false, code: "internal", message: "invalid bridge message: it cannot be written as JSON" },
      { ok: true, description: "shared" },
    ]);
    assert.deepEqual(pidsOf(t), [app], "the application is still the same process");
    assert.deepEqual(await s.invoke("plugin:app|version"), { ok: true, value: "0.6.1" });
    assert.equal(sqlite(t.db, "SELECT count(*) FROM worklogs"), "1");
  });
});

// The web processes of the application (one, shared by its windows).
const webProcesses = (t) => pidsOf(t).flatMap(childrenOf).filter((pid) => commOf(pid).startsWith("WebKitWebProc"));

// The engine ends a WebDriver session whose page's web process ends, so the
// application runs on its own with its inspector server, and a new driver
// session attaches to it after each end.
test("when the web process ends, every window of it loads its page again and the shell says so on standard error", async () => {
  const t = testEnv("web-process-ends");
  const target = `127.0.0.1:${await freePort()}`;
  const app = launch(BIN, ["--automation"], { ...t.env, WEBKIT_INSPECTOR_SERVER: target });
  let driver;
  // A session asked for while the application reloads its pages may never be
  // answered (seen on a loaded machine): that attempt fails after its own
  // limit, and a fresh driver asks again.
  const attach = () =>
    waitFor(
      "a driver session",
      async () => {
        if (driver) await driver.stop();
        driver = await Driver.start(t.env, target);
        return driver.attach(20000);
      },
      90000,
    );
  const started = (s) => async () => (await page(s, "document.documentElement.dataset.started")) === "true";
  const heading = (s) => async () => (await page(s, "document.querySelector('.settings-pane-head h1')?.textContent")) === "Jira";
  const lines = (label) =>
    app.stderr.split("\n").filter((l) => l.startsWith(`The web process of window ${label} ended (`)).length;
  try {
    let s = await attach();
    await waitFor("the main page", started(s), 60000);
    const main = await wd(s, "GET", "/window");
    await click(s, "button[title='Settings']");
    await settingsWindow(s, main);
    await waitFor("the settings page", heading(s), 60000);
    const [pid] = pidsOf(t);
    const ends = [
      ["the web process killed", () => process.kill(webProcesses(t)[0], "SIGKILL")],
      [
        "a message nested 30,000 deep",
        () =>
          s.execute(`
            let deep = {};
            for (let i = 0; i < 30000; i++) deep = { deep };
            setTimeout(() => window.webkit.messageHandlers.zentik.postMessage({ cmd: "plugin:app|version", args: deep }), 50);
            return true;`),
      ],
    ];
    for (const [n, [how, end]] of ends.entries()) {
      const before = webProcesses(t);
      assert.equal(before.length, 1, `${how}: one web process for both windows`);
      await end();
      await waitFor(`${how}: the web process gone`, () => !fs.existsSync(`/proc/${before[0]}`));
      s = await attach();
      // Both windows are there again, each on its page, and each page's bridge answers.
      const shown = await waitFor(`${how}: both windows' pages`, async () => {
        const found = {};
        for (const h of await handles(s)) {
          await switchTo(s, h);
          const label = await page(s, "window.__ZENTIK_WINDOW__");
          if ((label === "main" && (await started(s)())) || (label === "settings" && (await heading(s)()))) found[label] = h;
        }
        return Object.keys(found).length === 2 && found;
      }, 60000);
      for (const [label, h] of Object.entries(shown)) {
        await switchTo(s, h);
        assert.deepEqual(await s.invoke("plugin:app|version"), { ok: true, value: "0.6.1" }, `${how}: ${label}`);
        await waitFor(`${how}: the ${label} line on standard error`, () => lines(label) === n + 1);
      }
      assert.deepEqual(pidsOf(t), [pid], `${how}: the application is still the same process`);
      await switchTo(s, shown.main);
    }
    // Once for each end, never more.
    assert.deepEqual([lines("main"), lines("settings")], [2, 2], app.stderr);
  } finally {
    if (driver) await driver.stop();
    await stop(app);
    await waitGone(BIN, MARKER, t.tag);
  }
});

test("the data folder is owner-only and so are the database and its WAL and SHM files, also when an earlier start left them wider", async () => {
  const t = testEnv("modes");
  const dir = path.dirname(t.db);
  const files = [t.db, `${t.db}-wal`, `${t.db}-shm`];
  const modeOf = (p) => (fs.statSync(p).mode & 0o7777).toString(8);
  const modesWhileRunning = async () => {
    let seen;
    await withApp(t, ["--launched-at-login"], async (s) => {
      // A write, so that every file of the database exists.
      assert.deepEqual(await s.invoke("settings_set", { key: "e2e_modes", value: "1" }), { ok: true, value: null });
      seen = [dir, ...files].map(modeOf);
    });
    return seen;
  };
  const cases = [
    ["a fresh data directory", () => {}],
    [
      "a folder made 0755 and files 0644 by an earlier start",
      () => {
        fs.chmodSync(dir, 0o755);
        for (const f of files) {
          fs.closeSync(fs.openSync(f, "a"));
          fs.chmodSync(f, 0o644);
        }
      },
    ],
  ];
  for (const [name, before] of cases) {
    before();
    assert.deepEqual(await modesWhileRunning(), ["700", "600", "600", "600"], name);
  }
});

// A page whose web process ends at every load is not loaded forever: the
// third end within a minute leaves the window on a plain page of the shell's
// own that says so, and its button loads the window's page again, after
// which ends are counted afresh. The driver reattaches after each end, as in
// the test above.
test("after three ends of its web process within a minute a window stops on a plain page, whose button loads its page again", async () => {
  const t = testEnv("web-process-stops");
  const target = `127.0.0.1:${await freePort()}`;
  const app = launch(BIN, ["--automation"], { ...t.env, WEBKIT_INSPECTOR_SERVER: target });
  let driver;
  const attach = async () => {
    if (driver) await driver.stop();
    driver = await Driver.start(t.env, target);
    return waitFor("a driver session", () => driver.attach());
  };
  const started = (s) => async () =>
    (await page(s, "window.__ZENTIK_WINDOW__ === 'main' && document.documentElement.dataset.started")) === "true";
  const lines = (kind) =>
    app.stderr
      .split("\n")
      .filter((l) => l.startsWith("The web process of window main ended (") && l.includes(kind)).length;
  const reloaded = () => lines("; its page is loaded again.");
  const stopped = () => lines("the window stopped working");
  // Ends the one web process and waits until it is gone and the window has said so.
  const end = async (what, said) => {
    const before = webProcesses(t);
    assert.equal(before.length, 1, `${what}: one web process`);
    process.kill(before[0], "SIGKILL");
    await waitFor(`${what}: the web process gone`, () => !fs.existsSync(`/proc/${before[0]}`));
    await waitFor(`${what}: the line on standard error`, said, 30000).catch((e) => {
      throw new Error(`${e.message}\n${app.stderr}`);
    });
  };
  try {
    let s = await attach();
    await waitFor("the main page", started(s));
    const [pid] = pidsOf(t);
    for (const n of [1, 2]) {
      await end(`end ${n}`, () => reloaded() === n);
      s = await attach();
      await waitFor(`end ${n}: the main page again`, started(s));
    }
    await end("end 3", () => stopped() === 1);
    assert.equal(reloaded(), 2, app.stderr);
    s = await attach();
    const shown = () =>
      page(
        s,
        `[window.__ZENTIK_WINDOW__, document.querySelector("h1")?.textContent, document.querySelector("p")?.textContent,
          document.querySelector("button")?.textContent, document.activeElement?.id]`,
      );
    const plain = await waitFor("the plain page", async () => {
      const v = await shown();
      return v[1] === "This window stopped working" && v;
    });
    assert.deepEqual(plain, [
      "main",
      "This window stopped working",
      "Its page ended three times within a minute, so it is not loaded again by itself.",
      "Load again",
      "load-again",
    ]);
    // The plain page stays: the window's page is not loaded again by itself.
    await waitFor("a web process for the plain page", () => webProcesses(t).length === 1);
    assert.equal((await shown())[1], "This window stopped working");
    assert.equal(reloaded(), 2, app.stderr);

    await click(s, "#load-again");
    s = await waitFor("the main page loaded again", async () => {
      try {
        return (await started(s)()) && s;
      } catch {
        // The page's load may take the session's page to a new web process.
        s = await attach();
        return false;
      }
    });
    assert.deepEqual(await s.invoke("plugin:app|version"), { ok: true, value: "0.6.1" });
    // A working window again: its next end is loaded again, as any first one.
    await end("an end after loading again", () => reloaded() === 3);
    s = await attach();
    await waitFor("the main page after that end", started(s));
    assert.deepEqual(await s.invoke("plugin:app|version"), { ok: true, value: "0.6.1" });
    assert.equal(stopped(), 1, app.stderr);
    assert.deepEqual(pidsOf(t), [pid], "the application is still the same process");
  } finally {
    if (driver) await driver.stop();
    await stop(app);
    await waitGone(BIN, MARKER, t.tag);
  }
});

// The mean colour of the first picture of the window with this title that
// can be taken, as ImageMagick's one-pixel text ("0,0: (r,g,b) ..."). Asks
// again at once until the window is on screen (a start on a busy machine can
// take a minute and more).
function firstPictureOf(title) {
  const end = Date.now() + 150000;
  while (Date.now() < end) {
    const [win] = visibleWindows(title);
    if (!win) continue;
    try {
      const png = execFileSync("import", ["-window", win, "png:-"], { stdio: ["ignore", "pipe", "pipe"], timeout: 30000 });
      return execFileSync("convert", ["png:-", "-scale", "1x1", "-depth", "8", "txt:-"], { input: png, encoding: "utf8", timeout: 30000 });
    } catch {
      // Gone again before the picture: ask once more.
    }
  }
  throw new Error(`no window "${title}" on screen`);
}

// The first frames of a start with the dark theme stored and a timer running:
// not one shows the light theme, nor "No active timer" (the timer panel stays
// empty until the timer's state is read), and the page ends up showing the
// timer. The start-up probe notes what every frame showed, from the first one
// the page had, until the page has settled.
test("a start with the dark theme stored and a timer running paints no light frame and no stopped timer", async () => {
  const t = testEnv("first-frames");
  await withApp(t, ["--launched-at-login"], async (s) => {
    assert.deepEqual(await s.invoke("settings_set", { key: "theme", value: "dark" }), { ok: true, value: null });
    const started = await s.invoke("timer_start", { issueKey: "ZEN-7" });
    assert.equal(started.ok, true, JSON.stringify(started));
  });
  const app = launch(BIN, [], { ...t.env, ZENTIK_STARTUP_PROBE: "paint" });
  try {
    // The window's own first picture, taken as soon as it is on screen: what
    // shows before the page has drawn is dark too.
    const first = firstPictureOf(TITLE);
    const [r, g, b] = /\((\d+),(\d+),(\d+)/.exec(first).slice(1).map(Number);
    assert.ok(Math.max(r, g, b) < 100, `the window's first picture is light: ${first}`);
    const line = await waitFor(
      "the main page's frames",
      () => app.stdout.split("\n").find((l) => l.startsWith("frames main ")),
      60000,
    );
    const frames = JSON.parse(line.slice("frames main ".length));
    const channels = (css) => (css.match(/[\d.]+/g) ?? []).map(Number);
    const painted = frames.filter(([, bg]) => {
      const c = channels(bg);
      return c.length >= 3 && (c.length < 4 || c[3] > 0);
    });
    assert.ok(painted.length > 0, `no frame painted a background: ${line}`);
    for (const [frame, bg, text] of painted) {
      const [r, g, b] = channels(bg);
      assert.ok(Math.max(r, g, b) < 80, `frame ${frame} is light (${bg}): ${text}`);
    }
    for (const [frame, , text] of frames) assert.ok(!text.includes("No active timer"), `frame ${frame} shows no timer: ${text}`);
    // The probe writes digits as 0.
    assert.match(frames[frames.length - 1][2], /ZEN-0 00:00:00 Pause Stop & log/, "the settled page shows the running timer");
  } finally {
    await stop(app);
    await waitGone(BIN, MARKER, t.tag);
  }
});

test("an unusable data directory stops start-up before any window", async () => {
  const t = testEnv("fatal");
  const blocker = path.join(ROOT, "fatal-blocker");
  fs.writeFileSync(blocker, "a file where a directory should be");
  const r = await run(BIN, [], { ...t.env, XDG_DATA_HOME: path.join(blocker, "data") });
  assert.notEqual(r.code, 0);
  assert.match(r.stderr, /^Failed to create app data dir: /m);
  assert.deepEqual(visibleWindows(TITLE), []);
});

// Waits until the main window of this test is on screen; answers its X id.
const mainWindow = () =>
  waitFor("the main window", () => {
    const w = visibleWindows(TITLE);
    return w.length === 1 && w[0];
  });

const savedPosition = (t) => {
  try {
    return sqlite(t.db, "SELECT value FROM settings WHERE key = 'window_position'");
  } catch {
    return null; // the database may be busy for a moment
  }
};

const calendarOptions = { label: "calendar", url: "index.html?view=calendar", title: "E2E Calendar", width: 300, height: 200 };

test("desktop: closing the main window by the window manager quits, with other windows open", async () => {
  const t = testEnv("wm-close");
  await withDriver(t, async (driver) => {
    const s = await driver.newSession(BIN, ["--automation"]);
    await s.navigate(APP_URL);
    await waitFor("the bridge", async () => (await s.invoke("plugin:app|version")).ok);
    await s.setRect({ x: 301, y: 203 });
    await waitFor("the move", async () => (await s.rect()).x === 301);
    assert.deepEqual(await s.invoke("plugin:window|create", calendarOptions), { ok: true, value: null });
    await waitFor("the calendar window", () => visibleWindows("E2E Calendar").length === 1);
    const main = await mainWindow();
    xdotool(["windowactivate", "--sync", main]);
    xdotool(["key", "alt+F4"]);
    await waitFor("the application to end", () => pidsOf(t).length === 0);
    assert.deepEqual(visibleWindows("E2E Calendar"), [], "no window stays behind");
    await s.close().catch(() => {});
  });
  assert.equal(sqlite(t.db, "SELECT value FROM settings WHERE key = 'window_position'"), "301,203");
  // The next launch is a first instance again and shows its window.
  await withApp(t, [], async (s) => {
    await mainWindow();
    const r = await s.rect();
    assert.deepEqual([r.x, r.y], [301, 203]);
  });
});

for (const others of [false, true]) {
  test(`desktop: after Hide, a second launch shows the main window where it was${others ? " (another window open)" : ""}`, async () => {
    const t = testEnv(`show-keeps-${others}`);
    await withApp(t, [], async (s) => {
      await mainWindow();
      await s.setRect({ x: 333, y: 222 });
      await waitFor("the move", async () => {
        const r = await s.rect();
        return r.x === 333 && r.y === 222;
      });
      if (others) {
        assert.deepEqual(await s.invoke("plugin:window|create", calendarOptions), { ok: true, value: null });
        await waitFor("the calendar window", () => visibleWindows("E2E Calendar").length === 1);
      }
      assert.deepEqual(await s.invoke("hide_main_window"), { ok: true, value: null });
      await waitFor("the main window hidden", () => visibleWindows(TITLE).length === 0);
      const second = await run(BIN, [], t.env);
      assert.equal(second.code, 0, second.stderr);
      await mainWindow();
      await waitFor("the window back where it was", async () => {
        const r = await s.rect();
        return r.x === 333 && r.y === 222;
      });
      // Losing the focus saves the position: still the same, never (0,0).
      assert.deepEqual(await s.invoke("plugin:window|create", { ...calendarOptions, label: "team-stats", title: "E2E Stats" }), {
        ok: true,
        value: null,
      });
      await waitFor("the position saved", () => savedPosition(t) === "333,222");
      const r = await s.rect();
      assert.deepEqual([r.x, r.y], [333, 222]);
    });
  });
}

// Each way of showing a hidden window again, by what the test does.
const showAgain = {
  "the show command": async (s) => assert.deepEqual(await s.invoke("show_main_window"), { ok: true, value: null }),
  "a second launch": async (s, t) => {
    const second = await run(BIN, [], t.env);
    assert.equal(second.code, 0, second.stderr);
  },
};

for (const [how, show] of Object.entries(showAgain)) {
  test(`desktop: a hidden main window last seen off every monitor comes back on screen (${how})`, async () => {
    const t = testEnv(`show-offscreen-${how.replaceAll(" ", "-")}`);
    await withApp(t, [], async (s) => {
      const win = await mainWindow();
      // Toward where a monitor that has since been unplugged was: the window
      // manager keeps a strip of it on the screen, its corner far outside.
      xdotool(["windowmove", "--sync", win, "-3000", "40"]);
      await waitFor("the move off screen", async () => (await s.rect()).x < -300);
      assert.deepEqual(await s.invoke("hide_main_window"), { ok: true, value: null });
      await waitFor("the main window hidden", () => visibleWindows(TITLE).length === 0);
      await show(s, t);
      await mainWindow();
      const r = await waitFor("the window on the screen", async () => {
        const r = await s.rect();
        return r.x >= 0 && r.x < 1280 && r.y >= 0 && r.y < 800 && r;
      });
      assert.ok(r.x + r.width <= 1280 + 100, `within the screen: ${JSON.stringify(r)}`);
    });
  });
}

test("desktop: a saved position partly off screen is kept", async () => {
  const t = testEnv("partly-off");
  await withApp(t, ["--launched-at-login"], async () => {});
  sqlite(t.db, "INSERT INTO settings (key, value) VALUES ('window_position', '-50,20')");
  await withApp(t, [], async (s) => {
    await mainWindow();
    await waitFor("the window at -50,20", async () => {
      const r = await s.rect();
      return r.x === -50 && r.y === 20;
    });
  });
});

test("desktop: a right click shows no browser menu; text fields keep their editing menu", async () => {
  const t = testEnv("context-menu");
  await withApp(t, [], async (s) => {
    const main = await mainWindow();
    await s.execute(
      "window.__e2eMark = 1; document.body.insertAdjacentHTML('beforeend', " +
        "'<input id=\"e2e-field\" value=\"text\" style=\"position:fixed;left:10px;top:10px;width:200px;height:30px;z-index:2147483647\">'); return true;",
    );
    const [app] = pidsOf(t);
    const popups = () => windowsOfPid(app).filter((w) => w !== main);
    const geometry = xdotool(["getwindowgeometry", "--shell", main]);
    const x = Number(/X=(-?\d+)/.exec(geometry)[1]);
    const y = Number(/Y=(-?\d+)/.exec(geometry)[1]);
    const rightClick = (dx, dy) => {
      xdotool(["windowactivate", "--sync", main]);
      xdotool(["mousemove", "--sync", String(x + dx), String(y + dy)]);
      xdotool(["click", "3"]);
    };

    // In a text field: the editing menu opens (and closes with Escape).
    rightClick(60, 25);
    await waitFor("the editing menu", () => popups().length > 0);
    xdotool(["key", "Escape"]);
    await waitFor("the menu closed", () => popups().length === 0);

    // Anywhere else: no menu at all, and the page is not reloaded.
    rightClick(220, 400);
    await new Promise((r) => setTimeout(r, 1500));
    assert.deepEqual(popups(), [], "no menu on the page");
    assert.equal(await page(s, "window.__e2eMark"), 1, "the page kept its state");
  });
});

for (const [given, want] of [[undefined, "x11"], ["x11,wayland", "x11,wayland"]]) {
  test(`GDK_BACKEND ${given === undefined ? "unset becomes x11" : `"${given}" is left alone`}`, async () => {
    const t = testEnv(`backend-${want}`, { GDK_BACKEND: given });
    const app = launch(BIN, ["--launched-at-login"], t.env);
    try {
      const web = await waitFor("the web process", () => {
        const kids = childrenOf(app.child.pid).filter((pid) => commOf(pid).startsWith("WebKitWebProces"));
        return kids.length > 0 && kids[0];
      });
      assert.equal(environOf(web).GDK_BACKEND, want);
    } finally {
      await stop(app);
      await waitGone(BIN, MARKER, t.tag);
    }
  });
}

test("without a session bus the application runs alone, silently", async () => {
  const t = testEnv("nobus", { DBUS_SESSION_BUS_ADDRESS: "unix:path=/nonexistent/zentik-e2e-bus" });
  const first = launch(BIN, ["--launched-at-login"], t.env);
  const second = launch(BIN, ["--launched-at-login"], t.env);
  try {
    await waitFor("both instances started", () =>
      [first, second].every((a) => childrenOf(a.child.pid).some((pid) => commOf(pid).startsWith("WebKitWebProces"))),
    );
    assert.ok(fs.existsSync(t.db));
    assert.equal(first.child.exitCode, null, "the first instance still runs");
    assert.equal(second.child.exitCode, null, "the second instance runs too: there is nothing to hand over to");
    await waitFor("the tray's report", () => [first, second].every((a) => a.stderr.includes("linux tray: ")));
    for (const a of [first, second]) {
      // The tray says once that it has no bus; nothing else is said.
      const tray = a.stderr.split("\n").filter((l) => l.startsWith("linux tray: "));
      assert.equal(tray.length, 1, a.stderr);
      assert.match(tray[0], /^linux tray: failed to register StatusNotifierItem: /);
      const rest = a.stderr.split("\n").filter((l) => !l.startsWith("linux tray: ")).join("\n");
      assert.doesNotMatch(rest, /register|instance|D-Bus|dbus/i, a.stderr);
    }
  } finally {
    await stop(first);
    await stop(second);
    await waitGone(BIN, MARKER, t.tag);
  }
});

// The tray item, its menu and the global shortcut, against a fake
// StatusNotifierWatcher on the test's session bus.
const WATCHER_BIN = path.join(path.dirname(BIN), "fake-sni-watcher");

async function withWatcher(fn) {
  const watcher = launch(WATCHER_BIN, [], process.env);
  try {
    await waitFor("the fake watcher", () => watcher.stdout.includes("ready"));
    return await fn();
  } finally {
    await stop(watcher);
  }
}

const gdbus = (args) => run("gdbus", ["call", "--session", ...args], process.env);

async function registeredItem() {
  return waitFor("the tray item registered", async () => {
    const r = await gdbus([
      "-d", "org.kde.StatusNotifierWatcher", "-o", "/StatusNotifierWatcher",
      "-m", "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems",
    ]);
    const m = r.stdout.match(/'(org\.kde\.StatusNotifierItem-\d+-\d+)'/);
    return m && m[1];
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

const menuClick = (item, id) =>
  gdbus(["-d", item, "-o", "/MenuBar", "-m", "com.canonical.dbusmenu.Event", String(id), "clicked", "<0>", "0"]);

test("the tray item shows the running timer, Show/Hide hides and shows the main window, and a global shortcut toggles it", async () => {
  const t = testEnv("tray");
  await withWatcher(() =>
    withApp(t, [], async (s) => {
      const item = await registeredItem();
      await waitFor("the main window focused", async () => page(s, "document.hasFocus()"));

      // A running timer with the tray title on: the main window's timer store
      // reads the timer when its page starts and describes it to the tray.
      assert.deepEqual(await s.invoke("settings_set", { key: "show_tray_title", value: "true" }), {
        ok: true,
        value: null,
      });
      const started = await s.invoke("timer_start", { issueKey: "PROJ-1" });
      assert.equal(started.ok, true, JSON.stringify(started));
      await page(s, "(window.__beforeReload = true, setTimeout(() => location.reload(), 0), true)");
      await waitFor("the main page again", async () => {
        try {
          return (await page(s, "document.readyState === 'complete' && !window.__beforeReload && !!document.querySelector('#app *')")) === true;
        } catch {
          return false;
        }
      });
      const first = await waitFor("the label", async () => {
        const l = await trayLabel(item);
        return /^PROJ-1 00:00:\d\d$/.test(l || "") && l;
      });
      const second = await waitFor("the label to tick", async () => {
        const l = await trayLabel(item);
        return l !== first && l;
      });
      assert.match(second, /^PROJ-1 00:00:\d\d$/);
      await waitFor("the label to tick again", async () => (await trayLabel(item)) !== second);

      // Show/Hide: hidden while focused, then shown again where it was.
      const before = await s.rect();
      await menuClick(item, 1);
      await waitFor("the main window hidden", () => visibleWindows(TITLE).length === 0);
      await menuClick(item, 1);
      await waitFor("the main window shown", () => visibleWindows(TITLE).length === 1);
      const after = await s.rect();
      assert.deepEqual([after.x, after.y], [before.x, before.y]);

      // The global shortcut, saved in canonical form, toggles the window.
      assert.deepEqual(
        await s.invoke("set_global_shortcut", { action: "toggle_window", accelerator: "Control+Shift+KeyK" }),
        { ok: true, value: null },
      );
      assert.equal(sqlite(t.db, "SELECT value FROM settings WHERE key = 'hotkey_toggle_window'"), "shift+control+KeyK");
      assert.deepEqual(await s.invoke("global_shortcuts_status", {}), {
        ok: true,
        value: { toggle_window: true, toggle_timer: true },
      });
      // The shortcut hides the window only when it has the focus; otherwise it brings it forward.
      await waitFor("the main window active", async () => {
        const active = xdotool(["getactivewindow"]).trim();
        return visibleWindows(TITLE).includes(active) && (await page(s, "document.hasFocus()"));
      });
      xdotool(["key", "ctrl+shift+k"]);
      await waitFor("the shortcut to hide the window", () => visibleWindows(TITLE).length === 0);
      xdotool(["key", "ctrl+shift+k"]);
      await waitFor("the shortcut to show the window", () => visibleWindows(TITLE).length === 1);
    }),
  );
});

// The page numbers its tray updates; the core applies only numbers above the
// last one it applied. The application runs under libfaketime, whose clock the
// test moves back two hours between two loads of the page.
const FAKETIME_LIB = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";

test("after the clock moved back and the page reloaded, the tray follows the timer again", async () => {
  assert.ok(fs.existsSync(FAKETIME_LIB), `libfaketime is not installed (${FAKETIME_LIB})`);
  const offsetFile = path.join(ROOT, "tray-clock-offset");
  fs.writeFileSync(offsetFile, "+0\n");
  const t = testEnv("tray-clock", {
    LD_PRELOAD: FAKETIME_LIB,
    FAKETIME_TIMESTAMP_FILE: offsetFile,
    FAKETIME_CACHE_DURATION: "1",
    FAKETIME_DONT_FAKE_MONOTONIC: "1",
  });
  const reload = async (s) => {
    await page(s, "(window.__beforeReload = true, setTimeout(() => location.reload(), 0), true)");
    await waitFor("the main page again", async () => {
      try {
        return (await page(s, "document.documentElement.dataset.started === 'true' && !window.__beforeReload")) === true;
      } catch {
        return false;
      }
    });
  };
  const labelFor = (item, key) =>
    waitFor(`the tray label for ${key}`, async () => new RegExp(`^${key} 00:00:\\d\\d$`).test((await trayLabel(item)) || ""));
  await withWatcher(() =>
    withApp(t, [], async (s) => {
      const item = await registeredItem();
      assert.deepEqual(await s.invoke("settings_set", { key: "show_tray_title", value: "true" }), { ok: true, value: null });
      assert.equal((await s.invoke("timer_start", { issueKey: "PROJ-1" })).ok, true);
      await reload(s);
      await labelFor(item, "PROJ-1");

      fs.writeFileSync(offsetFile, "-2h\n");
      await waitFor("the page's clock two hours back", async () => (await page(s, "Date.now()")) < Date.now() - 3600 * 1000);
      const started = await s.invoke("timer_start", { issueKey: "PROJ-2" });
      assert.equal(started.ok, true, JSON.stringify(started));
      await reload(s);
      await labelFor(item, "PROJ-2");
      // And it goes on following: "Stop & log" clears the label.
      await waitFor("the Stop & log button", () =>
        page(s, "[...document.querySelectorAll('button')].some((b) => b.textContent.trim() === 'Stop & log')"),
      );
      await s.execute("[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Stop & log').click();");
      await waitFor("the tray label cleared", async () => !(await trayLabel(item)));
    }),
  );
});

test("the tray menu's Quit ends the application with status 0", async () => {
  const t = testEnv("tray-quit");
  await withWatcher(async () => {
    const app = launch(BIN, [], t.env);
    try {
      const item = await registeredItem();
      await menuClick(item, 3);
      const exit = await Promise.race([app.exited, new Promise((r) => setTimeout(() => r(null), 30000))]);
      assert.deepEqual(exit, { code: 0, signal: null }, app.stderr);
    } finally {
      await stop(app);
      await waitGone(BIN, MARKER, t.tag);
    }
  });
});

// The interface's own end-to-end cases (frame, settings window, update banner).
tests.push(...interfaceTests);
// The team statistics window against the fake Jira.
tests.push(...teamTests);
// Connecting Jira and the Tasks tab against the fake Jira and vendor service.
tests.push(...taskTests);
// The calendar against the fake Google, vendor service and Jira.
tests.push(...calendarTests);
tests.push(...recentWorkTests);
// The General section's shortcuts and sign-in, and the Jira status watch.
tests.push(...generalTests);
tests.push(...worklogTests);
// The windows by keyboard alone: focus, pickers, filters.
tests.push(...keyboardTests);
// One user's whole day, ended from the tray and started again.
tests.push(...journeyTests);

const { failed } = await runTests(tests);
fs.rmSync(ROOT, { recursive: true, force: true });
process.exit(failed ? 1 : 0);
