// End-to-end tests of the interface in the real application, driven through
// WebKitWebDriver: the settings window and its keyboard, settings and theme
// changes travelling between windows, and the update banner against a fake
// update feed on 127.0.0.1. Runs in the environment run.sh sets up, either
// on its own:
//   node interface.mjs /abs/path/to/zentik-time-tracker
// or from another runner that imports `tests` (a list of {name, fn}) with the
// binary as its first argument too.
import assert from "node:assert/strict";
import crypto from "node:crypto";
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import { pathToFileURL } from "node:url";

import { FAKE_EMAIL, FAKE_TOKEN, startFakeJira } from "./fake_jira.mjs";
import { appPids, visibleWindows, waitGone, xdotool } from "./processes.mjs";
import { runTests } from "./runner.mjs";
import { Driver, waitFor } from "./webdriver.mjs";

const BIN = fs.realpathSync(process.argv[2]);
const ROOT = fs.mkdtempSync(path.join(os.tmpdir(), "zentik-ui-e2e-"));
const RUN_ID = `${process.pid}-${Date.now()}`;
export const APP_URL = "app://localhost/index.html";
const MARKER = "ZENTIK_E2E_RUN";
const FEED_PATH = "/zentik/releases/linux/x86_64/latest.json";
process.on("exit", () => fs.rmSync(ROOT, { recursive: true, force: true }));

function testEnv(name, extra = {}) {
  const dir = path.join(ROOT, name);
  return {
    env: {
      ...process.env,
      ...extra,
      XDG_DATA_HOME: path.join(dir, "data"),
      XDG_CACHE_HOME: path.join(dir, "cache"),
      XDG_CONFIG_HOME: path.join(dir, "config"),
      NO_AT_BRIDGE: "1",
      [MARKER]: `${RUN_ID}-${name}`,
    },
    tag: `${RUN_ID}-${name}`,
  };
}

// The W3C calls that the shared client doesn't wrap (the Tasks cases use them too).
export const wd = (s, method, route, body) => s.call(method, route, body);
export const handles = (s) => wd(s, "GET", "/window/handles");
export const switchTo = (s, handle) => wd(s, "POST", "/window", { handle });
// WebDriver clicks where the element is when asked: one still sliding in (a
// banner) is clicked once its finite animations, and those of the elements
// around it, have ended.
export const click = async (s, css) => {
  const id = await s.find(css);
  await waitFor(
    `${css} to stand still`,
    () =>
      s.execute(
        "const el = document.querySelector(arguments[0]); return !el || !document.getAnimations().some((a) => a.playState === 'running' && a.effect?.getTiming().iterations !== Infinity && a.effect?.target?.contains(el));",
        [css],
      ),
    5000,
  ).catch(() => {});
  // A click the driver finds covered at its point (a layout that moved between
  // its measuring and its check on a busy machine, a notice passing over) is
  // tried again for a while; one covered for good fails, naming what covers it.
  const until = Date.now() + 10000;
  for (;;) {
    try {
      return await wd(s, "POST", `/element/${id}/click`, {});
    } catch (e) {
      if (!String(e?.message ?? e).includes("element click intercepted")) throw e;
      const over = await s
        .execute(
          "const el = document.querySelector(arguments[0]); if (!el) return 'gone'; const r = el.getBoundingClientRect(); const top = document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2); return top ? top.outerHTML.slice(0, 200) : 'nothing';",
          [css],
        )
        .catch(() => "unknown");
      if (Date.now() > until) throw new Error(`${e?.message ?? e} (at the centre of ${css}: ${over})`);
      console.log(`# a click on ${css} was covered (at its centre: ${over}); trying again`);
      await new Promise((r) => setTimeout(r, 250));
    }
  }
};
export const sendKeys = async (s, css, text) => wd(s, "POST", `/element/${await s.find(css)}/value`, { text });
const page = (s, expr) => s.execute(`return ${expr};`);
const KEY = { ArrowDown: "\uE015", ArrowUp: "\uE013", End: "\uE010", Home: "\uE011" };

// Emulates a window's settings store writing a key and telling every window.
function postFromPage(s, cmd, args) {
  return s.executeAsync(
    `const [cmd, args, done] = arguments;
     window.webkit.messageHandlers.zentik.postMessage({cmd, args}).then(done, (e) => done({rejected: String(e)}));`,
    [cmd, args],
  );
}

export async function withApp(t, args, fn, binary = BIN) {
  const driver = await Driver.start(t.env);
  try {
    const s = await driver.newSession(binary, ["--automation", ...args]);
    try {
      await s.navigate(APP_URL);
      await waitFor("the bridge", async () => (await s.invoke("plugin:app|version")).ok);
      return await fn(s);
    } finally {
      await s.close();
    }
  } finally {
    await driver.stop();
    await waitGone(binary, MARKER, t.tag);
  }
}

// The handle of the secondary window showing `view`, once it is open and its
// page has started; the driver is left on it.
async function secondaryWindow(s, main, view) {
  return waitFor(`the ${view} window`, async () => {
    for (const h of await handles(s)) {
      if (h === main) continue;
      await switchTo(s, h);
      if (new URLSearchParams(await page(s, "location.search")).get("view") === view) return h;
    }
    await switchTo(s, main);
    return false;
  });
}

// The settings window's handle, once it is open and its page has started.
export const settingsWindow = (s, main) => secondaryWindow(s, main, "settings");

const heading = (s) => page(s, "document.querySelector('.settings-pane-head h1')?.textContent");
const activeTabId = (s) => page(s, "document.querySelector('[role=tab][aria-selected=true]')?.id");

export const tests = [];
const test = (name, fn) => tests.push({ name, fn });

test("the settings window opens on the tab it is asked for and switches tabs by keyboard", async () => {
  const t = testEnv("settings-keys");
  await withApp(t, [], async (s) => {
    const main = await wd(s, "GET", "/window");
    // Without a Jira connection the Settings button asks for the Jira tab.
    await click(s, "button[title='Settings']");
    await settingsWindow(s, main);
    await waitFor("the Jira section", async () => (await heading(s)) === "Jira");
    assert.equal(await page(s, "localStorage.getItem('settings.tab')"), "jira");

    const steps = [
      ["ArrowDown", "settings-tab-tracking", "Tracking"],
      ["End", "settings-tab-calendar", "Calendar"],
      ["ArrowDown", "settings-tab-general", "General"],
      ["ArrowUp", "settings-tab-calendar", "Calendar"],
      ["Home", "settings-tab-general", "General"],
    ];
    for (const [key, id, label] of steps) {
      await sendKeys(s, "[role=tab][aria-selected=true]", KEY[key]);
      await waitFor(`${key} → ${label}`, async () => (await heading(s)) === label);
      assert.equal(await activeTabId(s), id, key);
      assert.equal(await page(s, "document.activeElement.id"), id, `${key} moves the focus`);
    }
    assert.equal(await page(s, "localStorage.getItem('settings.tab')"), "general");

    // A second press brings the same window forward on the Jira tab: no second window.
    await switchTo(s, main);
    await click(s, "button[title='Settings']");
    await settingsWindow(s, main);
    await waitFor("the switch to Jira", async () => (await heading(s)) === "Jira");
    assert.equal((await handles(s)).length, 2);
  });
});

// Each secondary window is made when it is opened and destroyed when the
// window manager closes it: the core forgets its label, its page goes, and the
// next opening starts a new page, centred again at its size, that shows what
// the stored state says (the remembered settings tab, the selected teams) and
// otherwise its first look (the calendar starts on its timeline).
test("a secondary window closed by the window manager is destroyed and opens again from its stored state", async () => {
  const t = testEnv("window-lifecycle");
  const jira = await startFakeJira(BIN);
  try {
    await withApp(t, [], async (s) => {
      const saved = await s.invoke("settings_save_jira_config", { baseUrl: jira.base, email: FAKE_EMAIL, apiToken: FAKE_TOKEN });
      assert.equal(saved.ok, true, JSON.stringify(saved));
      assert.equal((await s.invoke("teams_create", { name: "Platform" })).ok, true);
      // The main window's page starts again, now with Jira connected (its
      // Settings button then asks for no particular tab).
      await s.navigate(APP_URL);
      await waitFor("the main window started", async () => (await page(s, "document.documentElement.dataset.started")) === "true");
      const main = await wd(s, "GET", "/window");
      const heading = () => page(s, "document.querySelector('.settings-pane-head h1')?.textContent");
      const layout = () => page(s, "document.querySelector('button.active[title^=\"Timeline\"], button.active[title^=\"Issue\"]')?.textContent.trim()");
      const chip = () => page(s, "document.querySelector('.chip[data-team=\"Platform\"]')?.getAttribute('aria-selected')");
      const cases = [
        {
          button: "Settings",
          view: "settings",
          focus: "focus_settings",
          change: async () => {
            await click(s, "#settings-tab-tracking");
            await waitFor("the Tracking tab", async () => (await heading()) === "Tracking");
          },
          reopened: async () => (await heading()) === "Tracking",
        },
        {
          button: "Calendar",
          view: "calendar",
          focus: "focus_calendar",
          change: async () => {
            await click(s, "button[title^='Issue']");
            await waitFor("the timesheet", async () => (await layout()) === "Timesheet");
          },
          reopened: async () => (await layout()) === "Calendar",
        },
        {
          button: "Team Statistics",
          view: "team-stats",
          focus: "focus_team_stats",
          change: async () => {
            await waitFor("the team's chip", async () => (await chip()) === "false");
            await click(s, ".chip[data-team='Platform']");
            await waitFor("the team selected", async () => (await chip()) === "true");
          },
          reopened: async () => (await chip()) === "true",
        },
      ];
      for (const c of cases) {
        const title = `${c.button} — Zentik Time Tracker`;
        await switchTo(s, main);
        const others = (await handles(s)).length;
        await click(s, `button[title='${c.button}']`);
        const first = await secondaryWindow(s, main, c.view);
        await c.change();
        // Moved away from where it opened (centred on the screen).
        const placed = await wd(s, "GET", "/window/rect");
        await wd(s, "POST", "/window/rect", { x: placed.x + 40, y: placed.y + 30 });
        await waitFor(`the ${c.view} window moved`, async () => (await wd(s, "GET", "/window/rect")).x === placed.x + 40);
        await page(s, "(window.__e2eFirstPage = true)");
        const [xid] = await waitFor(`the ${c.view} window on screen`, () => {
          const w = visibleWindows(title);
          return w.length === 1 && w;
        });
        xdotool(["windowactivate", "--sync", xid]);
        xdotool(["key", "alt+F4"]);
        await waitFor(`the ${c.view} window gone from the screen`, () => visibleWindows(title).length === 0);
        await switchTo(s, main);
        await waitFor(`the ${c.view} page gone`, async () => (await handles(s)).length === others);
        assert.deepEqual(await s.invoke(c.focus), { ok: true, value: false }, `${c.view}: the core has no such window`);

        await click(s, `button[title='${c.button}']`);
        const again = await secondaryWindow(s, main, c.view);
        assert.notEqual(again, first);
        assert.equal(await page(s, "window.__e2eFirstPage === undefined"), true, `${c.view}: a new page`);
        await waitFor(`the ${c.view} window as its state says`, c.reopened);
        const back = await wd(s, "GET", "/window/rect");
        assert.deepEqual([back.x, back.y, back.width, back.height], [placed.x, placed.y, placed.width, placed.height], `${c.view}: centred again`);
        assert.equal(visibleWindows(title).length, 1);
        assert.deepEqual(await s.invoke(c.focus), { ok: true, value: true });
        await switchTo(s, main);
      }
      assert.equal((await handles(s)).length, 4);
    });
  } finally {
    await jira.stop();
  }
});

test("a setting changed in one window reaches the main window by event", async () => {
  const t = testEnv("settings-event");
  await withApp(t, [], async (s) => {
    const main = await wd(s, "GET", "/window");
    await click(s, "button[title='Settings']");
    await settingsWindow(s, main);
    // The settings window writes the theme and says that settings changed;
    // the main window reloads its settings and applies the stored theme.
    assert.deepEqual(await postFromPage(s, "settings_set", { key: "theme", value: "dark" }), { ok: true, value: null });
    assert.deepEqual(await postFromPage(s, "plugin:event|emit", { event: "settings-changed", payload: {} }), {
      ok: true,
      value: null,
    });
    await switchTo(s, main);
    await waitFor("the main window to reload its settings", async () =>
      (await page(s, "document.documentElement.getAttribute('data-theme')")) === "dark",
    );
  });
});

test("the theme switch restyles the main window at once", async () => {
  const t = testEnv("theme");
  await withApp(t, [], async (s) => {
    const main = await wd(s, "GET", "/window");
    const look = () =>
      page(
        s,
        `[document.documentElement.getAttribute('data-theme'),
          getComputedStyle(document.documentElement).getPropertyValue('--bg').trim(),
          getComputedStyle(document.querySelector('.app')).backgroundColor,
          getComputedStyle(document.documentElement).getPropertyValue('--pp-under-bg').trim()]`,
      );
    // The headless desktop prefers light colours: "system" follows it.
    await waitFor("the light look", async () => JSON.stringify(await look()) === JSON.stringify([null, "#fff", "rgb(255, 255, 255)", "#16a34a42"]));

    await click(s, "button[title='Settings']");
    await settingsWindow(s, main);
    const cases = [
      ["dark", ["dark", "#1c1c1e", "rgb(28, 28, 30)", "#16a34a52"]],
      ["light", ["light", "#fff", "rgb(255, 255, 255)", "#16a34a42"]],
      ["system", [null, "#fff", "rgb(255, 255, 255)", "#16a34a42"]],
    ];
    for (const [theme, want] of cases) {
      const settings = await wd(s, "GET", "/window");
      await postFromPage(s, "plugin:event|emit", { event: "theme-changed", payload: theme });
      await switchTo(s, main);
      await waitFor(`the ${theme} theme`, async () => JSON.stringify(await look()) === JSON.stringify(want));
      await switchTo(s, settings);
    }
    // The main window has the Linux mark and the bundled fonts.
    await switchTo(s, main);
    assert.equal(await page(s, "document.documentElement.getAttribute('data-os')"), "linux");
    assert.equal(await page(s, "document.fonts.check('600 13px Inter')"), true);
  });
});

test("on a dark desktop the system theme is dark and the light theme holds", async () => {
  // GTK's dark variant makes the web view prefer dark colours.
  const t = testEnv("dark-desktop", { GTK_THEME: "Adwaita:dark" });
  await withApp(t, [], async (s) => {
    const tokens = () =>
      page(
        s,
        `["--bg", "--text", "--accent", "--pp-under-bg", "--s-progress-bg"].map((n) =>
           getComputedStyle(document.documentElement).getPropertyValue(n).trim())`,
      );
    await waitFor("the dark desktop look", async () =>
      JSON.stringify(await tokens()) === JSON.stringify(["#1c1c1e", "#f5f5f7", "#818cf8", "#16a34a33", "#2563eb2e"]),
    );
    await s.invoke("plugin:event|emit", { event: "theme-changed", payload: "light" });
    await waitFor("the light theme", async () => {
      const [bg, text, accent, under, progress] = await tokens();
      return bg === "#fff" && text === "#0e1116" && accent === "#4f46e5" && under === "#16a34a42" && progress.includes("11%");
    });
  });
});

// A fake update feed: `answer` decides what the manifest request gets.
async function fakeFeed() {
  const feed = { answer: null, requests: [] };
  const server = http.createServer((req, res) => {
    feed.requests.push(req.url);
    if (req.url === FEED_PATH) {
      if (feed.answer === null) {
        res.writeHead(204);
        return res.end();
      }
      res.writeHead(200, { "content-type": "application/json" });
      return res.end(JSON.stringify(feed.answer));
    }
    if (req.url === "/pkg/zentik-time-tracker") {
      res.writeHead(200, { "content-type": "application/octet-stream" });
      return res.end(Buffer.alloc(64 * 1024, 7));
    }
    res.writeHead(404);
    res.end();
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  feed.url = `http://127.0.0.1:${server.address().port}`;
  feed.close = () => new Promise((r) => server.close(r));
  return feed;
}

function manifest(feed, version) {
  // A well-formed minisign signature (prehashed Ed25519) by no key the application trusts.
  const sig = Buffer.concat([Buffer.from("ED"), crypto.randomBytes(8 + 64)]).toString("base64");
  const bogus = Buffer.from(
    `untrusted comment: not ours\n${sig}\ntrusted comment: x\n${crypto.randomBytes(64).toString("base64")}\n`,
  ).toString("base64");
  return {
    version,
    notes: "## Fixes\n- one",
    pub_date: "2026-01-01T00:00:00Z",
    platforms: { "linux-x86_64": { url: `${feed.url}/pkg/zentik-time-tracker`, signature: bogus } },
  };
}

const bannerText = (s) => page(s, "document.querySelector('.update-banner')?.textContent.replace(/\\s+/g, ' ').trim() ?? null");

test("the update banner offers what the feed has, skips it, and never installs a tampered download", async () => {
  const t = testEnv("update");
  const feed = await fakeFeed();
  // The app installs over its own executable: run a copy of it.
  const copy = path.join(ROOT, "update-bin", "zentik-time-tracker");
  fs.mkdirSync(path.dirname(copy), { recursive: true });
  fs.copyFileSync(BIN, copy);
  fs.chmodSync(copy, 0o755);
  const digest = () => crypto.createHash("sha256").update(fs.readFileSync(copy)).digest("hex");
  const before = digest();
  try {
    // Nothing to offer: no banner.
    await withApp(
      t,
      ["--update-url", feed.url],
      async (s) => {
        await waitFor("the first check", () => feed.requests.includes(FEED_PATH));
        assert.equal(await bannerText(s), null);
      },
      copy,
    );

    feed.answer = manifest(feed, "0.7.0");
    await withApp(
      t,
      ["--update-url", feed.url],
      async (s) => {
        await waitFor("the offer", async () => (await bannerText(s)) === "v0.7.0 available What's new Update Skip ✕");
        await click(s, ".update-banner button.action:not(.secondary)");
        // The download is refused: the offer comes back and nothing is installed.
        await waitFor("the package request", () => feed.requests.includes("/pkg/zentik-time-tracker"));
        await waitFor("the offer again", async () => (await bannerText(s))?.startsWith("v0.7.0 available"));
        assert.equal(digest(), before);
        await click(s, ".update-banner button.secondary");
        await waitFor("the banner to go", async () => (await bannerText(s)) === null);
      },
      copy,
    );
  } finally {
    await feed.close();
  }
  assert.equal(digest(), before);
  assert.deepEqual(appPids(copy, MARKER, t.tag), []);
});

async function main() {
  const { failed } = await runTests(tests);
  process.exit(failed ? 1 : 0);
}

if (import.meta.url === pathToFileURL(process.argv[1]).href) await main();
