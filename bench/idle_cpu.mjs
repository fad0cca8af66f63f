// Driven by idle_cpu.sh: starts the app through WebKitWebDriver, starts a
// timer and describes it to the tray with seconds shown, lets it sit, and
// reads the CPU time of the app's process tree from /proc before and after,
// and how often each of its threads woke.
// IDLE_STATE (with IDLE_DIRECT): "shown" (default), "hidden" (the main window
// hidden through the tray item's click, as a user hides it) or "minimized"
// (iconified through the window manager), IDLE_STATE_SETTLE_MS (20 s) before
// the measured time.
// IDLE_ARGS: arguments for the binary (the floor's mode).
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { execFileSync } from "node:child_process";

import { childrenOf, launch, stop } from "../tests/e2e_gui/processes.mjs";
import { Driver, sleep, waitFor } from "../tests/e2e_gui/webdriver.mjs";

const BIN = process.argv[2];
const SECS = Number(process.argv[3] || 60);
const dir = fs.mkdtempSync(path.join(os.tmpdir(), "zentik-idle-"));
const env = {
  ...process.env,
  XDG_DATA_HOME: path.join(dir, "data"),
  XDG_CACHE_HOME: path.join(dir, "cache"),
  XDG_CONFIG_HOME: path.join(dir, "config"),
  NO_AT_BRIDGE: "1",
};
const TICKS = Number(execFileSync("getconf", ["CLK_TCK"], { encoding: "utf8" }).trim());

// utime + stime of one process, in clock ticks.
function cpuTicks(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, "utf8");
    const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
    return Number(fields[11]) + Number(fields[12]);
  } catch {
    return 0;
  }
}

function tree(pid) {
  const out = [pid];
  for (const c of childrenOf(pid)) out.push(...tree(c));
  return out;
}

function appPid() {
  for (const name of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      if (fs.readlinkSync(`/proc/${name}/exe`) !== BIN) continue;
      if (fs.readFileSync(`/proc/${name}/environ`, "utf8").includes(`XDG_DATA_HOME=${env.XDG_DATA_HOME}\0`))
        return Number(name);
    } catch {}
  }
  return null;
}

const TOOLS = process.env.IDLE_TOOLS || path.dirname(BIN);
const watcher = launch(path.join(TOOLS, "fake-sni-watcher"), [], process.env);
// IDLE_DIRECT=1: the app started as a user starts it, without WebDriver's
// automation (which keeps WebKit's inspector busy); no timer is described
// to the tray then, since only the interface does that.
// With IDLE_DIRECT=1 and IDLE_SEED_TIMER=1, the timer is started and the tray
// title turned on through zentik-invoke before the app starts, so the
// interface describes the running timer to the tray at its start as it does
// for a user who reopens the app.
if (process.env.IDLE_DIRECT && process.env.IDLE_SEED_TIMER) {
  const dataDir = path.join(env.XDG_DATA_HOME, "app.zentik.time-tracker");
  fs.mkdirSync(dataDir, { recursive: true });
  execFileSync(path.join(TOOLS, "zentik-invoke"), [
    "--data-dir", dataDir, "--memory-keyring",
    "timer_start", JSON.stringify({ issueKey: "PROJ-1" }),
    "--then", "settings_set", JSON.stringify({ key: "show_tray_title", value: "true" }),
  ], { env, stdio: ["ignore", "ignore", "inherit"] });
}
const ARGS = (process.env.IDLE_ARGS || "").split(" ").filter(Boolean);
const STATE = process.env.IDLE_STATE || "shown";
if (!["shown", "hidden", "minimized"].includes(STATE)) throw new Error(`unknown IDLE_STATE ${STATE}`);
if (STATE !== "shown" && !process.env.IDLE_DIRECT) throw new Error("IDLE_STATE needs IDLE_DIRECT=1");
const direct = process.env.IDLE_DIRECT ? launch(BIN, ARGS, env) : null;

function x(args) {
  try {
    return execFileSync(args[0], args.slice(1), { encoding: "utf8", stdio: ["ignore", "pipe", "ignore"] }).trim();
  } catch {
    return "";
  }
}
// The app's mapped top-level windows.
const shownWindows = (pid) => x(["xdotool", "search", "--onlyvisible", "--pid", String(pid), "--name", "."]).split("\n").filter(Boolean);
const isIconic = (wid) => /Iconic/.test(x(["xprop", "-id", wid, "WM_STATE"]));

// Hides or minimizes the main window as a user would, and checks it took.
async function enterState(pid) {
  if (STATE === "shown") return;
  const wins = await waitFor("the main window", () => {
    const w = shownWindows(pid);
    return w.length ? w : null;
  });
  if (STATE === "minimized") {
    x(["xdotool", "windowminimize", "--sync", wins[0]]);
    await waitFor("the minimized window", () => isIconic(wins[0]));
    return;
  }
  // The tray item's click hides a shown, focused main window and otherwise
  // shows it; a second click hides it once the first brought it forward.
  const click = () =>
    x(["gdbus", "call", "--session", "--dest", `org.kde.StatusNotifierItem-${pid}-1`, "--object-path",
       "/StatusNotifierItem", "--method", "org.kde.StatusNotifierItem.Activate", "0", "0"]);
  for (let i = 0; i < 3 && shownWindows(pid).length; ++i) {
    click();
    await sleep(1000);
  }
  if (shownWindows(pid).length) throw new Error("the main window did not hide");
}
const driver = direct ? null : await Driver.start(env);
let status = 0;
try {
  await waitFor("the fake watcher", () => watcher.stdout.includes("ready"));
  const s = direct ? null : await driver.newSession(BIN, ["--automation"]);
  if (s) await s.navigate("app://localhost/index.html");
  if (s) await waitFor("the bridge", async () => (await s.invoke("plugin:app|version")).ok);
  if (s) {
  const started = await s.invoke("timer_start", { issueKey: "PROJ-1" });
  await s.invoke("settings_set", { key: "show_tray_title", value: "true" });
  // IDLE_BASELINE=1: the same session without a timer or tray label, for comparison.
  const r = process.env.IDLE_BASELINE ? { ok: true } : await s.invoke("timer_update_tray_state", {
    iconName: "working",
    titleParams: {
      issueKey: "PROJ-1",
      startedAtMs: Date.parse(started.value.started_at),
      priorSegmentsSecs: 0,
      showIssueKey: true,
      showTime: true,
      showSeconds: true,
    },
    seq: 1,
  });
  if (!r.ok) throw new Error(JSON.stringify(r));
  }
  const pid = await waitFor("the app process", () => appPid());
  await sleep(Number(process.env.IDLE_SETTLE_MS || 15000));  // let start-up settle
  if (STATE !== "shown") {
    await enterState(pid);
    // WebKit's threads wind down for a while after the page is hidden.
    await sleep(Number(process.env.IDLE_STATE_SETTLE_MS || 20000));
  }
  const pids = tree(pid);
  const perBefore = new Map(pids.map((p) => [p, cpuTicks(p)]));
  const threads = (p) => {
    try {
      return fs.readdirSync(`/proc/${p}/task`).map(Number);
    } catch {
      return [];
    }
  };
  // [name, CPU ticks, voluntary context switches] of one thread: the
  // switches count how often it went to sleep, so they show how often it woke.
  const threadTicks = (p, t) => {
    try {
      const stat = fs.readFileSync(`/proc/${p}/task/${t}/stat`, "utf8");
      const f = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      const status = fs.readFileSync(`/proc/${p}/task/${t}/status`, "utf8");
      const woke = Number(/^voluntary_ctxt_switches:\s*(\d+)/m.exec(status)?.[1] ?? 0);
      return [stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")")), Number(f[11]) + Number(f[12]), woke];
    } catch {
      return ["?", 0, 0];
    }
  };
  // Nanoseconds a thread has run: finer than the clock ticks, which at these
  // loads count a handful per minute.
  const threadNs = (p, t) => {
    try {
      return Number(fs.readFileSync(`/proc/${p}/task/${t}/schedstat`, "utf8").split(" ")[0]);
    } catch {
      return 0;
    }
  };
  const treeNs = () => {
    const per = new Map();
    for (const p of tree(pid)) for (const t of threads(p)) per.set(`${p}/${t}`, threadNs(p, t));
    return per;
  };
  const threadBefore = new Map();
  for (const p of pids) for (const t of threads(p)) threadBefore.set(`${p}/${t}`, threadTicks(p, t));
  const nsBefore = treeNs();
  const before = pids.map(cpuTicks).reduce((a, b) => a + b, 0);
  const t0 = Date.now();
  await sleep(SECS * 1000);
  const nsAfter = treeNs();
  const after = tree(pid).map(cpuTicks).reduce((a, b) => a + b, 0);
  const wall = (Date.now() - t0) / 1000;
  // Threads that ended meanwhile are missing from the sum; the ticks of the
  // processes (which keep them) are printed beside it as a check.
  let ns = 0;
  for (const [k, v] of nsAfter) ns += v - (nsBefore.get(k) || 0);
  const percent = (ns / 1e9 / wall) * 100;
  const tickPercent = ((after - before) / TICKS / wall) * 100;
  const names = tree(pid).map((p) => {
    try {
      return fs.readFileSync(`/proc/${p}/comm`, "utf8").trim();
    } catch {
      return "?";
    }
  });
  console.log(`processes: ${names.join(", ")}`);
  for (const [i, p] of tree(pid).entries())
    console.log(`  ${names[i]}: ${((cpuTicks(p) - (perBefore.get(p) || 0)) / TICKS).toFixed(2)} s`);
  {
    let wakes = 0;
    for (const p of tree(pid))
      for (const t of threads(p)) {
        const [n, v, w] = threadTicks(p, t);
        const [, v0, w0] = threadBefore.get(`${p}/${t}`) || ["", 0, 0];
        const woke = (w - w0) / wall;
        wakes += w - w0;
        if (process.env.IDLE_THREADS && (v - v0 > 0 || w - w0 > 0))
          console.log(`    ${p}/${n}: ${v - v0} ticks, ${woke.toFixed(2)} wake-ups/s`);
      }
    console.log(`wake-ups: ${(wakes / wall).toFixed(2)}/s in all threads`);
  }
  console.log(`cpu time: ${(ns / 1e9).toFixed(3)} s over ${wall.toFixed(1)} s (clock ticks: ${((after - before) / TICKS).toFixed(2)} s, ${tickPercent.toFixed(3)} %)`);
  console.log(`idle cpu: ${percent.toFixed(3)} % of one core (target <= 0.5 %)`);
  if (percent > 0.5) status = 1;
  if (s) await s.close();
} catch (e) {
  console.error(e);
  status = 2;
} finally {
  if (driver) await driver.stop();
  if (direct) await stop(direct);
  await stop(watcher);
  fs.rmSync(dir, { recursive: true, force: true });
}
process.exit(status);
