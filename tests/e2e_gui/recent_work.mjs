// End-to-end test of the calendar window's Recent work panel: a user whose
// Jira shows a comment they wrote today opens the calendar window, presses
// "Suggest", sees the comment turned into a suggested worklog, adds it (a
// pending worklog appears on the timeline and in the database), undoes it
// and adds it again.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";

import { FAKE_EMAIL, FAKE_TOKEN, startFakeJira } from "./fake_jira.mjs";
import { sqlite } from "./processes.mjs";
import { click, wd, withApp } from "./interface.mjs";
import { windowWith } from "./calendar.mjs";
import { clickText, page, testEnv, text } from "./tasks.mjs";
import { waitFor } from "./webdriver.mjs";

const SUGGEST = "button[title='Suggest worklogs from Jira activity']";

export const tests = [];
const test = (name, fn) => tests.push({ name, fn });

const ME = "5b10ac8d82e05b22cc7d4ef5";
const p2 = (n) => String(n).padStart(2, "0");

// A local time as Jira writes it: 2024-03-05T10:05:00.000+0100.
function jiraStamp(d) {
  const off = -d.getTimezoneOffset();
  const sign = off >= 0 ? "+" : "-";
  const a = Math.abs(off);
  return (
    `${d.getFullYear()}-${p2(d.getMonth() + 1)}-${p2(d.getDate())}T${p2(d.getHours())}:${p2(d.getMinutes())}:00.000` +
    `${sign}${p2(Math.floor(a / 60))}${p2(a % 60)}`
  );
}

// One issue with one comment of the user, half an hour before the last
// five-minute mark, so the suggestion is the 30 minutes around it.
function activity() {
  const mark = Math.floor(Date.now() / 300000) * 300000;
  const midnight = new Date();
  midnight.setHours(0, 0, 0, 0);
  // The suggestion's half hour around the comment lies wholly in the past and
  // on one day: in the first three quarters of an hour of a day, that day is
  // yesterday.
  const at = mark - 45 * 60000 >= midnight.getTime() ? new Date(mark - 30 * 60000) : new Date(midnight.getTime() - 20 * 60000);
  const body = { type: "doc", version: 1, content: [{ type: "paragraph", content: [{ type: "text", text: "Release notes drafted" }] }] };
  return {
    at,
    page: {
      issues: [
        {
          id: "10001",
          key: "ZEN-1",
          fields: {
            summary: "Draft the release notes",
            status: { name: "In Progress", id: "3" },
            issuetype: { name: "Story" },
            created: "2024-01-02T09:00:00.000+0000",
            creator: { accountId: "acc-colleague" },
            comment: { startAt: 0, maxResults: 1, total: 1, comments: [{ id: "100", author: { accountId: ME }, created: jiraStamp(at), body }] },
          },
          changelog: { startAt: 0, maxResults: 0, total: 0, histories: [] },
        },
      ],
    },
  };
}

const ok = async (p) => {
  const r = await p;
  if (!r.ok) throw new Error(r.error);
  return r.value;
};

test("calendar: suggest worklogs from recent Jira activity, add one, undo and add again", async () => {
  const t = testEnv("recent-work");
  const { at, page: answer } = activity();
  const file = path.join(path.dirname(t.opened), "activity.json");
  fs.writeFileSync(file, JSON.stringify(answer));
  const jira = await startFakeJira(process.argv[2], ["--activity", file]);
  let requests = [];
  try {
    await withApp(t, [], async (s) => {
      const main = await wd(s, "GET", "/window");
      await ok(s.invoke("settings_save_jira_config", { baseUrl: jira.base, email: FAKE_EMAIL, apiToken: FAKE_TOKEN }));
      await ok(s.invoke("plugin:event|emit", { event: "settings-changed", payload: { refreshTasks: true } }));
      await waitFor("the Calendar button", async () => page(s, "!!document.querySelector(\"button[title='Calendar']\")"));
      await click(s, "button[title='Calendar']");
      await windowWith(s, main, "calendar");

      // The panel opens on today with the comment as a suggestion.
      await waitFor("the Suggest button", async () => page(s, "!!document.querySelector(arguments[0])", SUGGEST));
      await click(s, SUGGEST);
      await waitFor("the panel", async () => (await text(s, ".recent-work h2")) === "Recent work");
      if (at.toDateString() !== new Date().toDateString()) {
        await click(s, ".recent-work button[aria-label='Previous day']");
        // On a Monday the day before lies in the calendar's previous week.
        if (new Date().getDay() === 1) await click(s, "header.header button[title='Previous week']");
      }
      const card = ".recent-work .card[data-uid^='ZEN-1-']";
      await waitFor("the suggestion", async () => (await text(s, `${card} .key`)) === "ZEN-1");
      assert.equal(await text(s, `${card} .summary`), "Draft the release notes");
      const hm = (d) => `${p2(d.getHours())}:${p2(d.getMinutes())}`;
      const from = new Date(at.getTime() - 15 * 60000);
      const to = new Date(at.getTime() + 15 * 60000);
      assert.equal(await text(s, `${card} .span`), `${hm(from)} → ~${hm(to)}`);
      assert.equal(await text(s, `${card} .touches`), "1 touch");
      assert.equal(await text(s, ".recent-work .summary-row .summary"), "1 suggestion · ~30m");

      // Hovering the card draws its ghost on the timeline.
      await page(s, `document.querySelector(arguments[0]).dispatchEvent(new PointerEvent("pointerenter")) || true`, card);
      await waitFor("the ghost", async () => (await page(s, "document.querySelectorAll('.wl-block-suggestion').length")) === 1);

      // Add it.
      await clickText(s, `${card} button`, "Add");
      await waitFor("the toast", async () => (await text(s, ".recent-work .toast")) === "ZEN-1 · 30m added");
      const row = () => sqlite(t.db, "SELECT issue_key || '|' || sync_status || '|' || duration_seconds || '|' || description FROM worklogs");
      assert.equal(row(), "ZEN-1|pending|1800|");
      assert.equal(
        Number(sqlite(t.db, `SELECT round((julianday(started_at) - julianday('${from.toISOString()}')) * 86400) FROM worklogs`)),
        0,
        "the worklog starts where the suggestion did",
      );
      await waitFor("its block on the timeline", async () =>
        (await page(s, "document.querySelectorAll('.wl-block:not(.wl-block-ghost)').length")) === 1,
      );
      await waitFor("the done row", async () => (await text(s, ".recent-work .done-row .key")) === "ZEN-1");
      assert.equal(await page(s, "document.querySelectorAll(arguments[0]).length", card), 0);

      // Undo removes the worklog and offers the suggestion again; a second add brings it back.
      await clickText(s, ".recent-work .done-row button", "Undo");
      await waitFor("the undo toast", async () => (await text(s, ".recent-work .toast")) === "ZEN-1 removed from calendar");
      assert.equal(sqlite(t.db, "SELECT count(*) FROM worklogs"), "0");
      await waitFor("the suggestion again", async () => (await text(s, `${card} .key`)) === "ZEN-1");
      await clickText(s, ".recent-work button", "Add all");
      await waitFor("the add-all toast", async () => (await text(s, ".recent-work .toast")) === "1 entry added to calendar");
      assert.equal(row(), "ZEN-1|pending|1800|");
    });
  } finally {
    requests = await jira.stop();
  }
  const searches = requests.filter((r) => r.path === "/rest/api/3/search/jql").map((r) => r.body);
  assert.ok(
    searches.some((b) => b.includes('"expand":"changelog"') && b.includes("updatedBy(")),
    `the panel asked Jira for the user's recent activity: ${JSON.stringify(searches)}`,
  );
});
