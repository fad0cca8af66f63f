// Photographs the calendar window (timeline and timesheet) with a day of
// meetings and worklogs, and the Calendar section of the settings with a
// connected Google account, in the light and the dark theme. The data comes
// through the fakes and the app's own commands:
//   node calendar_shots.mjs BINARY OUT_DIR WORK_DIR
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { googleEvent, minutesAgo } from "../e2e_gui/fake_calendar.mjs";
import { startFakeCalendar } from "../e2e_gui/fake_calendar.mjs";
import { FAKE_EMAIL, FAKE_TOKEN, startFakeJira } from "../e2e_gui/fake_jira.mjs";
import { testEnv } from "../e2e_gui/tasks.mjs";
import { Driver, sleep, waitFor } from "../e2e_gui/webdriver.mjs";

const [BIN, OUT, WORK] = process.argv.slice(2);
const APP_URL = "app://localhost/index.html";
const CAL_TITLE = "Calendar — Zentik Time Tracker";
const MAIN_TITLE = "Zentik Time Tracker";
const SETTINGS_TITLE = "Settings — Zentik Time Tracker";

function windowId(title) {
  try {
    return execFileSync("xdotool", ["search", "--onlyvisible", "--name", `^${title}$`], { encoding: "utf8" }).split("\n").filter(Boolean)[0] ?? null;
  } catch {
    return null;
  }
}
function shoot(title, name, raise = false) {
  const id = windowId(title);
  if (!id) throw new Error(`no window titled ${title}`);
  // Without a compositor, the part of a window that another one covers is not drawn.
  if (raise) {
    execFileSync("xdotool", ["windowactivate", "--sync", id]);
    execFileSync("xdotool", ["mousemove", "1915", "1195"]);
    execFileSync("sleep", ["0.4"]);
  }
  const file = path.join(OUT, `${name}.png`);
  execFileSync("import", ["-window", id, file]);
  console.log(file);
}

// Today at a wall-clock time, as minutes before now (the fake takes that form).
const at = (hh, mm) => {
  const d = new Date();
  d.setHours(hh, mm, 0, 0);
  return (Date.now() - d.getTime()) / 60000;
};
const day = (hh, mm, len) => [minutesAgo(at(hh, mm)), minutesAgo(at(hh, mm) - len)];

const TASKS = [
  "PAY-12|Payments gateway migration|In Progress|Story|High|28800||",
  "PAY-15|Refund webhooks retry policy|In Review|Task|Medium|||",
  "WEB-7|Onboarding checklist redesign|To Do|Story|Medium|||",
  "OPS-3|Database backup rotation|In Progress|Task|Low|||",
];

// Yesterday at a wall-clock time as Jira writes it: 2024-03-05T10:05:00.000+0100.
function jiraAt(hh, mm) {
  const d = new Date(Date.now() - 86400000);
  d.setHours(hh, mm, 0, 0);
  const off = -d.getTimezoneOffset();
  const p = (n) => String(n).padStart(2, "0");
  const a = Math.abs(off);
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())}T${p(hh)}:${p(mm)}:00.000${off >= 0 ? "+" : "-"}${p(Math.floor(a / 60))}${p(a % 60)}`;
}

// Yesterday's Jira activity of the user for the Recent work panel: a search answer
// with changelogs and comments, and the site's statuses.
function writeActivity(dir) {
  const ME = "5b10ac8d82e05b22cc7d4ef5";
  const doc = (text) => ({ type: "doc", version: 1, content: [{ type: "paragraph", content: [{ type: "text", text }] }] });
  const comment = (id, hh, mm, text) => ({ id, author: { accountId: ME }, created: jiraAt(hh, mm), body: doc(text) });
  const move = (id, hh, mm, from, to) => ({
    id,
    author: { accountId: ME },
    created: jiraAt(hh, mm),
    items: [{ field: "status", fieldtype: "jira", from: from[0], fromString: from[1], to: to[0], toString: to[1] }],
  });
  const edit = (id, hh, mm, field, value) => ({ id, author: { accountId: ME }, created: jiraAt(hh, mm), items: [{ field, fieldtype: "jira", toString: value }] });
  const TODO = ["1", "To Do"];
  const PROGRESS = ["3", "In Progress"];
  const DONE = ["5", "Done"];
  const issue = (key, summary, status, comments, histories) => ({
    id: key,
    key,
    fields: {
      summary,
      status: { name: status[1], id: status[0] },
      issuetype: { name: "Task" },
      created: "2024-01-02T09:00:00.000+0000",
      creator: { accountId: "acc-colleague" },
      comment: { startAt: 0, maxResults: comments.length, total: comments.length, comments },
    },
    changelog: { startAt: 0, maxResults: histories.length, total: histories.length, histories },
  });
  const answer = {
    issues: [
      issue("PAY-18", "Settlement report export", DONE, [], [move("1", 7, 25, TODO, PROGRESS), move("2", 8, 20, PROGRESS, DONE)]),
      issue("WEB-7", "Onboarding checklist redesign", PROGRESS, [comment("10", 8, 40, "Spacing fixed"), comment("11", 8, 55, "Ready for review")], []),
      issue("OPS-3", "Database backup rotation", PROGRESS, [comment("12", 15, 40, "Dry run passed on staging")], []),
      issue("WEB-9", "Checklist empty state", TODO, [], [edit("3", 16, 45, "labels", "onboarding")]),
      issue("PAY-12", "Payments gateway migration", PROGRESS, [comment("13", 10, 20, "Cut-over plan agreed")], []),
    ],
  };
  const statuses = [
    { id: "1", name: "To Do", statusCategory: { id: 2, key: "new", name: "To Do" } },
    { id: "3", name: "In Progress", statusCategory: { id: 4, key: "indeterminate", name: "In Progress" } },
    { id: "5", name: "Done", statusCategory: { id: 3, key: "done", name: "Done" } },
  ];
  fs.mkdirSync(dir, { recursive: true });
  fs.writeFileSync(path.join(dir, "activity.json"), JSON.stringify(answer));
  fs.writeFileSync(path.join(dir, "statuses.json"), JSON.stringify(statuses));
  return ["--activity", path.join(dir, "activity.json"), "--statuses", path.join(dir, "statuses.json")];
}

async function run(theme) {
  const jira = await startFakeJira(BIN, TASKS.flatMap((x) => ["--task", x]));
  const activityJira = await startFakeJira(BIN, writeActivity(path.join(WORK, `activity-${theme}`)));
  const ev = (id, title, hh, mm, len, extra) => googleEvent(id, title, ...day(hh, mm, len), extra);
  const calendar = await startFakeCalendar([
    ev("e1", "Daily standup", 9, 30, 15, { recurringEventId: "standup" }),
    ev("e2", "PAY-12 gateway cut-over review", 11, 0, 45),
    ev("e3", "Refund webhooks design sync with the payments, risk and customer support teams before the launch", 14, 0, 60),
    ev("e4", "1:1 with Jonas", 16, 30, 30),
  ]);
  // A fresh data directory whose browser only notes the sign-in address.
  const { env } = testEnv(`calendar-${theme}`);
  const driver = await Driver.start(env);
  try {
    const s = await driver.newSession(BIN, [
      "--automation",
      "--vendor-url",
      calendar.vendor,
      "--google-url",
      calendar.google,
      "--google-revoke-url",
      calendar.revoke,
    ]);
    try {
      await s.navigate(APP_URL);
      await waitFor("the bridge", async () => (await s.invoke("plugin:app|version")).ok);
      await s.invoke("settings_set", { key: "theme", value: theme });
      const saved = await s.invoke("settings_save_jira_config", { baseUrl: jira.base, email: FAKE_EMAIL, apiToken: FAKE_TOKEN });
      if (!saved.ok) throw new Error(saved.error.message);
      await s.navigate(APP_URL);
      await waitFor("the tasks", async () => (await s.execute("return document.querySelectorAll('.task-item').length;")) === 4);
      // The worklogs of the day, made the way the timer and the dialogs make them.
      const local = (hh, mm) => {
        const d = new Date();
        d.setHours(hh, mm, 0, 0);
        const off = -d.getTimezoneOffset();
        const p = (n) => String(n).padStart(2, "0");
        return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())}T${p(hh)}:${p(mm)}:00${off >= 0 ? "+" : "-"}${p(Math.floor(Math.abs(off) / 60))}:${p(Math.abs(off) % 60)}`;
      };
      const mk = (key, hh, mm, mins, description) =>
        s.invoke("create_worklog", { issueKey: key, startedAt: local(hh, mm), durationSeconds: mins * 60, description });
      for (const [k, h, m, len, d] of [
        ["PAY-12", 9, 50, 70, "Retry budget for the gateway client"],
        ["OPS-3", 12, 0, 45, "Rotation job dry run"],
        ["PAY-15", 13, 0, 55, "Webhook signature checks"],
        ["WEB-7", 15, 10, 80, "Checklist layout"],
        ["PAY-12", 17, 10, 40, ""],
      ])
        await mk(k, h, m, len, d);
      // Yesterday too, so the timesheet has more than one column.
      const y = (hh, mm) => {
        const d = new Date(Date.now() - 86400000);
        d.setHours(hh, mm, 0, 0);
        return d.toISOString();
      };
      await s.invoke("create_worklog", { issueKey: "PAY-12", startedAt: y(10, 0), durationSeconds: 7200, description: "Gateway contract tests" });
      await s.invoke("create_worklog", { issueKey: "WEB-7", startedAt: y(14, 0), durationSeconds: 3600, description: "" });

      // Connect the calendar through its card.
      await s.invoke("plugin:window|create", {
        label: "settings",
        url: "index.html?view=settings&tab=calendar",
        title: SETTINGS_TITLE,
        width: 980,
        height: 640,
        center: true,
        resizable: true,
        decorations: true,
        visible: true,
      });
      await waitFor("the settings window", () => windowId(SETTINGS_TITLE));
      const handles = async () => (await fetch(`${s.base}/window/handles`).then((r) => r.json())).value;
      const main = (await fetch(`${s.base}/window`).then((r) => r.json())).value;
      const switchTo = (h) => fetch(`${s.base}/window`, { method: "POST", headers: { "content-type": "application/json" }, body: JSON.stringify({ handle: h }) });
      const other = async (view) =>
        waitFor(view, async () => {
          for (const h of await handles()) {
            if (h === main) continue;
            await switchTo(h);
            if ((await s.execute("return location.search;")).includes(`view=${view}`)) return h;
          }
          return false;
        });
      await other("settings");
      await waitFor("the hero", async () => s.execute("return !!document.querySelector('.hero button');"));
      await s.execute("[...document.querySelectorAll('.hero button')].find((b) => b.textContent.includes('Google')).click();");
      await waitFor("the synced account", async () =>
        s.execute("return (document.querySelector('.provider-row .meta')?.textContent ?? '').includes('1 of 1 calendars');"),
      );
      await s.execute("document.querySelector('button[aria-controls=\"calendar-skip-filters\"]')?.click();");
      await sleep(900);
      shoot(SETTINGS_TITLE, `settings-calendar-connected-${theme}`);

      // The Work Logs tab of the 440 × 640 main window: five worklogs, then the four meetings.
      await switchTo(main);
      await s.execute("[...document.querySelectorAll('.tab')].find((b) => b.textContent.includes('Work Logs')).click();");
      await waitFor("the day's worklogs and meetings", async () =>
        s.execute("return document.querySelectorAll('.wl-row').length === 5 && document.querySelectorAll('.from-calendar .meeting-row').length === 4;"),
      );
      await sleep(900);
      shoot(MAIN_TITLE, `worklogs-calendar-${theme}`, true);
      await s.execute("document.querySelector('.worklogs-view > .page').scrollTop = 10000;");
      await sleep(400);
      shoot(MAIN_TITLE, `worklogs-calendar-meetings-${theme}`, true);
      await s.execute("[...document.querySelectorAll('.tab')].find((b) => b.textContent.includes('Tasks')).click();");
      await s.execute("document.querySelector(\"button[title='Calendar']\").click();");
      await waitFor("the calendar window", () => windowId(CAL_TITLE));
      await other("calendar");
      await waitFor("the meetings", async () => (await s.execute("return document.querySelectorAll('.wl-block-calendar').length;")) === 4);
      // The week on a 1920 × 1080 screen.
      execFileSync("xdotool", ["windowsize", "--sync", windowId(CAL_TITLE), "1920", "1080"]);
      execFileSync("xdotool", ["windowmove", "--sync", windowId(CAL_TITLE), "0", "0"]);
      await sleep(900);
      shoot(CAL_TITLE, `calendar-timeline-${theme}`);
      // A meeting's popover with its whole title.
      await s.execute("[...document.querySelectorAll('.wl-block-calendar')].find((b) => b.textContent.includes('Refund')).click();");
      await waitFor("the popover", async () => s.execute("return !!document.querySelector('.popover');"));
      await sleep(400);
      shoot(CAL_TITLE, `calendar-popover-${theme}`);
      await s.execute("document.querySelector('.popover .close').click();");
      await s.execute("[...document.querySelectorAll('.seg button')].find((b) => b.textContent.trim() === 'Timesheet').click();");
      await sleep(900);
      shoot(CAL_TITLE, `calendar-timesheet-${theme}`);

      // The Recent work panel beside the timeline, its suggestions previewed.
      await s.execute("[...document.querySelectorAll('.seg button')].find((b) => b.textContent.trim() === 'Calendar').click();");
      const switched = await s.invoke("settings_save_jira_config", { baseUrl: activityJira.base, email: FAKE_EMAIL, apiToken: FAKE_TOKEN });
      if (!switched.ok) throw new Error(switched.error.message);
      await s.execute("document.querySelector(\"button[title='Suggest worklogs from Jira activity']\").click();");
      await waitFor("the panel", async () => s.execute("return !!document.querySelector('.recent-work button[aria-label=\"Previous day\"]');"));
      await s.execute("document.querySelector('.recent-work button[aria-label=\"Previous day\"]').click();");
      await waitFor("the suggestions", async () => (await s.execute("return document.querySelectorAll('.recent-work .card').length;")) >= 5);
      await s.execute("document.querySelector('.recent-work .switch input').click();");
      // One added already, so the list shows its done row too.
      await s.execute("[...document.querySelectorAll('.recent-work .card')].find((c) => c.textContent.includes('WEB-9')).querySelector('.add').click();");
      await waitFor("the done row", async () => s.execute("return !!document.querySelector('.recent-work .done-row');"));
      await sleep(600);
      shoot(CAL_TITLE, `calendar-suggestions-${theme}`);
      // A longer OPS-3 runs into the worklog just added: its card offers the overlap choice.
      await s.execute(`const card = [...document.querySelectorAll('.recent-work .card')].find((c) => c.textContent.includes('OPS-3'));
        for (let i = 0; i < 3; i++) card.querySelector('button[title="+15m"]').click();`);
      await sleep(200);
      await s.execute("[...document.querySelectorAll('.recent-work .card')].find((c) => c.textContent.includes('OPS-3')).querySelector('.add').click();");
      await waitFor("the overlap choice", async () => s.execute("return !!document.querySelector('.recent-work .resolver');"));
      await s.execute("[...document.querySelectorAll('.recent-work .card')].find((c) => c.textContent.includes('OPS-3')).scrollIntoView({ block: 'start' });");
      await sleep(2600);
      shoot(CAL_TITLE, `calendar-suggestions-list-${theme}`);
      // The week view of the panel, one group per day with activity.
      await s.execute("[...document.querySelectorAll('.recent-work .seg button')].find((b) => b.textContent.trim() === 'Week').click();");
      await waitFor("the week", async () => s.execute("return !!document.querySelector('.recent-work .date-head, .recent-work .empty');"));
      await sleep(900);
      shoot(CAL_TITLE, `calendar-suggestions-week-${theme}`);
      // The same at 1200 × 620: the README's picture of the calendar window.
      execFileSync("xdotool", ["windowsize", "--sync", windowId(CAL_TITLE), "1200", "620"]);
      await sleep(900);
      shoot(CAL_TITLE, `calendar-window-${theme}`);
      // The issue filter's list with its second option reached by the arrows,
      // then "Me ▾" opened by the keyboard, the focus on its first item.
      const key = (css, k) =>
        s.execute(`document.querySelector(arguments[0]).dispatchEvent(new KeyboardEvent("keydown", { key: arguments[1], bubbles: true, cancelable: true }));`, [css, k]);
      await s.execute("document.querySelector('.filters .tasks input').focus();");
      await key(".filters .tasks input", "ArrowDown");
      await key(".filters .tasks input", "ArrowDown");
      await waitFor("the issue list", async () => s.execute("return !!document.querySelector('.filters [role=option].active');"));
      await sleep(400);
      shoot(CAL_TITLE, `calendar-filter-keys-${theme}`);
      await key(".filters .tasks input", "Escape");
      await s.execute("document.querySelector('.filters .mode-btn').focus();");
      await key(".filters .mode-btn", "ArrowDown");
      await waitFor("the menu", async () => s.execute("return document.activeElement?.getAttribute('role') === 'menuitem';"));
      await sleep(400);
      shoot(CAL_TITLE, `calendar-user-menu-${theme}`);
      await key("[role=menuitem]", "Escape");
      // Back to the day view for the next run, which reads the saved view.
      await s.execute("[...document.querySelectorAll('.recent-work .seg button')].find((b) => b.textContent.trim() === 'Day').click();");
      // The window at 640 px: the toolbar takes two lines, every action whole.
      await s.execute("document.querySelector(\"button[title='Suggest worklogs from Jira activity']\").click();");
      execFileSync("xdotool", ["windowsize", "--sync", windowId(CAL_TITLE), "640", "620"]);
      await sleep(900);
      shoot(CAL_TITLE, `calendar-narrow-${theme}`);
      await s.execute("document.querySelector(\"button[title='Suggest worklogs from Jira activity']\").click();");
    } finally {
      await s.close();
    }
  } finally {
    await driver.stop();
    await jira.stop();
    await activityJira.stop();
    await calendar.stop();
  }
}

fs.mkdirSync(OUT, { recursive: true });
for (const theme of ["light", "dark"]) await run(theme);
