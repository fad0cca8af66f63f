// node bench.mjs BINARY WORK_DIR RUNS (see run.sh)
import path from "node:path";
import { Driver, sleep, waitFor } from "../../tests/e2e_gui/webdriver.mjs";

const [BIN, WORK, RUNS] = [process.argv[2], process.argv[3], Number(process.argv[4] ?? 9)];
const APP_URL = "app://localhost/index.html";

const pad2 = (n) => String(n).padStart(2, "0");
const isoDay = (d) => `${d.getFullYear()}-${pad2(d.getMonth() + 1)}-${pad2(d.getDate())}`;
const offset = () => {
  const m = -new Date().getTimezoneOffset();
  const a = Math.abs(m);
  return `${m >= 0 ? "+" : "-"}${pad2(Math.floor(a / 60))}:${pad2(a % 60)}`;
};

// Worklogs spread over `days` days ending today, `perDay` a day from 07:00 in 10-minute steps.
function worklogs(total, days) {
  const out = [];
  const keys = Array.from({ length: 40 }, (_, i) => `BEN-${i + 1}`);
  for (let i = 0; i < total; i++) {
    const d = new Date();
    d.setDate(d.getDate() - (i % days));
    const slot = Math.floor(i / days);
    const minutes = 7 * 60 + (slot * 10) % (16 * 60);
    out.push({
      issueKey: keys[(i * 7) % keys.length],
      startedAt: `${isoDay(d)}T${pad2(Math.floor(minutes / 60))}:${pad2(minutes % 60)}:00${offset()}`,
      durationSeconds: 300 + ((i * 37) % 1500),
      description: i % 3 ? `Worked on item ${i}` : "",
    });
  }
  return out;
}

// In the page: wraps the bridge so that the last answer of the commands the tab
// reads is timed, switches to Work Logs, waits for `rows` rows, and answers the
// time from that last answer to the paint after it (two animation frames).
const MEASURE = `
  const [rows, needed, done] = arguments;
  const h = window.webkit.messageHandlers.zentik;
  let answers = 0;
  let finished = false;
  let dataAt = 0;
  let mount = 0;
  // Painted once the list shows the rows that fill the window (the tab draws
  // those first) and the breakdown; "every row" waits for the whole list too.
  const inView = () =>
    document.querySelectorAll('.wl-row').length >= Math.min(rows, 12) && document.querySelectorAll('.breakdown .b-row').length > 0;
  const all = () => document.querySelectorAll('.wl-row').length === rows;
  const afterPaint = (then) => requestAnimationFrame(() => setTimeout(() => then(performance.now()), 0));
  // Runs after the answer's own continuations (the store's assignment and the
  // page's update); the paint that follows is the first frame after it: an
  // animation frame runs before the paint, a task queued from it after.
  const check = () => {
    if (finished || answers < needed || !inView()) return;
    finished = true;
    const built = performance.now();
    const at = dataAt;
    afterPaint((painted) => {
      const report = (allPainted) =>
        done({ afterData: painted - at, fromMount: painted - mount, build: built - at, everyRow: allPainted - at });
      if (all()) return afterPaint(report);
      const seen = new MutationObserver(() => {
        if (!all()) return;
        seen.disconnect();
        afterPaint(report);
      });
      seen.observe(document.body, { childList: true, subtree: true });
    });
  };
  window.__onAnswer = (cmd) => {
    answers++;
    dataAt = performance.now();
    setTimeout(check, 0);
  };
  if (!h.__timed) {
    const post = h.postMessage.bind(h);
    h.postMessage = (m) => {
      const p = post(m);
      if (/^get_(worklogs|pending_seconds_by_issue|last_worked_at_by_issue)$/.test(m.cmd))
        p.then(() => window.__onAnswer?.(m.cmd));
      return p;
    };
    h.__timed = true;
  }
  const tab = (name) => [...document.querySelectorAll('.tab')].find((b) => b.textContent.includes(name));
  tab('Tasks').click();
  requestAnimationFrame(() => {
    mount = performance.now();
    tab('Work Logs').click();
  });
`;

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const fmt = (xs) =>
  `median ${median(xs).toFixed(1)} ms (min ${Math.min(...xs).toFixed(1)}, max ${Math.max(...xs).toFixed(1)})`;

async function scenario(name, total, days, settings) {
  const data = path.join(WORK, name);
  const env = { ...process.env, XDG_DATA_HOME: data, XDG_CONFIG_HOME: path.join(data, "config"), XDG_CACHE_HOME: path.join(data, "cache") };
  const driver = await Driver.start(env);
  try {
    const s = await driver.newSession(BIN, ["--automation"]);
    try {
      // The 30-day list is large; a loaded machine may take a while to answer it.
      await fetch(`${s.base}/timeouts`, {
        method: "POST",
        headers: { "content-type": "application/json" },
        body: JSON.stringify({ script: 180000 }),
      });
      await s.navigate(APP_URL);
      await waitFor("the bridge", async () => (await s.invoke("plugin:app|version")).ok);
      for (const [key, value] of Object.entries(settings)) await s.invoke("settings_set", { key, value });
      const logs = worklogs(total, days);
      for (let i = 0; i < logs.length; i += 200) {
        const made = await s.execute(
          `return Promise.all(arguments[0].map((a) => window.webkit.messageHandlers.zentik.postMessage({ cmd: "create_worklog", args: a })));`,
          [logs.slice(i, i + 200)],
        );
        if (made.some((r) => !r.ok)) throw new Error(`seeding failed: ${JSON.stringify(made.find((r) => !r.ok))}`);
      }
      await s.navigate(APP_URL);
      await waitFor("the bridge", async () => (await s.invoke("plugin:app|version")).ok);
      await waitFor("the main window", async () => s.execute("return document.querySelectorAll('.tab').length === 2;"));
      const today = isoDay(new Date());
      const rows = logs.filter((l) => l.startedAt.startsWith(today)).length;
      const needed = settings.breakdown_mode === "recent" ? 4 : 3;
      const cold = { afterData: [], fromMount: [], build: [], everyRow: [] };
      const warm = { afterData: [], fromMount: [], build: [], everyRow: [] };
      const keep = (into, r) => {
        if (process.env.BENCH_TRACE) console.log(JSON.stringify(r));
        for (const k of Object.keys(into)) into[k].push(r[k]);
      };
      for (let i = 0; i < RUNS; i++) {
        // A freshly loaded page opens the tab for the first time, as after a start of the app.
        await s.navigate(APP_URL);
        await waitFor("the main window", async () => s.execute("return document.querySelectorAll('.tab').length === 2;"));
        await sleep(600);
        keep(cold, await s.executeAsync(MEASURE, [rows, needed]));
        // The same page opens it again.
        await sleep(300);
        keep(warm, await s.executeAsync(MEASURE, [rows, needed]));
      }
      console.log(`${name}: ${rows} rows today, ${total} worklogs`);
      for (const [label, m] of [["first opening in a fresh page", cold], ["opened again", warm]]) {
        console.log(`  ${label}:`);
        console.log(`    data arrived to painted: ${fmt(m.afterData)}`);
        console.log(`    (of which to the built page: ${fmt(m.build)})`);
        console.log(`    data arrived to every row painted: ${fmt(m.everyRow)}`);
        console.log(`    mount to painted:        ${fmt(m.fromMount)}`);
      }
    } finally {
      await s.close();
    }
  } finally {
    await driver.stop();
  }
}

if (!process.env.BENCH_ONLY || "heavy day".includes(process.env.BENCH_ONLY)) await scenario("heavy day", 60, 1, { breakdown_mode: "day" });
if (!process.env.BENCH_ONLY || "30-day breakdown".includes(process.env.BENCH_ONLY)) await scenario("30-day breakdown", 2000, 30, { breakdown_mode: "recent", breakdown_period_days: "30", breakdown_limit: "15" });
