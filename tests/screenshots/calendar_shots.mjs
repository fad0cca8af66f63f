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
const SETTINGS_TITLE = "Settings — Zentik Time Tracker";

function windowId(title) {
  try {
    return execFileSync("xdotool", ["search", "--onlyvisible", "--name", `^${title}$`], { encoding: "utf8" }).split("\n").filter(Boolean)[0] ?? null;
  } catch {
    return null;
  }
}
function shoot(title, name) {
  const id = windowId(title);
  if (!id) throw new Error(`no window titled ${title}`);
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

async function run(theme) {
  const jira = await startFakeJira(BIN, TASKS.flatMap((x) => ["--task", x]));
  const ev = (id, title, hh, mm, len, extra) => googleEvent(id, title, ...day(hh, mm, len), extra);
  const calendar = await startFakeCalendar([
    ev("e1", "Daily standup", 9, 30, 15, { recurringEventId: "standup" }),
    ev("e2", "PAY-12 gateway cut-over review", 11, 0, 45),
    ev("e3", "Refund webhooks design sync", 14, 0, 60),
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
      if (!saved.ok) throw new Error(saved.error);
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

      await switchTo(main);
      await s.execute("document.querySelector(\"button[title='Calendar']\").click();");
      await waitFor("the calendar window", () => windowId(CAL_TITLE));
      await other("calendar");
      await waitFor("the meetings", async () => (await s.execute("return document.querySelectorAll('.wl-block-calendar').length;")) === 4);
      await sleep(900);
      shoot(CAL_TITLE, `calendar-timeline-${theme}`);
      await s.execute("[...document.querySelectorAll('.seg button')].find((b) => b.textContent.trim() === 'Timesheet').click();");
      await sleep(900);
      shoot(CAL_TITLE, `calendar-timesheet-${theme}`);
    } finally {
      await s.close();
    }
  } finally {
    await driver.stop();
    await jira.stop();
    await calendar.stop();
  }
}

fs.mkdirSync(OUT, { recursive: true });
for (const theme of ["light", "dark"]) await run(theme);
