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
    const times = await s.executeAsync(
      `const [cmd, args, n, done] = arguments;
       const post = () => window.webkit.messageHandlers.zentik.postMessage({cmd, args});
       (async () => {
         for (let i = 0; i < 20; i++) await post();
         const out = [];
         for (let i = 0; i < n; i++) {
           const t0 = performance.now();
           await post();
           out.push(performance.now() - t0);
         }
         done(out);
       })().catch((e) => done(String(e)));`,
      [cmd, args, CALLS],
    );
    if (!Array.isArray(times)) throw new Error(`${cmd}: ${times}`);
    times.sort((a, b) => a - b);
    const at = (q) => times[Math.min(times.length - 1, Math.floor(q * times.length))];
    console.log(`bridge ${cmd}: median ${at(0.5).toFixed(3)} ms, p95 ${at(0.95).toFixed(3)} ms over ${CALLS} calls`);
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
