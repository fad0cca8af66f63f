// Runs a list of end-to-end tests ({name, fn}) one after another, each under
// a time limit, and prints "ok - name" or "not ok - name" with the reason,
// then "N passed, N failed". A test that runs out of time is stopped: its
// requests and waits fail at once so that it unwinds, and whatever it
// started that still runs (the application, its web processes,
// WebKitWebDriver) is killed before the next test starts, so one hang never
// fails another test. E2E_ONLY=<text>[|<text>...] runs only the tests whose name
// holds one of the texts.
import { endMarked, singleInstanceHeld } from "./processes.mjs";
import { newTestScope, sleep } from "./webdriver.mjs";

export const TEST_LIMIT_MS = 180000;
// Every test marks its processes with this variable, its value starting with
// the runner's process id (see each file's testEnv).
const MARKER = "ZENTIK_E2E_RUN";
// How long a stopped test may take to stop its own processes.
const UNWIND_MS = 20000;

export async function runTests(tests, { limitMs = TEST_LIMIT_MS } = {}) {
  let passed = 0;
  let failed = 0;
  const only = process.env.E2E_ONLY;
  for (const { name, fn } of tests.filter((x) => !only || only.split("|").some((o) => x.name.includes(o)))) {
    const scope = newTestScope();
    const started = Date.now();
    const run = Promise.resolve().then(fn);
    let timer;
    const limit = new Promise((_, reject) => {
      timer = setTimeout(() => reject(new Error(`test did not finish in ${limitMs / 1000} s`)), limitMs);
    });
    try {
      await Promise.race([run, limit]);
      passed++;
      console.log(`ok - ${name} (${((Date.now() - started) / 1000).toFixed(1)} s)`);
    } catch (e) {
      failed++;
      console.log(`not ok - ${name}\n  ${(e && e.stack) || e}`.replace(/\n/g, "\n  "));
    } finally {
      clearTimeout(timer);
    }
    if (!scope.signal.aborted) scope.abort(new Error(`the test "${name}" was stopped`));
    // A test stopped by its limit still runs: let it unwind, then end what is left.
    await Promise.race([run.catch(() => {}), sleep(UNWIND_MS)]);
    const left = await endMarked(MARKER, `${process.pid}-`);
    if (left > 0) console.log(`# ended ${left} process(es) that "${name}" left running`);
    // The bus may take a moment to see an ended application's name go; until
    // it has, the next test's application would only hand over to it.
    const freeBy = Date.now() + 30000;
    while (singleInstanceHeld() && Date.now() < freeBy) await sleep(100);
    if (singleInstanceHeld()) console.log(`# the single-instance name is still held after "${name}"`);
  }
  console.log(`${passed} passed, ${failed} failed`);
  return { passed, failed };
}
