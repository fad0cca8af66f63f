// Drives the application through WebKitWebDriver and photographs its windows
// with ImageMagick's `import`: node shoot.mjs BINARY OUT_DIR WORK_DIR
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import path from "node:path";
import { FAKE_EMAIL, FAKE_TOKEN, startFakeJira } from "../e2e_gui/fake_jira.mjs";
import { Driver, sleep, waitFor } from "../e2e_gui/webdriver.mjs";

const [BIN, OUT, WORK] = process.argv.slice(2);
const APP_URL = "app://localhost/index.html";
const MAIN_TITLE = "Zentik Time Tracker";
const SETTINGS_TITLE = "Settings — Zentik Time Tracker";
const TABS = ["general", "jira", "tracking", "calendar"];

function windowId(title) {
  try {
    const out = execFileSync("xdotool", ["search", "--onlyvisible", "--name", `^${title}$`], { encoding: "utf8" });
    return out.split("\n").filter(Boolean)[0] ?? null;
  } catch {
    return null;
  }
}

function shoot(title, name, raise = false) {
  const id = windowId(title);
  // Without a compositor, the part of a window that another one covers is not drawn.
  if (id && raise) {
    execFileSync("xdotool", ["windowactivate", "--sync", id]);
    // The pointer leaves the windows, so no tooltip or hover shows in the picture.
    execFileSync("xdotool", ["mousemove", "1595", "995"]);
    execFileSync("sleep", ["0.4"]);
  }
  if (!id) throw new Error(`no window titled ${title}`);
  const file = path.join(OUT, `${name}.png`);
  execFileSync("import", ["-window", id, file]);
  console.log(file);
}

// Fonts and the fade-in animations settle before a picture is taken.
const settle = () => sleep(700);

// An update feed on 127.0.0.1: nothing to offer until `offer` is set.
async function startFeed() {
  const feed = { offer: null };
  const server = http.createServer((req, res) => {
    if (req.url !== "/zentik/releases/linux/x86_64/latest.json" || !feed.offer) {
      res.writeHead(204);
      return res.end();
    }
    res.writeHead(200, { "content-type": "application/json" });
    res.end(JSON.stringify(feed.offer));
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  feed.url = `http://127.0.0.1:${server.address().port}`;
  feed.close = () => new Promise((r) => server.close(r));
  return feed;
}

// A local date `days` from today, as Jira writes due dates.
function dayFromToday(days) {
  const d = new Date();
  d.setDate(d.getDate() + days);
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;
}

// The fake Jira's tasks for the Tasks tab: KEY|SUMMARY|STATUS|TYPE|PRIORITY|ESTIMATE|SPENT|DUE.
const TASKS = () => [
  `ZEN-142|Checkout: retry failed card payments with backoff|In Progress|Story|High|28800|18000|${dayFromToday(1)}`,
  `ZEN-156|Session cookie lost after SSO redirect on Safari|In Progress|Bug|Highest|7200|8100|${dayFromToday(0)}`,
  "ZEN-131|Design review: onboarding checklist v2|In Review|Task|Medium|10800|3600|",
  "ZEN-163|Migrate invoice PDFs to the new renderer|To Do|Story|Medium|21600||",
  `ZEN-170|Flaky test in the export pipeline|To Do|Bug|High||1200|${dayFromToday(6)}`,
  "ZEN-118|Write the API deprecation notice|To Do|Sub-task|Low|3600||",
  "ZEN-101|Quarterly platform roadmap|To Do|Epic|Medium|||",
];

const handles = async (s) => (await fetch(`${s.base}/window/handles`).then((r) => r.json())).value;
const switchTo = (s, handle) =>
  fetch(`${s.base}/window`, { method: "POST", headers: { "content-type": "application/json" }, body: JSON.stringify({ handle }) });

// Connects the fake Jira as the panel would, starts a timer from a task row,
// and photographs the Tasks tab and the connected Jira section.
async function shootConnected(s, theme, jira) {
  await s.invoke("settings_save_jira_config", { baseUrl: jira.base, email: FAKE_EMAIL, apiToken: FAKE_TOKEN });
  await s.invoke("settings_set", { key: "jira_user_name", value: "Mia Krystof" });
  await s.invoke("plugin:event|emit", { event: "settings-changed", payload: { refreshTasks: true } });
  const main = (await fetch(`${s.base}/window`).then((r) => r.json())).value;
  const others = (await handles(s)).filter((h) => h !== main);
  await waitFor("the task list", async () =>
    (await s.execute("return document.querySelectorAll('.task-item').length;")) === TASKS().length,
  );
  await s.execute("document.querySelector(\".task-item[data-key='ZEN-142'] button[title='Start timer']\").click();");
  await waitFor("the running timer", async () => (await s.execute("return !!document.querySelector('.timer-hero.running');")));
  await s.execute(
    "const n = document.querySelector('.timer-hero .note'); n.value = 'Backoff schedule and idempotency keys'; n.dispatchEvent(new Event('input'));",
  );
  // The update offer of the earlier picture is dismissed for this one.
  await s.execute("document.querySelector('.update-banner button[title=Dismiss]')?.click();");
  await sleep(3200);
  shoot(MAIN_TITLE, `tasks-${theme}`, true);
  await shootWorklogs(s, theme);
  for (const h of others) {
    await switchTo(s, h);
    if (!(await s.execute("return location.search;")).includes("view=settings")) continue;
    await s.execute("location.reload();");
    await sleep(500);
    await waitFor("the settings page", async () => (await s.invoke("plugin:app|version")).ok);
    await s.invoke("plugin:event|emit_to", { target: "settings", event: "settings-open-tab", payload: { tab: "jira" } });
    await waitFor("the connected Jira section", async () =>
      (await s.execute("return document.querySelector('.conn-head .pill')?.textContent.trim() ?? '';")) === "Connected",
    );
    await settle();
    shoot(SETTINGS_TITLE, `settings-jira-connected-${theme}`, true);
  }
  await switchTo(s, main);
}

// A day of worklogs, some pushed, one refused by Jira, beside the running
// timer: the Work Logs tab with its timeline and breakdown.
async function shootWorklogs(s, theme) {
  const today = dayFromToday(0);
  const offset = (() => {
    const m = -new Date().getTimezoneOffset();
    const a = Math.abs(m);
    return `${m >= 0 ? "+" : "-"}${String(Math.floor(a / 60)).padStart(2, "0")}:${String(a % 60).padStart(2, "0")}`;
  })();
  const logs = [
    ["ZEN-156", "08:40", 4500, "Reproduced the lost cookie on Safari 17", "push"],
    ["ZEN-131", "10:05", 2700, "Review notes for the checklist copy", "push"],
    ["ZEN-142", "11:00", 5400, "Retry schedule with jitter", ""],
    ["ZEN-170", "13:15", 1800, "", ""],
    ["OPS-9", "14:00", 1500, "On-call handover", "push"],
    ["ZEN-163", "15:20", 3300, "Renderer spike: fonts and page breaks", ""],
  ];
  for (const [issueKey, hm, durationSeconds, description, push] of logs) {
    const made = await s.invoke("create_worklog", { issueKey, startedAt: `${today}T${hm}:00${offset}`, durationSeconds, description });
    if (push) await s.invoke("jira_push_worklog", { worklogId: made.value.id });
  }
  await s.execute("[...document.querySelectorAll('.tab')].find((b) => b.textContent.includes('Work Logs')).click();");
  await waitFor("the worklog rows", async () => (await s.execute("return document.querySelectorAll('.wl-row').length;")) === logs.length + 1);
  await settle();
  shoot(MAIN_TITLE, `worklogs-${theme}`, true);
  // The synced rows stand below the unsynced ones.
  await s.execute("const l = document.querySelector('.worklogs-view > .list'); l.scrollTop = l.scrollHeight;");
  await settle();
  shoot(MAIN_TITLE, `worklogs-synced-${theme}`, true);
  await s.execute("document.querySelector('.wl-row.pending .select')?.click();");
  await s.execute("[...document.querySelectorAll('.tab')].find((b) => b.textContent.includes('Tasks')).click();");
}

async function run(theme, feed) {
  const data = path.join(WORK, theme);
  const env = { ...process.env, XDG_DATA_HOME: data, XDG_CONFIG_HOME: path.join(data, "config") };
  const driver = await Driver.start(env);
  try {
    const s = await driver.newSession(BIN, ["--automation", "--update-url", feed.url]);
    const jira = await startFakeJira(BIN, TASKS().flatMap((t) => ["--task", t]));
    try {
      await s.navigate(APP_URL);
      await waitFor("the bridge", async () => (await s.invoke("plugin:app|version")).ok);
      await s.invoke("settings_set", { key: "theme", value: theme });
      // Load the page again so that it starts with the stored theme.
      await s.navigate(APP_URL);
      await waitFor("the theme", async () =>
        (await s.execute("return document.documentElement.getAttribute('data-theme');")) === theme,
      );
      await waitFor("the main window", () => windowId(MAIN_TITLE));
      await settle();
      shoot(MAIN_TITLE, `main-${theme}`);

      // The same window with an update on offer (the page checks when it starts).
      feed.offer = {
        version: "0.7.0",
        notes: "## Fixes\n- one",
        platforms: { "linux-x86_64": { url: `${feed.url}/pkg`, signature: "" } },
      };
      await s.navigate(APP_URL);
      await waitFor("the update banner", async () =>
        (await s.execute("return document.querySelector('.update-banner') !== null;")),
      );
      await settle();
      shoot(MAIN_TITLE, `main-update-${theme}`);
      feed.offer = null;

      await s.invoke("plugin:window|create", {
        label: "settings",
        url: "index.html?view=settings&tab=general",
        title: SETTINGS_TITLE,
        width: 980,
        height: 640,
        minWidth: 820,
        minHeight: 540,
        center: true,
        resizable: true,
        decorations: true,
        alwaysOnTop: false,
        skipTaskbar: false,
        visible: true,
      });
      await waitFor("the settings window", () => windowId(SETTINGS_TITLE));
      for (const tab of TABS) {
        await s.invoke("plugin:event|emit_to", { target: "settings", event: "settings-open-tab", payload: { tab } });
        await settle();
        shoot(SETTINGS_TITLE, `settings-${tab}-${theme}`);
      }
      await shootConnected(s, theme, jira);
    } finally {
      await s.close();
      await jira.stop();
    }
  } finally {
    await driver.stop();
  }
}

fs.mkdirSync(OUT, { recursive: true });
const feed = await startFeed();
try {
  for (const theme of ["light", "dark"]) await run(theme, feed);
} finally {
  await feed.close();
}
