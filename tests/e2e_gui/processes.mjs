// Processes of the application under test, found through /proc and told apart
// from anything else on the machine by a marker in their environment.
import { spawn, execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { sleep, waitFor } from "./webdriver.mjs";

export function environOf(pid) {
  try {
    const raw = fs.readFileSync(`/proc/${pid}/environ`, "latin1");
    return Object.fromEntries(
      raw.split("\0").filter(Boolean).map((kv) => {
        const i = kv.indexOf("=");
        return [kv.slice(0, i), kv.slice(i + 1)];
      }),
    );
  } catch {
    return null;
  }
}

function exeOf(pid) {
  try {
    return fs.readlinkSync(`/proc/${pid}/exe`);
  } catch {
    return null;
  }
}

// Live processes running `binary` whose environment holds marker=value.
export function appPids(binary, marker, value) {
  const out = [];
  for (const name of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    if (exeOf(name) !== binary) continue;
    const env = environOf(name);
    if (env && env[marker] === value) out.push(Number(name));
  }
  return out;
}

// Live processes of any program whose environment holds `marker` with a value
// that starts with `prefix`: everything a run of the tests started (the
// application, its web and network processes, WebKitWebDriver, helpers),
// however it was started and whoever its parent is now.
export function markedPids(marker, prefix) {
  const out = [];
  for (const name of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(name) || Number(name) === process.pid) continue;
    const env = environOf(name);
    if (env && typeof env[marker] === "string" && env[marker].startsWith(prefix)) out.push(Number(name));
  }
  return out;
}

// Kills every process `markedPids` finds and waits until they are gone (a
// zombie, dead but not yet reaped by its parent, counts as gone). Answers
// how many there were.
export async function endMarked(marker, prefix, limitMs = 15000) {
  const alive = () => markedPids(marker, prefix).filter((pid) => !isZombie(pid));
  const found = alive();
  for (const pid of found) {
    try {
      process.kill(pid, "SIGKILL");
    } catch {}
  }
  const end = Date.now() + limitMs;
  while (alive().length > 0 && Date.now() < end) await sleep(100);
  return found.length;
}

// A killed process whose first thread is a zombie may still have other
// threads tearing down, which hold its files and its bus connection: it
// counts as gone only once they have ended too.
function isZombie(pid) {
  try {
    return /^\d+ \(.*\) Z /.test(fs.readFileSync(`/proc/${pid}/stat`, "utf8")) && fs.readdirSync(`/proc/${pid}/task`).length <= 1;
  } catch {
    return true;
  }
}

export function childrenOf(pid) {
  try {
    const text = fs.readFileSync(`/proc/${pid}/task/${pid}/children`, "utf8").trim();
    return text ? text.split(/\s+/).map(Number) : [];
  } catch {
    return [];
  }
}

export function commOf(pid) {
  try {
    return fs.readFileSync(`/proc/${pid}/comm`, "utf8").trim();
  } catch {
    return "";
  }
}

// Runs a command to its end; resolves with {code, stdout, stderr}.
export function run(cmd, args, env, limitMs = 30000) {
  return new Promise((resolve) => {
    const child = spawn(cmd, args, { env, stdio: ["ignore", "pipe", "pipe"] });
    let stdout = "";
    let stderr = "";
    child.stdout.on("data", (d) => (stdout += d));
    child.stderr.on("data", (d) => (stderr += d));
    const timer = setTimeout(() => child.kill("SIGKILL"), limitMs);
    child.on("exit", (code, signal) => {
      clearTimeout(timer);
      resolve({ code, signal, stdout, stderr });
    });
  });
}

// Starts a long-running process; the handle collects its output.
export function launch(cmd, args, env) {
  const child = spawn(cmd, args, { env, stdio: ["ignore", "pipe", "pipe"] });
  const handle = { child, stdout: "", stderr: "", exited: null };
  child.stdout.on("data", (d) => (handle.stdout += d));
  child.stderr.on("data", (d) => (handle.stderr += d));
  handle.exited = new Promise((r) => child.on("exit", (code, signal) => r({ code, signal })));
  return handle;
}

export async function stop(handle) {
  if (handle.child.exitCode !== null || handle.child.signalCode !== null) return;
  handle.child.kill("SIGTERM");
  const done = await Promise.race([handle.exited, sleep(5000).then(() => null)]);
  if (!done) handle.child.kill("SIGKILL");
}

// Waits until no process of this test is left; kills what remains after the limit.
export async function waitGone(binary, marker, value, limitMs = 10000) {
  try {
    await waitFor("the application to end", () => appPids(binary, marker, value).length === 0, limitMs);
  } catch {
    for (const pid of appPids(binary, marker, value)) {
      try {
        process.kill(pid, "SIGKILL");
      } catch {}
    }
  }
}

// Synchronous helpers stop the whole runner while they run, its time limits
// included, so each gets a limit of its own (`xdotool windowactivate --sync`
// waits for good for a window that never becomes active).
const SYNC = { encoding: "utf8", timeout: 30000, killSignal: "SIGKILL" };

// Whether a process holds the application's single-instance name on the
// session bus: a later launch then hands over to it instead of starting.
export function singleInstanceHeld() {
  try {
    const out = execFileSync(
      "gdbus",
      ["call", "--session", "--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
        "--method", "org.freedesktop.DBus.NameHasOwner", "app.zentik.time_tracker.SingleInstance"],
      SYNC,
    );
    return out.includes("true");
  } catch {
    return false;
  }
}

// X11 windows with exactly this title that are mapped.
export function visibleWindows(title) {
  try {
    const out = execFileSync("xdotool", ["search", "--onlyvisible", "--name", `^${title}$`], SYNC);
    return out.split("\n").filter(Boolean);
  } catch {
    return [];
  }
}

// The main window's X id, once it alone is on screen.
export const mainWindowOnScreen = () =>
  waitFor("the main window on screen", () => {
    const w = visibleWindows("Zentik Time Tracker");
    return w.length === 1 && w[0];
  });

export function netWmState(windowId) {
  try {
    return execFileSync("xprop", ["-id", windowId, "_NET_WM_STATE"], SYNC);
  } catch {
    return "";
  }
}

export function sqlite(dbFile, sql) {
  return execFileSync("sqlite3", [dbFile, sql], SYNC).trim();
}

export function windowsOfPid(pid) {
  try {
    const out = execFileSync("xdotool", ["search", "--onlyvisible", "--pid", String(pid)], SYNC);
    return out.split("\n").filter(Boolean);
  } catch {
    return [];
  }
}

export function xdotool(args) {
  return execFileSync("xdotool", args, SYNC);
}

// The pixels of a box of the window, as RGB triples, through the X server (what is painted, not what the page says).
export function windowPixels(win, box) {
  const file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), "zentik-shot-")), "w.png");
  try {
    execFileSync("import", ["-window", win, file]);
    const raw = execFileSync("convert", [file, "-crop", `${box.width}x${box.height}+${box.x}+${box.y}`, "+repage", "-depth", "8", "rgb:-"]);
    const px = [];
    for (let i = 0; i + 2 < raw.length; i += 3) px.push([raw[i], raw[i + 1], raw[i + 2]]);
    return px;
  } finally {
    fs.rmSync(path.dirname(file), { recursive: true, force: true });
  }
}
