// End-to-end test of the team statistics window in the real application
// against the fake Jira on 127.0.0.1: a team is created in the window, filled
// with two colleagues found through Jira's user search, their worklogs are
// summed by person, and the CSV export goes through the native save dialog.
// Runs on its own (node teams.mjs /abs/path/to/zentik-time-tracker) or from
// e2e.mjs, which imports `tests`.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { pathToFileURL } from "node:url";

import { click, wd } from "./interface.mjs";
import { appPids, sqlite, visibleWindows, waitGone, windowsOfPid, xdotool } from "./processes.mjs";
import { Driver, waitFor } from "./webdriver.mjs";

const BIN = fs.realpathSync(process.argv[2]);
const FAKE_JIRA = path.join(path.dirname(BIN), "fake-jira-server");
const ROOT = fs.mkdtempSync(path.join(os.tmpdir(), "zentik-teams-e2e-"));
const RUN_ID = `${process.pid}-${Date.now()}`;
const APP_URL = "app://localhost/index.html";
const MAIN_TITLE = "Zentik Time Tracker";
const STATS_TITLE = "Team Statistics — Zentik Time Tracker";
const MARKER = "ZENTIK_E2E_RUN";
process.on("exit", () => fs.rmSync(ROOT, { recursive: true, force: true }));

function testEnv(name) {
  const dir = path.join(ROOT, name);
  const data = path.join(dir, "data");
  return {
    dir,
    env: {
      ...process.env,
      XDG_DATA_HOME: data,
      XDG_CACHE_HOME: path.join(dir, "cache"),
      XDG_CONFIG_HOME: path.join(dir, "config"),
      NO_AT_BRIDGE: "1",
      [MARKER]: `${RUN_ID}-${name}`,
    },
    db: path.join(data, "app.zentik.time-tracker", "jira-tracker.db"),
    tag: `${RUN_ID}-${name}`,
  };
}

const type = async (s, css, text) => wd(s, "POST", `/element/${await s.find(css)}/value`, { text });
const clear = async (s, css) => wd(s, "POST", `/element/${await s.find(css)}/clear`, {});
const page = (s, expr) => s.execute(`return ${expr};`);
const exists = (s, css) => page(s, `document.querySelector(${JSON.stringify(css)}) !== null`);
const textOf = (s, css) => page(s, `document.querySelector(${JSON.stringify(css)})?.textContent.trim() ?? null`);
const ENTER = "\uE007";

// Jira's form of a start time: the Monday of this week (local date) at a UTC hour.
function mondayAt(hour) {
  const d = new Date();
  d.setHours(12, 0, 0, 0);
  const w = d.getDay();
  d.setDate(d.getDate() + (w === 0 ? -6 : 1 - w));
  const pad = (n) => String(n).padStart(2, "0");
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}T${pad(hour)}:00:00.000+0000`;
}

// The stand-alone fake Jira with three colleagues and their worklogs.
async function startJira(dir, email, token) {
  fs.mkdirSync(dir, { recursive: true });
  const portFile = path.join(dir, "jira.port");
  const auth = `Basic ${Buffer.from(`${email}:${token}`).toString("base64")}`;
  const args = [
    "--port-file", portFile, "--log", path.join(dir, "jira.log"), "--expect-auth", auth,
    "--user", "acc-alice|Alice Ng|alice@example.com",
    "--user", "acc-bob|Bob Stone|bob@example.com",
    "--user", "acc-carol|Carol Diaz|carol@example.com",
    "--issue", "APP-1|Login page|In Progress",
    "--issue", "APP-2|Billing export|Done",
    "--worklog", `APP-1,acc-alice,${mondayAt(8)},7200,Login form`,
    "--worklog", `APP-2,acc-alice,${mondayAt(11)},3600,Export, with commas`,
    "--worklog", `APP-1,acc-bob,${mondayAt(9)},5400,Session handling`,
    "--worklog", `APP-2,acc-carol,${mondayAt(10)},14400,Not on the team`,
  ];
  const child = spawn(FAKE_JIRA, args, { stdio: "ignore" });
  const port = await waitFor("the fake Jira", () => fs.existsSync(portFile) && fs.readFileSync(portFile, "utf8").trim());
  return { base: `http://127.0.0.1:${port}`, stop: () => child.kill("SIGTERM") };
}

// The team statistics window's handle, once its page runs.
async function statsWindow(s, main) {
  return waitFor("the team statistics window", async () => {
    for (const h of await wd(s, "GET", "/window/handles")) {
      if (h === main) continue;
      await wd(s, "POST", "/window", { handle: h });
      if ((await page(s, "location.search")).includes("view=team-stats")) return h;
    }
    await wd(s, "POST", "/window", { handle: main });
    return false;
  });
}

// The application's visible windows that are neither the main nor the statistics window.
function dialogWindows(t) {
  const [app] = appPids(BIN, MARKER, t.tag);
  if (!app) return [];
  const known = new Set([...visibleWindows(MAIN_TITLE), ...visibleWindows(STATS_TITLE)]);
  return windowsOfPid(app).filter((w) => !known.has(w));
}

export const tests = [];
const test = (name, fn) => tests.push({ name, fn });

test("a team made in the statistics window shows its members' Jira time and exports it as CSV", async () => {
  const t = testEnv("teams");
  const jira = await startJira(t.dir, "lead@example.com", "team-token");
  const driver = await Driver.start(t.env);
  try {
    const s = await driver.newSession(BIN, ["--automation"]);
    try {
      await s.navigate(APP_URL);
      await waitFor("the bridge", async () => (await s.invoke("plugin:app|version")).ok);
      const saved = await s.invoke("settings_save_jira_config", {
        baseUrl: jira.base,
        email: "lead@example.com",
        apiToken: "team-token",
      });
      assert.equal(saved.ok, true, JSON.stringify(saved));
      const main = await wd(s, "GET", "/window");

      // From the main window's button to the statistics window, which starts empty.
      await click(s, "button[title='Team Statistics']");
      await statsWindow(s, main);
      await waitFor("the empty state", async () => ((await textOf(s, ".empty")) ?? "").startsWith("No teams yet."));

      // A new team: named first, then filled from the user search.
      await click(s, "button.chip.new");
      await waitFor("the team dialog", () => exists(s, ".dialog input.name"));
      await type(s, ".dialog input.name", `Platform${ENTER}`);
      await waitFor("the member picker", () => exists(s, ".picker input"));
      await waitFor("the suggestions", async () => (await textOf(s, ".picker .heading")) === "Suggestions");
      for (const [typed, name] of [
        ["ali", "Alice Ng"],
        ["bo", "Bob Stone"],
      ]) {
        await clear(s, ".picker input");
        await type(s, ".picker input", typed);
        // Until Jira answers the search for the text typed, the list still
        // shows the suggestions under the "Results" heading; the answer then
        // shortens it, and the dialog, centred in the window, moves the row
        // being clicked. Only that answer holds the one person alone.
        await waitFor(`Jira's answer for "${typed}"`, async () =>
          (await textOf(s, ".picker .heading")) === "Results" &&
          JSON.stringify(await page(s, `[...document.querySelectorAll(".picker .results li[data-user]")].map((e) => e.dataset.user)`)) ===
            JSON.stringify([name]),
        );
        await click(s, `li[data-user='${name}'] button.add`);
        await waitFor(`${name} a member`, async () => {
          if (await exists(s, `li.member[data-member='${name}']`)) return true;
          const error = await textOf(s, ".picker .error");
          if (error) throw new Error(`the picker says: ${error}`);
          return false;
        });
      }
      assert.equal(await textOf(s, ".picker .heading:last-of-type"), "Members · 2");
      await click(s, "button.done");
      await waitFor("the dialog closed", async () => !(await exists(s, ".dialog")));

      // The members' worklogs from Jira, summed by person; Carol is not on the team.
      const totals = () =>
        page(
          s,
          `[...document.querySelectorAll("[data-list=person] button.row")].map((r) => [r.dataset.person, r.querySelector("[data-total]").textContent.trim()])`,
        );
      const want = JSON.stringify([
        ["Alice Ng", "3h 0m"],
        ["Bob Stone", "1h 30m"],
      ]);
      await waitFor("the people's totals", async () => {
        const got = JSON.stringify(await totals());
        if (got === want) return true;
        const banner = await textOf(s, ".banner");
        if (banner) throw new Error(`the query failed: ${banner}`);
        return false;
      });
      assert.equal(await textOf(s, "[data-testid=total-time]"), "4h 30m");
      const teamId = sqlite(t.db, "SELECT id FROM teams WHERE name = 'Platform'");
      assert.equal(sqlite(t.db, "SELECT group_concat(account_id, ' ') FROM (SELECT account_id FROM team_members ORDER BY account_id)"), "acc-alice acc-bob");
      assert.equal(sqlite(t.db, "SELECT value FROM settings WHERE key = 'team_stats_selected_team_ids'"), JSON.stringify([teamId]));

      // Export through the native save dialog.
      const target = path.join(t.dir, "team.csv");
      await click(s, "button.btn.primary");
      const [dialog] = await waitFor("the save dialog", () => {
        const w = dialogWindows(t);
        return w.length === 1 && w;
      });
      xdotool(["windowactivate", "--sync", dialog]);
      xdotool(["key", "ctrl+a"]);
      xdotool(["type", "--delay", "5", target]);
      xdotool(["key", "Return"]);
      await waitFor("the toast", async () => (await textOf(s, ".toast")) === "CSV saved");
      const lines = fs.readFileSync(target, "utf8").split("\n");
      assert.equal(lines[0], "Author,Issue Key,Title,Start Time,Time Spent,Description,Link");
      assert.equal(lines.length, 4);
      const rows = lines.slice(1).sort();
      assert.match(rows[0], new RegExp(`^Alice Ng,APP-1,Login page,\\d{4}-\\d\\d-\\d\\d \\d\\d:00,02:00,Login form,${jira.base}/browse/APP-1$`));
      assert.match(rows[1], /^Alice Ng,APP-2,Billing export,.*,01:00,"Export, with commas",.*\/browse\/APP-2$/);
      assert.match(rows[2], /^Bob Stone,APP-1,Login page,.*,01:30,Session handling,/);
    } finally {
      await s.close();
    }
  } finally {
    await driver.stop();
    jira.stop();
    await waitGone(BIN, MARKER, t.tag);
  }
});

// Run on its own.
if (import.meta.url === pathToFileURL(process.argv[1]).href) {
  let failed = 0;
  for (const { name, fn } of tests) {
    try {
      await fn();
      console.log(`ok - ${name}`);
    } catch (e) {
      failed++;
      console.log(`not ok - ${name}\n  ${(e && e.stack) || e}`);
    }
  }
  console.log(`${tests.length - failed} passed, ${failed} failed`);
  process.exit(failed ? 1 : 0);
}
