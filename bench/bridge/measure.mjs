// Driven by run.sh: starts the app through WebKitWebDriver and times, inside
// the page, sequential round trips through the bridge: a built-in operation
// answered on the GUI thread (plugin:app|version), a dispatcher command
// (get_always_on_top) and a task command that reads the database
// (settings_get). WebDriver's own latency is outside the measured loop.
import fs from "node:fs";
import os from "node:os";
import path from "node:path";

import { Driver, waitFor } from "../../tests/e2e_gui/webdriver.mjs";

const BIN = process.argv[2];
const CALLS = Number(process.argv[3] || 500);
const BATCH = 25;
const dir = fs.mkdtempSync(path.join(os.tmpdir(), "zentik-bridge-"));
const env = {
  ...process.env,
  XDG_DATA_HOME: path.join(dir, "data"),
  XDG_CACHE_HOME: path.join(dir, "cache"),
  XDG_CONFIG_HOME: path.join(dir, "config"),
  NO_AT_BRIDGE: "1",
};

const driver = await Driver.start(env);
let status = 0;
try {
  const s = await driver.newSession(BIN, ["--automation"]);
  await s.navigate("app://localhost/index.html");
  await waitFor("the bridge", async () => (await s.invoke("plugin:app|version")).ok);
  const cases = [
    ["plugin:app|version", {}],
    ["get_always_on_top", {}],
    ["settings_get", { key: "theme" }],
  ];
  for (const [cmd, args] of cases) {
    // The page's clock is coarse (whole milliseconds), so calls are timed in
    // batches of BATCH and each batch's mean is one sample.
    const means = await s.executeAsync(
      `const [cmd, args, n, batch, done] = arguments;
       const post = () => window.webkit.messageHandlers.zentik.postMessage({cmd, args});
       (async () => {
         for (let i = 0; i < 20; i++) await post();
         const out = [];
         for (let b = 0; b < n / batch; b++) {
           const t0 = performance.now();
           for (let i = 0; i < batch; i++) await post();
           out.push((performance.now() - t0) / batch);
         }
         done(out);
       })().catch((e) => done(String(e)));`,
      [cmd, args, CALLS, BATCH],
    );
    if (!Array.isArray(means)) throw new Error(`${cmd}: ${means}`);
    means.sort((a, b) => a - b);
    const median = means[Math.floor(means.length / 2)];
    console.log(
      `bridge ${cmd}: median ${median.toFixed(3)} ms, max ${means.at(-1).toFixed(3)} ms (means of ${means.length} batches of ${BATCH} calls)`,
    );
  }
  await s.close();
} catch (e) {
  console.error(`bridge: ${(e && e.stack) || e}`);
  status = 1;
} finally {
  await driver.stop();
  fs.rmSync(dir, { recursive: true, force: true });
}
process.exit(status);
