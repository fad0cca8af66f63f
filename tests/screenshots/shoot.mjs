// Drives the application through WebKitWebDriver and photographs its windows
// with ImageMagick's `import`: node shoot.mjs BINARY OUT_DIR WORK_DIR
import { execFileSync, spawn } from "node:child_process";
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
const STATS_TITLE = "Team Statistics — Zentik Time Tracker";
const FAKE_JIRA = path.join(path.dirname(BIN), "fake-jira-server");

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
    execFileSync("xdotool", ["mousemove", "1915", "1195"]);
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

// Moves the page's pointer over an element (the real one stays outside the
// window, where the last picture put it).
async function pointerOver(s, css) {
  const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";
  const found = await fetch(`${s.base}/element`, {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify({ using: "css selector", value: css }),
  }).then((r) => r.json());
  await fetch(`${s.base}/actions`, {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify({
      actions: [
        {
          type: "pointer",
          id: "mouse",
          parameters: { pointerType: "mouse" },
          actions: [{ type: "pointerMove", duration: 0, origin: { [ELEMENT]: found.value[ELEMENT] }, x: 0, y: 0 }],
        },
      ],
    }),
  });
}

// The token form after Jira refused the token: the refusal and what to check.
async function shootWrongToken(s, theme, jira) {
  const main = (await fetch(`${s.base}/window`).then((r) => r.json())).value;
  const run = (js, ...args) => s.execute(js, args);
  for (const h of (await handles(s)).filter((x) => x !== main)) {
    await switchTo(s, h);
    if (!(await run("return location.search;")).includes("view=settings")) continue;
    await s.invoke("plugin:event|emit_to", { target: "settings", event: "settings-open-tab", payload: { tab: "jira" } });
    await waitFor("the Jira section", async () => await run("return !!document.querySelector('.methods');"));
    await run("[...document.querySelectorAll('.method')].find((b) => b.textContent.includes('API token')).click();");
    await waitFor("the token form", async () => await run("return !!document.querySelector('#jira-token');"));
    const fill = (css, value) =>
      run(
        "const el = document.querySelector(arguments[0]); el.value = arguments[1]; el.dispatchEvent(new Event('input', { bubbles: true }));",
        css,
        value,
      );
    await fill("#jira-base", jira.base);
    await fill("#jira-email", FAKE_EMAIL);
    await fill("#jira-token", "not-the-right-token");
    await run("[...document.querySelectorAll('.token-form button')].find((b) => b.textContent.includes('Test & save')).click();");
    await waitFor("the refusal", async () => await run("return document.querySelector('.settings-page .toast.error') !== null;"));
    await settle();
    shoot(SETTINGS_TITLE, `settings-jira-wrong-token-${theme}`, true);
    await run("[...document.querySelectorAll('.token-form button')].find((b) => b.textContent.trim() === 'Cancel').click();");
  }
  await switchTo(s, main);
}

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
  // A row under the pointer shows its actions: pin, "Log time manually", start.
  await pointerOver(s, ".task-item[data-key='ZEN-131'] .summary");
  await settle();
  shoot(MAIN_TITLE, `tasks-hover-${theme}`);
  await shootStatusMenu(s, theme);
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

// The status menu of the last row in view, with the list scrolled to its end:
// it opens above its pill, inside the window.
async function shootStatusMenu(s, theme) {
  await s.execute("const l = document.querySelector('.tasks-view .list'); l.scrollTop = l.scrollHeight;");
  await sleep(300);
  await s.execute(`const view = document.querySelector('.tasks-view .list').getBoundingClientRect();
    const rows = [...document.querySelectorAll('.task-item')].filter((r) => r.getBoundingClientRect().bottom <= view.bottom + 1);
    rows[rows.length - 1].querySelector('.status-control').click();`);
  await waitFor("the status menu", async () => (await s.execute("return document.querySelectorAll('.status-menu .item').length;")) > 0);
  await settle();
  const [top, bottom, height] = await s.execute(
    "const m = document.querySelector('.status-menu').getBoundingClientRect(); return [m.top, m.bottom, innerHeight];",
  );
  if (top < 0 || bottom > height) throw new Error(`the status menu leaves the window: ${top}..${bottom} of ${height}`);
  shoot(MAIN_TITLE, `tasks-status-menu-${theme}`, true);
  await s.execute("document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));");
  await s.execute("document.querySelector('.tasks-view .list').scrollTop = 0;");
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
  // A row's actions in place of its state, on the row's first line.
  await s.execute("document.querySelector('.wl-row.pending').dispatchEvent(new PointerEvent('pointerenter'));");
  await settle();
  shoot(MAIN_TITLE, `worklogs-row-actions-${theme}`, true);
  await s.execute("document.querySelector('.wl-row.pending').dispatchEvent(new PointerEvent('pointerleave'));");
  // The synced rows stand below the unsynced ones.
  await s.execute("const l = document.querySelector('.worklogs-view > .page'); l.scrollTop = l.scrollHeight;");
  await settle();
  shoot(MAIN_TITLE, `worklogs-synced-${theme}`, true);
  // "Add worklog" with its task list open, its date picker at the date field.
  await s.execute("[...document.querySelectorAll('.action-bar button')].find((b) => b.textContent.includes('Add')).click();");
  await waitFor("the add dialog", async () => (await s.execute("return document.querySelectorAll('.worklog-dialog .picker .row').length;")) > 0);
  await s.execute("document.querySelector(\".worklog-dialog button[aria-label^='Date:']\").click();");
  await waitFor("the date picker", async () => s.execute("return !!document.querySelector('.dp');"));
  await settle();
  shoot(MAIN_TITLE, `worklogs-add-date-${theme}`, true);
  await s.execute("document.querySelector('.dp-backdrop').click();");
  await s.execute("document.querySelector('.worklog-dialog .zk-close').click();");
  await waitFor("the dialog to close", async () => !(await s.execute("return !!document.querySelector('.worklog-dialog');")));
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
      await shootWrongToken(s, theme, jira);
      await shootConnected(s, theme, jira);
    } finally {
      await s.close();
      await jira.stop();
    }
  } finally {
    await driver.stop();
  }
}

// A week of a three-person team in the fake Jira: last week's Monday to
// Friday, so that the whole week lies before today.
const PEOPLE = [
  ["acc-alice", "Alice Ng", "alice@example.com"],
  ["acc-bob", "Bob Stone", "bob@example.com"],
  ["acc-carol", "Carol Diaz", "carol@example.com"],
];
const ISSUES = [
  "APP-101|Checkout flow redesign|In Progress|APP-100|Payments revamp|72000",
  "APP-102|Fix rounding in invoice totals|Done|APP-100|Payments revamp|21600",
  "OPS-12|Upgrade Postgres to 16|In Review|OPS-1|Infrastructure Q4|36000",
  "OPS-14|Rotate TLS certificates|To Do|OPS-1|Infrastructure Q4|10800",
  "WEB-7|Landing page copy|Done|||14400",
  "WEB-9|Accessibility audit fixes|In Progress|||43200",
];
// Per person and weekday: [issue, hours, comment].
const PLAN = {
  "acc-alice": [
    [["APP-101", 5, "Cart summary component"], ["APP-102", 2.5, "Reproduce rounding bug"]],
    [["APP-101", 6, "Payment step validation"], ["WEB-9", 1.5, ""]],
    [["APP-102", 3, "Banker's rounding, tests"], ["APP-101", 4.5, "Review feedback"]],
    [["APP-101", 7, "Address autocomplete"]],
    [["APP-101", 4, "QA fixes"], ["WEB-7", 2, "Copy review with marketing"]],
  ],
  "acc-bob": [
    [["OPS-12", 6, "Staging upgrade dry run"], ["OPS-14", 1, ""]],
    [["OPS-12", 8, "pg_upgrade on replica"]],
    [["OPS-12", 5, "Fix extension versions"], ["APP-101", 3, "Pairing on checkout"]],
    [["OPS-14", 2.5, "Cert inventory"], ["OPS-12", 6, "Production cut-over"]],
    [["OPS-12", 4, "Post-upgrade monitoring"], ["WEB-9", 2, ""]],
  ],
  "acc-carol": [
    [["WEB-9", 4, "Contrast and focus rings"]],
    [["WEB-7", 3, "Hero section"], ["WEB-9", 2, "Screen reader labels"]],
    [["WEB-9", 5.5, "Keyboard navigation"]],
    [["WEB-7", 2, "Pricing table"]],
    [["WEB-9", 3.5, "Audit report"], ["APP-102", 1, ""]],
  ],
};

function lastWeekMonday() {
  const d = new Date();
  d.setHours(12, 0, 0, 0);
  const w = d.getDay();
  d.setDate(d.getDate() + (w === 0 ? -6 : 1 - w) - 7);
  return d;
}

async function startTeamJira(dir) {
  fs.mkdirSync(dir, { recursive: true });
  const portFile = path.join(dir, "jira.port");
  const args = ["--port-file", portFile, "--log", path.join(dir, "jira.log"), "--expect-auth",
    `Basic ${Buffer.from("lead@example.com:shots").toString("base64")}`];
  for (const [id, name, email] of PEOPLE) args.push("--user", `${id}|${name}|${email}`);
  for (const i of ISSUES) args.push("--issue", i);
  const monday = lastWeekMonday();
  const pad = (n) => String(n).padStart(2, "0");
  for (const [account, days] of Object.entries(PLAN)) {
    days.forEach((items, day) => {
      const d = new Date(monday);
      d.setDate(d.getDate() + day);
      let hour = 8;
      for (const [key, hours, comment] of items) {
        const started = `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}T${pad(hour)}:00:00.000+0000`;
        args.push("--worklog", `${key},${account},${started},${Math.round(hours * 3600)}${comment ? `,${comment}` : ""}`);
        hour += Math.ceil(hours);
      }
    });
  }
  const child = spawn(FAKE_JIRA, args, { stdio: "ignore" });
  const port = await waitFor("the fake Jira", () => fs.existsSync(portFile) && fs.readFileSync(portFile, "utf8").trim());
  return { base: `http://127.0.0.1:${port}`, stop: () => child.kill("SIGTERM") };
}

async function teamStats(theme) {
  const data = path.join(WORK, `team-${theme}`);
  const jira = await startTeamJira(path.join(data, "jira"));
  const env = { ...process.env, XDG_DATA_HOME: data, XDG_CONFIG_HOME: path.join(data, "config") };
  const driver = await Driver.start(env);
  try {
    const s = await driver.newSession(BIN, ["--automation"]);
    try {
      await s.navigate(APP_URL);
      await waitFor("the bridge", async () => (await s.invoke("plugin:app|version")).ok);
      await s.invoke("settings_set", { key: "theme", value: theme });
      await s.invoke("settings_set", { key: "team_stats_include_estimates", value: "true" });
      await s.invoke("settings_save_jira_config", { baseUrl: jira.base, email: "lead@example.com", apiToken: "shots" });
      const teams = [];
      for (const name of ["Product Engineering", "Platform", "Design Systems"]) teams.push((await s.invoke("teams_create", { name })).value);
      for (const [accountId, name, email] of PEOPLE)
        await s.invoke("team_members_add", {
          teamId: teams[0].id,
          member: { account_id: accountId, display_name: name, email, avatar_url: null },
        });
      await s.invoke("team_members_add", {
        teamId: teams[1].id,
        member: { account_id: "acc-bob", display_name: "Bob Stone", email: "bob@example.com", avatar_url: null },
      });
      await s.invoke("teams_selected_set", { ids: [teams[0].id] });
      await s.invoke("plugin:window|create", {
        label: "team-stats",
        url: "index.html?view=team-stats",
        title: STATS_TITLE,
        width: 1040,
        height: 940,
        center: true,
        resizable: true,
        decorations: true,
        alwaysOnTop: false,
        skipTaskbar: false,
        visible: true,
      });
      await waitFor("the team statistics window", () => windowId(STATS_TITLE));
      const main = (await request(s, "GET", "/window")).value;
      let handle = null;
      await waitFor("the statistics page", async () => {
        for (const h of (await request(s, "GET", "/window/handles")).value) {
          if (h === main) continue;
          handle = h;
          await request(s, "POST", "/window", { handle: h });
          return (await s.execute("return location.search;")).includes("team-stats");
        }
        return false;
      });
      const run = (js) => s.execute(js);
      const idle = () => waitFor("the query to finish", async () => await run("return document.querySelector('.loading-overlay') === null && document.querySelector('.head .btn')?.textContent.trim() === 'Refresh';"));
      await waitFor("the teams", async () => (await run("return document.querySelectorAll('.chip[data-team]').length;")) === 3);
      await idle();
      await run("document.querySelector('button[aria-label=\"Previous period\"]').click();");
      await waitFor("last week's figures", async () =>
        (await run("return document.querySelector('[data-testid=total-time]')?.textContent;")) !== "0m");
      await idle();
      await run("document.querySelector('[data-list=person] button.row').click();");
      await idle();
      await settle();
      await settle();
      shoot(STATS_TITLE, `team-stats-${theme}`);

      await run("[...document.querySelectorAll('.seg button')].find((b) => b.textContent === 'Epic').click();");
      await settle();
      await run("document.querySelector('[data-list=epic] button.row').click();");
      await idle();
      await settle();
      shoot(STATS_TITLE, `team-stats-epic-${theme}`);

      await run("document.querySelector('.chip[data-team=\"Product Engineering\"] button[aria-label=\"Edit team\"]').click();");
      await waitFor("the team dialog", async () => await run("return document.querySelectorAll('.picker li.member').length === 3;"));
      await settle();
      shoot(STATS_TITLE, `team-dialog-${theme}`);
      void handle;
    } finally {
      await s.close();
    }
  } finally {
    await driver.stop();
    jira.stop();
  }
}

// The raw W3C call for what the Session class doesn't wrap.
async function request(s, method, route, body) {
  const res = await fetch(`${s.base}${route}`, {
    method,
    headers: body === undefined ? {} : { "content-type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  return res.json();
}

fs.mkdirSync(OUT, { recursive: true });
const only = process.env.SHOTS_ONLY;
if (only !== "team-stats") {
  const feed = await startFeed();
  try {
    for (const theme of ["light", "dark"]) await run(theme, feed);
  } finally {
    await feed.close();
  }
}
for (const theme of ["light", "dark"]) await teamStats(theme);
