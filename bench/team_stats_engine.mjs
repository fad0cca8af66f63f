// Benchmark of the team statistics engine: every figure the team statistics
// window derives from one answer (the four breakdowns, missing time and
// estimate against actual) over 20 people with 2,000 worklogs each.
//   node bench/team_stats_engine.mjs        (prints the timings; exits 1 over budget)
// The engine is TypeScript; it and the modules it imports are transpiled with
// the interface's own TypeScript compiler.
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { createRequire } from "node:module";
import { fileURLToPath, pathToFileURL } from "node:url";

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const require = createRequire(path.join(ROOT, "ui", "package.json"));
const ts = require("typescript");

// The engine and the interface modules it imports, each transpiled beside the others.
const tmp = fs.mkdtempSync(path.join(os.tmpdir(), "zentik-engine-bench-"));
const SRC = path.join(ROOT, "ui/src");
const written = new Set();
function transpile(file) {
  if (written.has(file)) return;
  written.add(file);
  const source = fs.readFileSync(file, "utf8");
  let js = ts.transpileModule(source, {
    compilerOptions: { module: ts.ModuleKind.ESNext, target: ts.ScriptTarget.ES2022, verbatimModuleSyntax: false },
  }).outputText;
  js = js.replace(/(from\s*["'])(\.{1,2}\/[^"']*)(["'])/g, (_, a, target, b) => {
    transpile(path.resolve(path.dirname(file), `${target}.ts`));
    return `${a}${target}.mjs${b}`;
  });
  const out = path.join(tmp, path.relative(SRC, file)).replace(/\.ts$/, ".mjs");
  fs.mkdirSync(path.dirname(out), { recursive: true });
  fs.writeFileSync(out, js);
}
const entry = path.join(SRC, "features/teams/engine.ts");
transpile(entry);
const engine = await import(pathToFileURL(path.join(tmp, "features/teams/engine.mjs")).href);
fs.rmSync(tmp, { recursive: true, force: true });

const PEOPLE = 20;
const PER_PERSON = 2000;
const ISSUES = 400;
const BUDGET_MS = 20;

// A deterministic data set: a month of worklogs over 400 issues in 8 projects and 40 epics.
let seed = 42;
const rand = (n) => {
  seed = (seed * 1103515245 + 12345) & 0x7fffffff;
  return (seed >>> 16) % n;
};
const members = Array.from({ length: PEOPLE }, (_, i) => ({
  account_id: `acc-${i}`,
  display_name: `Person ${i}`,
  email: null,
  avatar_url: null,
}));
const issues = Array.from({ length: ISSUES }, (_, i) => ({
  issue_key: `P${i % 8}-${i}`,
  summary: `Issue ${i}`,
  status: "In Progress",
  project_key: `P${i % 8}`,
  parent_key: i % 5 === 0 ? null : `P${i % 8}-E${i % 40}`,
  parent_summary: i % 5 === 0 ? null : `Epic ${i % 40}`,
  original_estimate_seconds: i % 3 === 0 ? null : 3600 * (1 + (i % 16)),
}));
const worklogs = [];
for (const m of members)
  for (let k = 0; k < PER_PERSON; k++) {
    const issue = issues[rand(ISSUES)];
    const day = 1 + rand(28);
    worklogs.push({
      id: String(worklogs.length),
      issue_key: issue.issue_key,
      issue_summary: issue.summary,
      started_at: `2025-02-${String(day).padStart(2, "0")}T09:00:00+01:00`,
      duration_seconds: 900 * (1 + rand(16)),
      description: "",
      author_name: m.display_name,
      author_account_id: m.account_id,
    });
  }
const range = { from: "2025-02-01", to: "2025-02-28" };
const now = new Date(2025, 2, 15, 12);

function allFigures() {
  return [
    engine.statsByPerson(worklogs, members).length,
    engine.statsByIssue(worklogs, issues).length,
    engine.statsByEpic(worklogs, issues).length,
    engine.statsByProject(worklogs, issues).length,
    engine.missingTime(members, worklogs, range, 8, false, now).length,
    engine.estimateVsActual(issues, worklogs).length,
  ];
}

function time(fn, runs) {
  const samples = [];
  for (let i = 0; i < runs; i++) {
    const t0 = process.hrtime.bigint();
    fn();
    samples.push(Number(process.hrtime.bigint() - t0) / 1e6);
  }
  samples.sort((a, b) => a - b);
  return { median: samples[Math.floor(runs / 2)], p95: samples[Math.floor(runs * 0.95)], max: samples[runs - 1] };
}

for (let i = 0; i < 20; i++) allFigures(); // warm-up
const counts = allFigures();
const all = time(allFigures, 100);
const parts = {
  statsByPerson: time(() => engine.statsByPerson(worklogs, members), 100),
  statsByIssue: time(() => engine.statsByIssue(worklogs, issues), 100),
  statsByEpic: time(() => engine.statsByEpic(worklogs, issues), 100),
  statsByProject: time(() => engine.statsByProject(worklogs, issues), 100),
  missingTime: time(() => engine.missingTime(members, worklogs, range, 8, false, now), 100),
  estimateVsActual: time(() => engine.estimateVsActual(issues, worklogs), 100),
};

const fmt = (r) => `median ${r.median.toFixed(2)} ms, p95 ${r.p95.toFixed(2)} ms, max ${r.max.toFixed(2)} ms`;
console.log(`team statistics engine: ${PEOPLE} people x ${PER_PERSON} worklogs = ${worklogs.length} worklogs, ${ISSUES} issues`);
console.log(`rows: person ${counts[0]}, issue ${counts[1]}, epic ${counts[2]}, project ${counts[3]}, missing ${counts[4]}, estimate ${counts[5]}`);
for (const [name, r] of Object.entries(parts)) console.log(`  ${name.padEnd(17)} ${fmt(r)}`);
console.log(`  ${"all figures".padEnd(17)} ${fmt(all)}  (budget ${BUDGET_MS} ms)`);
if (all.median > BUDGET_MS) {
  console.log("over budget");
  process.exit(1);
}
