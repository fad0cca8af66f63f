// Drives the application through WebKitWebDriver: node measure.mjs BINARY WORK_DIR RUNS
// The page's bridge is wrapped to stamp the moment the issue search answers;
// a list counts as painted once it holds every issue and a frame with the rows
// in its view has been drawn (the first task after the next animation frame).
import path from "node:path";

import { FAKE_EMAIL, FAKE_TOKEN, startFakeJira } from "../../tests/e2e_gui/fake_jira.mjs";
import { Driver, waitFor } from "../../tests/e2e_gui/webdriver.mjs";

const [BIN, WORK, RUNS_TEXT] = process.argv.slice(2);
const RUNS = Number(RUNS_TEXT) || 7;
const ISSUES = 500;
const APP_URL = "app://localhost/index.html";

// Installed once in the page: stamps search answers and waits for painted rows.
const INSTRUMENT = `
  const handler = window.webkit.messageHandlers.zentik;
  const post = handler.postMessage.bind(handler);
  window.__bench = { answered: [] };
  handler.postMessage = (message) => {
    const reply = post(message);
    if (message.cmd === "jira_search_issues") reply.then(() => window.__bench.answered.push(performance.now()));
    return reply;
  };
  window.__bench.painted = (count) => new Promise((resolve) => {
    // The list holds every issue and has drawn the rows in its view.
    const check = () => {
      const list = document.querySelector(".tasks-view .list");
      const rendered = list ? Number(list.dataset.rendered) : 0;
      if (list && Number(list.dataset.rows) === count && rendered > 0 &&
          list.querySelectorAll(".task-item").length === rendered) {
        requestAnimationFrame(() => setTimeout(() => resolve(performance.now()), 0));
      } else requestAnimationFrame(check);
    };
    check();
  });
  return handler.postMessage !== post;
`;

// One round: from the Work Logs tab back to Tasks (the view mounts on the
// loaded store, then its silent refresh answers), then the Refresh button.
const ROUND = `
  const [count, done] = arguments;
  const b = window.__bench;
  const tab = (name) => [...document.querySelectorAll("[role=tab]")].find((t) => t.textContent.trim() === name);
  (async () => {
    tab("Work Logs").click();
    await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 50)));
    const before = b.answered.length;
    const mount = performance.now();
    tab("Tasks").click();
    const shown = await b.painted(count);
    while (b.answered.length === before) await new Promise((r) => setTimeout(r, 5));
    const answered = b.answered[b.answered.length - 1];
    const afterAnswer = await b.painted(count);
    const refreshBefore = b.answered.length;
    document.querySelector("button[title=Refresh]").click();
    while (b.answered.length === refreshBefore) await new Promise((r) => setTimeout(r, 5));
    const refreshAnswered = b.answered[b.answered.length - 1];
    await new Promise((r) => setTimeout(r, 0));
    const refreshPainted = await b.painted(count);
    done({
      mountToPainted: shown - mount,
      silentAnswerToPainted: afterAnswer - answered,
      refreshAnswerToPainted: refreshPainted - refreshAnswered,
    });
  })().catch((e) => done({ error: String(e) }));
`;

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const fmt = (xs) =>
  `median ${median(xs).toFixed(1)} ms (min ${Math.min(...xs).toFixed(1)}, max ${Math.max(...xs).toFixed(1)})`;

const jira = await startFakeJira(BIN, ["--tasks", String(ISSUES)]);
const env = {
  ...process.env,
  XDG_DATA_HOME: path.join(WORK, "data"),
  XDG_CONFIG_HOME: path.join(WORK, "config"),
  XDG_CACHE_HOME: path.join(WORK, "cache"),
};
const driver = await Driver.start(env);
try {
  const s = await driver.newSession(BIN, ["--automation"]);
  try {
    await s.navigate(APP_URL);
    await waitFor("the bridge", async () => (await s.invoke("plugin:app|version")).ok);
    await s.invoke("settings_save_jira_config", { baseUrl: jira.base, email: FAKE_EMAIL, apiToken: FAKE_TOKEN });
    // Every issue shown: no status hidden.
    await s.invoke("settings_set", { key: "hidden_statuses", value: "[]" });
    await s.navigate(APP_URL);
    await waitFor(
      `${ISSUES} rows`,
      async () => (await s.execute("return Number(document.querySelector('.tasks-view .list')?.dataset.rows);")) === ISSUES,
      60000,
    );
    if (!(await s.execute(INSTRUMENT))) throw new Error("the bridge could not be instrumented");
    const rounds = [];
    for (let i = 0; i < RUNS + 1; i++) {
      const r = await s.executeAsync(ROUND, [ISSUES]);
      if (r.error) throw new Error(r.error);
      if (i > 0) rounds.push(r); // the first round warms the caches
    }
    console.log(`Tasks tab, ${ISSUES} issues, ${RUNS} rounds`);
    console.log(`  mount to painted list (tab switch):      ${fmt(rounds.map((r) => r.mountToPainted))}`);
    console.log(`  search answer to painted list (mount):   ${fmt(rounds.map((r) => r.silentAnswerToPainted))}`);
    console.log(`  search answer to painted list (Refresh): ${fmt(rounds.map((r) => r.refreshAnswerToPainted))}`);
  } finally {
    await s.close();
  }
} finally {
  await driver.stop();
  await jira.stop();
}
