// Idle CPU and wake-ups of the application against its floors, in interleaved
// rounds: each round measures every case once, in turn, through idle_cpu.sh,
// so that a change in the machine's load touches app and floor alike.
//   node bench/idle_rounds.mjs [BUILD_DIR] [ROUNDS] [SECONDS]   (build, 5, 30)
// Cases (IDLE_CASES, space-separated, default all, in this order):
//   label      floor: a bare GTK window whose GtkLabel steps each second
//   web        floor: a bare WebKitGTK window whose page steps a clock each second
//   web-hidden the same window hidden after its page loaded: what a hidden web
//              view costs by itself (shown beside the hidden app, no ratio)
//   no-timer   the app, main window shown, no timer
//   shown      the app, main window shown, a running timer counting in the tray label
//   hidden     the same with the main window hidden (the tray item's click)
//   minimized  the same with the main window minimized
// A case may name its own build directory: "shown@/tmp/other-build".
// Prints each round, then per case the median [min..max] of CPU % and
// wake-ups/s, and for each app case with a floor the median [min..max] of the
// per-round ratios app/floor (shown against web; hidden and minimized against
// label), with the load average before and after.
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";

const HERE = path.dirname(new URL(import.meta.url).pathname);
const BUILD = process.argv[2] || "build";
const ROUNDS = Number(process.argv[3] || 5);
const SECS = Number(process.argv[4] || 30);

const KINDS = {
  label: { what: "GtkLabel floor", env: { IDLE_FLOOR: "label" } },
  web: { what: "web clock floor", env: { IDLE_FLOOR: "web" } },
  "web-hidden": { what: "hidden bare web view", env: { IDLE_FLOOR: "web-hidden" } },
  "no-timer": { what: "no timer, window shown", env: { IDLE_DIRECT: "1" } },
  shown: { what: "timer, window shown", env: { IDLE_DIRECT: "1", IDLE_SEED_TIMER: "1" }, floor: "web" },
  hidden: {
    what: "timer, window hidden",
    env: { IDLE_DIRECT: "1", IDLE_SEED_TIMER: "1", IDLE_STATE: "hidden" },
    floor: "label",
  },
  minimized: {
    what: "timer, window minimized",
    env: { IDLE_DIRECT: "1", IDLE_SEED_TIMER: "1", IDLE_STATE: "minimized" },
    floor: "label",
  },
};

const cases = (process.env.IDLE_CASES || Object.keys(KINDS).join(" "))
  .split(/\s+/)
  .filter(Boolean)
  .map((entry) => {
    const [kind, build] = entry.split("@");
    if (!KINDS[kind]) throw new Error(`unknown case ${kind}`);
    return { name: entry, kind, build: build || BUILD, ...KINDS[kind] };
  });

const loadavg = () => fs.readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ");

function measure(c) {
  const env = { ...process.env, ...c.env };
  for (const k of ["IDLE_FLOOR", "IDLE_DIRECT", "IDLE_SEED_TIMER", "IDLE_STATE", "IDLE_THREADS"])
    if (!(k in c.env)) delete env[k];
  const r = spawnSync("bash", [path.join(HERE, "idle_cpu.sh"), c.build, String(SECS)], { env, encoding: "utf8" });
  const cpu = /^idle cpu: ([0-9.]+) %/m.exec(r.stdout || "");
  const wakes = /^wake-ups: ([0-9.]+)\/s/m.exec(r.stdout || "");
  if (!cpu || !wakes) {
    process.stderr.write(`${c.name}: no figure (exit ${r.status})\n${r.stdout}\n${r.stderr}\n`);
    return null;
  }
  return { cpu: Number(cpu[1]), wakes: Number(wakes[1]) };
}

function median(xs) {
  const s = [...xs].sort((a, b) => a - b);
  const m = Math.floor(s.length / 2);
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
}
const spread = (xs, digits) =>
  xs.length
    ? `${median(xs).toFixed(digits)} [${Math.min(...xs).toFixed(digits)}..${Math.max(...xs).toFixed(digits)}]`
    : "n/a";

const results = new Map(cases.map((c) => [c.name, []]));
const loadBefore = loadavg();
console.log(`load average before: ${loadBefore}`);
for (let round = 1; round <= ROUNDS; ++round) {
  const line = [];
  for (const c of cases) {
    const m = measure(c);
    results.get(c.name).push(m);
    line.push(`${c.name} ${m ? `${m.cpu.toFixed(3)} % ${m.wakes.toFixed(2)}/s` : "failed"}`);
  }
  console.log(`round ${round} (load ${loadavg()}): ${line.join(" | ")}`);
}
const loadAfter = loadavg();
console.log(`load average after: ${loadAfter}`);

let failed = false;
for (const c of cases) {
  const ok = results.get(c.name).filter(Boolean);
  if (ok.length < ROUNDS) failed = true;
  console.log(
    `idle ${c.name} (${c.what}): cpu ${spread(ok.map((m) => m.cpu), 3)} %, wake-ups ${spread(ok.map((m) => m.wakes), 2)}/s`,
  );
}
// Each app case against the floor of its own build's round; a floor case is
// found by kind.
for (const c of cases) {
  if (!c.floor) continue;
  const floor = cases.find((f) => f.kind === c.floor);
  if (!floor) continue;
  const app = results.get(c.name);
  const base = results.get(floor.name);
  const cpu = [];
  const wakes = [];
  for (let i = 0; i < ROUNDS; ++i) {
    if (!app[i] || !base[i]) continue;
    if (base[i].cpu > 0) cpu.push(app[i].cpu / base[i].cpu);
    if (base[i].wakes > 0) wakes.push(app[i].wakes / base[i].wakes);
  }
  console.log(
    `ratio ${c.name}/${floor.name} (${c.what} / ${floor.what}): cpu ${spread(cpu, 2)}, wake-ups ${spread(wakes, 2)} ` +
      `(median [min..max] of ${cpu.length} paired rounds; load ${loadBefore} -> ${loadAfter})`,
  );
}
process.exit(failed ? 1 : 0);
