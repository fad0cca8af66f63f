// End-to-end tests of the windows by keyboard alone, with real keys (W3C
// actions) in the real application against the fake Jira: the focus stays
// where the user acted when the control there is replaced, one Escape closes
// one layer, the calendar window's filters and the date picker work from the
// keyboard, and the focus never falls to the page. Runs in the environment
// run.sh sets up, on its own:
//   node keyboard.mjs /abs/path/to/zentik-time-tracker
// or from e2e.mjs, which imports `tests`.
import assert from "node:assert/strict";
import fs from "node:fs";
import { pathToFileURL } from "node:url";

import { googleEvent, minutesAgo, startFakeCalendar } from "./fake_calendar.mjs";
import { FAKE_EMAIL, FAKE_TOKEN, startFakeJira } from "./fake_jira.mjs";
import { windowWith } from "./calendar.mjs";
import { APP_URL, click, settingsWindow, switchTo, wd, withApp } from "./interface.mjs";
import { mainWindowOnScreen, sqlite, windowPixels, xdotool } from "./processes.mjs";
import { runTests } from "./runner.mjs";
import { clickText, page, testEnv, text } from "./tasks.mjs";
import { waitFor } from "./webdriver.mjs";

const BIN = fs.realpathSync(process.argv[2]);

export const tests = [];
const test = (name, fn) => tests.push({ name, fn });

const TASKS = [
  "ZEN-1|Draft the release notes|In Progress|Story|High|7200||",
  "ZEN-2|Fix the login redirect|To Do|Bug|Highest|3600||",
  "ZEN-3|Tidy the build scripts|To Do|Task|Low|||",
];

// The W3C key values of the keys these tests press.
const KEY = {
  Tab: "\uE004",
  Enter: "\uE007",
  Shift: "\uE008",
  Escape: "\uE00C",
  PageUp: "\uE00E",
  PageDown: "\uE00F",
  End: "\uE010",
  Home: "\uE011",
  ArrowLeft: "\uE012",
  ArrowUp: "\uE013",
  ArrowRight: "\uE014",
  ArrowDown: "\uE015",
};
// Presses the keys together (a chord: Shift+Tab), as the keyboard does.
const press = (s, ...names) =>
  wd(s, "POST", "/actions", {
    actions: [
      {
        type: "key",
        id: "keyboard",
        actions: [
          ...names.map((n) => ({ type: "keyDown", value: KEY[n] ?? n })),
          ...[...names].reverse().map((n) => ({ type: "keyUp", value: KEY[n] ?? n })),
        ],
      },
    ],
  });
const typeKeys = (s, chars) =>
  wd(s, "POST", "/actions", {
    actions: [{ type: "key", id: "keyboard", actions: [...chars].flatMap((c) => [{ type: "keyDown", value: c }, { type: "keyUp", value: c }]) }],
  });

// What holds the focus: whether it fell to the page, and the control's name,
// class and the row or region it stands in.
const focused = (s) =>
  page(
    s,
    `(() => {
      const a = document.activeElement;
      const body = !a || a === document.body || a === document.documentElement;
      return {
        body,
        name: body ? null : (a.getAttribute("aria-label") || a.title || a.textContent.trim().replace(/\\s+/g, " ").slice(0, 40)),
        cls: body ? null : a.className,
        in: body ? null : (a.closest("[data-key], [data-id], [role=dialog], [role=menu], .timer-hero, .header, .account, .provider-row")?.matches("[data-key]") ? "row " + a.closest("[data-key]").dataset.key : a.closest("[data-id]") ? "worklog " + a.closest("[data-id]").dataset.id : a.closest(".timer-hero") ? "timer" : a.closest("[role=dialog]") ? "dialog" : a.closest("[role=menu]") ? "menu" : a.closest(".header") ? "header" : null),
      };
    })()`,
  );
// Focuses the first element under `css` whose text (or name) is `label`.
const focusOn = async (s, css, label) => {
  const done = await waitFor(`"${label}" under ${css}`, () =>
    page(
      s,
      "(() => { const el = [...document.querySelectorAll(arguments[0])].find((e) => (e.getAttribute('aria-label') || e.textContent).trim().replace(/\\s+/g, ' ') === arguments[1]); el?.focus(); return !!el && document.activeElement === el; })()",
      css,
      label,
    ),
  );
  assert.ok(done);
};
const ok = async (p) => {
  const r = await p;
  assert.equal(r.ok, true, r.error);
  return r.value;
};
const timerPaused = async (s) => (await ok(s.invoke("timer_get_state")))?.is_paused;

async function connected(s, fake) {
  await ok(s.invoke("settings_save_jira_config", { baseUrl: fake.base, email: FAKE_EMAIL, apiToken: FAKE_TOKEN }));
  await ok(s.invoke("plugin:event|emit", { event: "settings-changed", payload: { refreshTasks: true } }));
  await waitFor("the fake's issues", async () => (await page(s, "document.querySelectorAll('.task-item').length")) === TASKS.length);
}

// Connected, one worklog of today's on ZEN-1, the Work Logs tab shown: its row's selector.
async function oneWorklogShown(s, fake) {
  const day = new Date().toISOString().slice(0, 10);
  await connected(s, fake);
  const id = (await ok(s.invoke("create_worklog", { issueKey: "ZEN-1", startedAt: `${day}T09:00:00Z`, durationSeconds: 600, description: "" }))).id;
  await clickText(s, ".tab", "Work Logs");
  await waitFor("the row", async () => (await page(s, "document.querySelectorAll('.wl-row').length")) === 1);
  return `.wl-row[data-id='${id}']`;
}

// Enter on Pause (or Resume) leaves the focus on the control that took its
// place: a second Enter resumes (or pauses) again, and never stops the timer.
test("keyboard: Pause and Resume keep the focus in their place on the timer panel, the task row and the live row", async () => {
  const fake = await startFakeJira(BIN, TASKS.flatMap((x) => ["--task", x]));
  const t = testEnv("keys-toggle");
  try {
    await withApp(t, [], async (s) => {
      await connected(s, fake);
      // ▶ on the row by Enter starts the timer; the row's ⏸ takes its place and the focus.
      await focusOn(s, ".task-item[data-key='ZEN-2'] button", "Start timer");
      await press(s, "Enter");
      await waitFor("the running timer", async () => (await text(s, ".timer-hero .key")) === "ZEN-2");
      await waitFor("the row's Pause", async () => (await focused(s)).in === "row ZEN-2");
      assert.equal((await focused(s)).name, "Pause", "after ▶ the focus is on the row's ⏸");
      const places = [
        { where: "the timer panel", tab: "Tasks", css: ".timer-hero button", in: "timer" },
        { where: "the task row", tab: "Tasks", css: ".task-item[data-key='ZEN-2'] button", in: "row ZEN-2" },
        { where: "the live row", tab: "Work Logs", css: ".wl-row[data-id='live'] button", in: "worklog live" },
      ];
      for (const p of places) {
        await clickText(s, ".tab", p.tab);
        await focusOn(s, p.css, "Pause");
        for (const [now, paused] of [
          ["Resume", true],
          ["Pause", false],
          ["Resume", true],
        ]) {
          await press(s, "Enter");
          await waitFor(`${p.where}: the timer ${paused ? "paused" : "running"}`, async () => (await timerPaused(s)) === paused);
          await waitFor(`${p.where}: ${now} drawn`, () =>
            page(s, "[...document.querySelectorAll(arguments[0])].some((b) => (b.getAttribute('aria-label') || b.textContent).trim() === arguments[1])", p.css, now),
          );
          const at = await focused(s);
          assert.deepEqual([at.name, at.in], [now, p.in], `${p.where}: after Enter the focus is on ${JSON.stringify(at)}`);
        }
        // Back to running for the next place.
        await press(s, "Enter");
        await waitFor(`${p.where}: running again`, async () => (await timerPaused(s)) === false);
      }
      assert.ok((await ok(s.invoke("timer_get_state")))?.issue_key === "ZEN-2", "the timer was never stopped");
    });
  } finally {
    await fake.stop();
  }
});

// In the add, duplicate and edit dialogs the first Escape closes the task
// picker only (what was typed in the dialog stays), the focus on the task's
// button; the second closes the dialog.
test("keyboard: one Escape in a worklog dialog's task picker closes the picker only", async () => {
  const fake = await startFakeJira(BIN, TASKS.flatMap((x) => ["--task", x]));
  const t = testEnv("keys-picker");
  try {
    await withApp(t, [], async (s) => {
      const row = await oneWorklogShown(s, fake);
      const cases = [
        { name: "Add worklog", open: async () => focusOn(s, ".action-bar button", "+ Add"), change: null },
        { name: "Duplicate", open: async () => focusOn(s, `${row} button`, "Duplicate"), change: ".worklog-dialog button.task" },
        { name: "Edit worklog", open: async () => focusOn(s, `${row} button`, "Edit"), change: ".worklog-dialog button.rest" },
      ];
      for (const c of cases) {
        await page(s, "(document.querySelector(arguments[0] + ' .select').focus(), true)", row);
        await c.open();
        await press(s, "Enter");
        await waitFor(`${c.name}: the dialog`, async () => (await page(s, "document.querySelectorAll('.worklog-dialog').length")) === 1);
        // A note typed before the picker opens.
        await waitFor(`${c.name}: the focus in the dialog`, async () => (await focused(s)).in === "dialog");
        await page(s, "(document.querySelector('.worklog-dialog textarea').focus(), true)");
        await typeKeys(s, "kept");
        // The add dialog opens with its picker open; the others open it on the task's button.
        if (c.change) {
          await page(s, "(document.querySelector(arguments[0]).focus(), true)", c.change);
          await press(s, "Enter");
        } else await page(s, "(document.querySelector('.worklog-dialog .picker-wrap input').focus(), true)");
        await waitFor(`${c.name}: the picker's search`, async () =>
          page(s, "!!document.activeElement?.closest('.worklog-dialog .picker-wrap') && document.activeElement.tagName === 'INPUT'"),
        );
        await typeKeys(s, "ZEN");
        await press(s, "Escape");
        await waitFor(`${c.name}: the picker to close`, async () => (await page(s, "document.querySelectorAll('.worklog-dialog .picker-wrap').length")) === 0);
        assert.equal(await page(s, "document.querySelectorAll('.worklog-dialog').length"), 1, `${c.name}: the dialog stays`);
        assert.equal(await page(s, "document.querySelector('.worklog-dialog textarea').value"), "kept", `${c.name}: the note stays`);
        const at = await focused(s);
        assert.ok(at.in === "dialog" && /\btask\b|\brest\b/.test(at.cls), `${c.name}: the focus after Escape is on ${JSON.stringify(at)}`);
        await press(s, "Escape");
        await waitFor(`${c.name}: the dialog to close`, async () => (await page(s, "document.querySelectorAll('.worklog-dialog').length")) === 0);
      }
    });
  } finally {
    await fake.stop();
  }
});

// A worklog dialog's task button, focused by the keyboard when its picker
// closes, leaves nothing of its ring painted under it once its caret has
// turned back (the meeting popover's button, built alike, once did).
test("keyboard: a worklog dialog's task button leaves no piece of its focus ring under it when its picker closes", async () => {
  const fake = await startFakeJira(BIN, TASKS.flatMap((x) => ["--task", x]));
  const t = testEnv("keys-task-ring");
  try {
    await withApp(t, [], async (s) => {
      const row = await oneWorklogShown(s, fake);
      const win = await mainWindowOnScreen();
      // On top and with the pointer away: what the X server holds is the page.
      xdotool(["windowactivate", "--sync", win]);
      xdotool(["mousemove", "1279", "799"]);
      const cases = [
        { name: "Add worklog", open: ".action-bar button", label: "+ Add", button: ".worklog-dialog button.task" },
        { name: "Duplicate", open: `${row} button`, label: "Duplicate", button: ".worklog-dialog button.task" },
        { name: "Edit worklog", open: `${row} button`, label: "Edit", button: ".worklog-dialog button.rest" },
      ];
      for (const c of cases) {
        await page(s, "(document.querySelector(arguments[0] + ' .select').focus(), true)", row);
        await focusOn(s, c.open, c.label);
        await press(s, "Enter");
        await waitFor(`${c.name}: the dialog`, async () => (await focused(s)).in === "dialog");
        // The add dialog opens with its picker open; Escape there closes it.
        if (await page(s, "!document.querySelector('.worklog-dialog .picker-wrap')")) {
          await page(s, "(document.querySelector(arguments[0]).focus(), true)", c.button);
          await press(s, "Enter");
        } else await page(s, "(document.querySelector('.worklog-dialog .picker-wrap input').focus(), true)");
        await waitFor(`${c.name}: the picker's search`, async () => page(s, "document.activeElement?.matches('.worklog-dialog .picker-wrap input') ?? false"));
        await press(s, "Escape");
        await waitFor(`${c.name}: the picker to close`, async () => page(s, "!document.querySelector('.worklog-dialog .picker-wrap')"));
        await waitFor(`${c.name}: the animations to end`, async () =>
          page(s, "!document.getAnimations().some((a) => a.playState === 'running' && a.effect?.getTiming().iterations !== Infinity)"),
        );
        assert.ok(await page(s, "document.activeElement.matches(arguments[0] + ':focus-visible')", c.button), `${c.name}: the focus is on the task's button`);
        // Under the button, down to the next field, only the dialog's own background is painted.
        const [box, bg] = await page(
          s,
          `(() => {
            const button = document.querySelector(arguments[0]);
            const b = button.getBoundingClientRect();
            const next = button.closest('.field').nextElementSibling.getBoundingClientRect();
            let el = button.closest('.field');
            while (el && getComputedStyle(el).backgroundColor.match(/\\d+/g)?.[3] === '0') el = el.parentElement;
            const bg = getComputedStyle(el).backgroundColor.match(/\\d+/g).slice(0, 3).map(Number);
            const top = Math.ceil(b.bottom) + 4;
            return [{ x: Math.floor(b.left), y: top, width: Math.floor(b.width), height: Math.floor(next.top) - 1 - top }, bg];
          })()`,
          c.button,
        );
        assert.ok(box.height >= 2, `${c.name}: the strip under the button: ${JSON.stringify(box)}`);
        await waitFor(`${c.name}: no ring under the button`, () => windowPixels(win, box).every((px) => px.every((v, i) => Math.abs(v - bg[i]) <= 8)), 10000);
        await press(s, "Escape");
        await waitFor(`${c.name}: the dialog to close`, async () => (await page(s, "document.querySelectorAll('.worklog-dialog').length")) === 0);
      }
    });
  } finally {
    await fake.stop();
  }
});

// The date picker of the add and edit dialogs takes the focus into its month;
// the keys move the focused day, Enter picks it, Escape closes the month and
// the focus is on "Date" again.
test("keyboard: the worklog dialogs' date picker works from the keyboard", async () => {
  const iso = (d) => d.toISOString().slice(0, 10);
  const fake = await startFakeJira(BIN, TASKS.flatMap((x) => ["--task", x]));
  const t = testEnv("keys-date");
  try {
    await withApp(t, [], async (s) => {
      await connected(s, fake);
      const focusedDay = () => page(s, "document.activeElement?.dataset?.day ?? null");
      const dateField = ".worklog-dialog button[aria-label^='Date']";
      // "+ Add" on the Work Logs tab: its date is the day shown, today.
      await clickText(s, ".tab", "Work Logs");
      await focusOn(s, ".action-bar button", "+ Add");
      await press(s, "Enter");
      await waitFor("the add dialog", async () => (await text(s, "#wl-create-title")) === "Add worklog");
      const day = await page(s, "document.querySelector(arguments[0]).getAttribute('aria-label').slice(6)", dateField);
      await page(s, "(document.querySelector(arguments[0]).focus(), true)", dateField);
      await press(s, "Enter");
      await waitFor("the focus on the field's day", async () => (await focusedDay()) === day);

      // Each key and the day it moves the focus to.
      const add = (from, n) => iso(new Date(Date.parse(`${from}T12:00:00Z`) + n * 86400_000));
      // The same day `n` months on, or that month's last day.
      const months = (from, n) => {
        const d = new Date(`${from}T12:00:00Z`);
        const last = new Date(Date.UTC(d.getUTCFullYear(), d.getUTCMonth() + n + 1, 0, 12));
        return iso(new Date(Date.UTC(last.getUTCFullYear(), last.getUTCMonth(), Math.min(d.getUTCDate(), last.getUTCDate()), 12)));
      };
      const monday = (from) => add(from, -((new Date(`${from}T12:00:00Z`).getUTCDay() + 6) % 7));
      const steps = [
        ["ArrowLeft", (d) => add(d, -1)],
        ["ArrowRight", (d) => add(d, 1)],
        ["ArrowUp", (d) => add(d, -7)],
        ["ArrowDown", (d) => add(d, 7)],
        ["ArrowUp", (d) => add(d, -7)],
        ["PageUp", (d) => months(d, -1)],
        ["PageUp", (d) => months(d, -1)],
        ["PageDown", (d) => months(d, 1)],
        ["End", (d) => add(monday(d), 6)],
        ["Home", monday],
      ];
      let want = day;
      for (const [key, next] of steps) {
        want = next(want);
        await press(s, key);
        await waitFor(`${key} to ${want}`, async () => (await focusedDay()) === want);
      }
      // Tab stays in the month's picker.
      for (let i = 0; i < 4; i++) {
        await press(s, "Tab");
        assert.ok(await page(s, "!!document.activeElement?.closest('.dp')"), `Tab ${i + 1} left the open month`);
      }
      await waitFor("back on the day", async () => {
        if ((await focusedDay()) === want) return true;
        await press(s, "Tab");
        return false;
      });
      await press(s, "Enter");
      await waitFor("the month to close", async () => (await page(s, "document.querySelectorAll('.dp').length")) === 0);
      assert.equal(await page(s, "document.querySelector(arguments[0]).getAttribute('aria-label')", dateField), `Date: ${want}`);
      let at = await focused(s);
      assert.ok(at.name?.startsWith("Date"), `after Enter the focus is on ${JSON.stringify(at)}`);

      // Escape closes the month only; the focus is on "Date".
      await press(s, "Enter");
      await waitFor("the month again", async () => (await focusedDay()) === want);
      await press(s, "Escape");
      await waitFor("the month to close", async () => (await page(s, "document.querySelectorAll('.dp').length")) === 0);
      assert.equal(await page(s, "document.querySelectorAll('.worklog-dialog').length"), 1, "the dialog stays");
      at = await focused(s);
      assert.ok(at.name?.startsWith("Date"), `after Escape the focus is on ${JSON.stringify(at)}`);
    });
  } finally {
    await fake.stop();
  }
});

// "Filter issues…" is a combobox (the arrows go through its list, Enter
// chooses, Escape closes the list only, Tab leaves it for the next filter),
// and "Me ▾" opens a menu that the arrows go through.
test("keyboard: the calendar window's issue filter and whose-worklogs menu work from the keyboard", async () => {
  const fake = await startFakeJira(BIN, TASKS.flatMap((x) => ["--task", x]));
  const t = testEnv("keys-filters");
  try {
    await withApp(t, [], async (s) => {
      await connected(s, fake);
      const now = new Date().toISOString();
      for (const key of ["ZEN-1", "ZEN-2"]) await ok(s.invoke("create_worklog", { issueKey: key, startedAt: now, durationSeconds: 600, description: "" }));
      const main = await wd(s, "GET", "/window");
      await click(s, "button[title='Calendar']");
      await windowWith(s, main, "calendar");
      const field = ".filters .tasks input";
      await waitFor("the filter", async () => (await page(s, "!!document.querySelector(arguments[0])", field)));
      // The week's worklogs are drawn: their issues are the filter's options.
      await waitFor("the worklogs", async () => (await page(s, "document.querySelectorAll('.wl-block:not(.wl-block-calendar)').length")) === 2);
      const options = () => page(s, "[...document.querySelectorAll('.filters [role=option]')].map((o) => o.querySelector('b').textContent)");
      const chips = () => page(s, "[...document.querySelectorAll('.filters .chip')].map((c) => c.firstChild.textContent.trim().split(' — ')[0])");
      const active = () => page(s, "document.getElementById(document.activeElement.getAttribute('aria-activedescendant') ?? '')?.querySelector('b')?.textContent ?? null");
      const panelOpen = () => page(s, "!!document.querySelector('aside.recent-work')");
      // The Suggest panel is open behind the filter.
      if (!(await panelOpen())) await click(s, ".suggest-btn");
      await waitFor("the Suggest panel", panelOpen);
      await page(s, "(document.querySelector(arguments[0]).focus(), true)", field);

      // The arrows go down the list and round; Enter chooses.
      await press(s, "ArrowDown");
      await waitFor("the list", async () => (await options()).length === 2);
      const list = await options();
      await waitFor("the first option active", async () => (await active()) === list[0]);
      await press(s, "ArrowDown");
      await waitFor("the second option", async () => (await active()) === list[1]);
      await press(s, "ArrowDown");
      await waitFor("round to the first", async () => (await active()) === list[0]);
      await press(s, "ArrowUp");
      await waitFor("up to the last", async () => (await active()) === list[1]);
      await press(s, "Enter");
      await waitFor("the chosen issue", async () => JSON.stringify(await chips()) === JSON.stringify([list[1]]));
      assert.equal(await page(s, "document.activeElement.matches(arguments[0])", field), true, `the focus stays in the filter: ${JSON.stringify(await focused(s))}`);

      // Escape closes the list only: the field keeps the focus, the panel behind stays.
      await press(s, "ArrowDown");
      await waitFor("the list again", async () => (await options()).length === 1);
      await press(s, "Escape");
      await waitFor("the list to close", async () => (await options()).length === 0);
      assert.equal(await page(s, "document.activeElement.matches(arguments[0])", field), true);
      assert.equal(await panelOpen(), true, "Escape on the list leaves the panel behind open");

      // Tab leaves the filter for the next control, and the list stays shut.
      await press(s, "ArrowDown");
      await waitFor("the list again", async () => (await options()).length === 1);
      await press(s, "Tab");
      await waitFor("the focus past the filter", async () => !(await page(s, "document.activeElement.matches(arguments[0])", field)));
      assert.equal(await page(s, "document.activeElement.tagName"), "SELECT", "Tab goes on to Status");
      assert.equal((await options()).length, 0);

      // "Me ▾": Enter opens its menu on its first item, the arrows go through
      // the items, Escape closes it on the button, Enter chooses.
      const mode = ".filters .mode-btn";
      await page(s, "(document.querySelector(arguments[0]).focus(), true)", mode);
      await press(s, "Enter");
      await waitFor("the menu on Me", async () => (await focused(s)).in === "menu" && (await focused(s)).name === "Me");
      await press(s, "ArrowDown");
      await waitFor("All", async () => (await focused(s)).name === "All");
      await press(s, "Escape");
      await waitFor("the menu to close", async () => (await page(s, "document.querySelectorAll('.filters [role=menu]').length")) === 0);
      assert.equal(await page(s, "document.activeElement.matches(arguments[0])", mode), true, "Escape gives the focus to the button");
      assert.equal(await chips().then((c) => c.length), 1, "the chosen issue stays");
      await press(s, "ArrowDown");
      await waitFor("the menu on Me", async () => (await focused(s)).name === "Me");
      await press(s, "End");
      await waitFor("Search...", async () => (await focused(s)).name === "Search...");
      await press(s, "ArrowUp");
      await waitFor("All", async () => (await focused(s)).name === "All");
      await press(s, "Enter");
      await waitFor("everyone's worklogs", async () => (await page(s, "document.querySelector(arguments[0])?.textContent.trim().startsWith('All')", mode)) === true);
      assert.ok(!(await focused(s)).body, "the focus stays in the window");
    });
  } finally {
    await fake.stop();
  }
});

// After an action whose control goes away, the focus goes to what now stands
// for what was done: the task list for "Connect Jira", the account for
// "Test & save", the timer for the reminder's "Start Tracking", the list for
// its ×.
test("keyboard: the focus never falls to the page in the main and settings windows when the control acted on goes", async () => {
  const fake = await startFakeJira(BIN, TASKS.flatMap((x) => ["--task", x]));
  const t = testEnv("keys-home");
  try {
    await withApp(t, [], async (s) => {
      const main = await wd(s, "GET", "/window");
      // "Connect Jira" opens the settings window; "Test & save" by Enter connects.
      await focusOn(s, ".tasks-view button", "Connect Jira");
      await press(s, "Enter");
      await settingsWindow(s, main);
      await clickText(s, ".method", "API token");
      for (const [css, value] of [
        ["#jira-base", `${fake.base}/`],
        ["#jira-email", FAKE_EMAIL],
        ["#jira-token", FAKE_TOKEN],
      ])
        await wd(s, "POST", `/element/${await s.find(css)}/value`, { text: value });
      await focusOn(s, ".token-form button", "Test & save");
      await press(s, "Enter");
      await waitFor("the connection", async () => (await page(s, "document.querySelector('.conn-head .pill')?.textContent.trim()")) === "Connected");
      await waitFor("the focus on the account", async () => !(await focused(s)).body);
      assert.equal(await page(s, "document.activeElement.classList.contains('account')"), true, `after Test & save: ${JSON.stringify(await focused(s))}`);
      await switchTo(s, main);
      await waitFor("the task list", async () => (await page(s, "document.querySelectorAll('.task-item').length")) === TASKS.length);
      await waitFor("the focus on the list", async () => page(s, "document.activeElement?.matches('.tasks-view .list') ?? false"));

      // ZEN-1 is in progress: the status watch suggests timing it when the page starts.
      const banner = async (button) => {
        await s.navigate(APP_URL);
        await waitFor("the start suggestion", async () => (await text(s, ".reminder-banner .banner-key")) === "ZEN-1");
        await focusOn(s, ".reminder-banner button", button);
        await press(s, "Enter");
        await waitFor("the banner to go", async () => (await page(s, "document.querySelectorAll('.reminder-banner').length")) === 0);
      };
      await banner("Dismiss");
      let at = await waitFor("the focus in the window", async () => {
        const f = await focused(s);
        return !f.body && f;
      });
      assert.equal(await page(s, "document.activeElement.matches('.tasks-view .list')"), true, `after the reminder's ×: ${JSON.stringify(at)}`);
      await banner("Start Tracking");
      await waitFor("the timer", async () => (await text(s, ".timer-hero .key")) === "ZEN-1");
      at = await waitFor("the focus on the timer", async () => {
        const f = await focused(s);
        return f.in === "timer" && f;
      });
      assert.equal(at.name, "Pause", `after Start Tracking: ${JSON.stringify(at)}`);
    });
  } finally {
    await fake.stop();
  }
});

// In the calendar window the focus goes to the account for a calendar's
// connection, and stays in the toolbar for "Connect calendar", "Log N
// meetings" and "Push N pending" (never on the action beside them).
test("keyboard: the focus never falls to the page, nor onto another action, in the calendar window", async () => {
  const fake = await startFakeJira(BIN, TASKS.flatMap((x) => ["--task", x]));
  const calendar = await startFakeCalendar([googleEvent("m1", "ZEN-2 login review", minutesAgo(30), minutesAgo(10))]);
  const t = testEnv("keys-home-calendar");
  const args = ["--vendor-url", calendar.vendor, "--google-url", calendar.google, "--google-revoke-url", calendar.revoke];
  const pendingRows = () => sqlite(t.db, "SELECT count(*) FROM worklogs WHERE sync_status = 'pending'");
  try {
    await withApp(t, args, async (s) => {
      await connected(s, fake);
      await ok(s.invoke("create_worklog", { issueKey: "ZEN-3", startedAt: minutesAgo(120), durationSeconds: 600, description: "" }));
      const main = await wd(s, "GET", "/window");
      let at;

      // The calendar window's "Connect calendar" by Enter opens the Calendar
      // section; Enter on Google connects it: the focus is on its account.
      await click(s, "button[title='Calendar']");
      const calendarWindow = await windowWith(s, main, "calendar");
      await focusOn(s, ".header button", "Connect calendar");
      await press(s, "Enter");
      await settingsWindow(s, main);
      await waitFor("the empty-state card", async () => (await text(s, ".hero h3")) === "Turn meetings into worklogs");
      await focusOn(s, ".hero button", "Google Calendar");
      await press(s, "Enter");
      await waitFor("the connected account", async () => (await text(s, ".provider-row .pill")) === "Connected");
      await waitFor("the focus on the account", () => page(s, "!!document.activeElement.closest('.provider-row')"));

      // Back in the calendar window the button is gone: the focus is in the
      // toolbar, not on "Push 1 pending" beside it.
      await switchTo(s, calendarWindow);
      await waitFor("Connect calendar gone", async () => !(await page(s, "[...document.querySelectorAll('.header button')].some((b) => b.textContent.includes('Connect calendar'))")));
      at = await focused(s);
      assert.ok(await page(s, "document.activeElement.matches('header.header')"), `back from Settings: ${JSON.stringify(at)}`);

      // "Log 1 meeting" by Enter, its dialog's "Log 1" by Enter: the dialog
      // and the button go; the focus stays in the toolbar.
      const before = Number(pendingRows());
      await focusOn(s, ".header button", "Log 1 meeting");
      await press(s, "Enter");
      await waitFor("the batch dialog", async () => (await focused(s)).in === "dialog");
      await press(s, "Enter");
      await waitFor("the meeting logged", async () => Number(pendingRows()) === before + 1);
      await waitFor("the dialog to close", async () => (await page(s, "document.querySelectorAll(arguments[0]).length", "[aria-label='Log matched meetings']")) === 0);
      at = await focused(s);
      assert.ok(await page(s, "document.activeElement.matches('header.header')"), `after Log 1: ${JSON.stringify(at)}`);

      // "Push N pending" by Enter: the button goes, the focus stays in the toolbar.
      await focusOn(s, ".header button", `Push ${before + 1} pending`);
      await press(s, "Enter");
      await waitFor("the push", async () => pendingRows() === "0");
      await waitFor("the button to go", async () => !(await page(s, "[...document.querySelectorAll('.header button')].some((b) => b.textContent.includes('pending'))")));
      at = await focused(s);
      assert.ok(await page(s, "document.activeElement.matches('header.header')"), `after Push: ${JSON.stringify(at)}`);
    });
  } finally {
    await fake.stop();
    await calendar.stop();
  }
});

async function main() {
  const { failed } = await runTests(tests);
  process.exit(failed ? 1 : 0);
}

if (import.meta.url === pathToFileURL(process.argv[1]).href) await main();
