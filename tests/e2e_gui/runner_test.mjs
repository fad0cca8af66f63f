// Checks the end-to-end runner itself, without a display: a WebDriver request
// whose answer never comes fails its step after its limit, and a test that
// runs out of time is stopped, its processes killed, before the next test
// starts. Run by CTest: node runner_test.mjs
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import net from "node:net";

import { markedPids } from "./processes.mjs";
import { runTests } from "./runner.mjs";
import { Driver, sleep, waitFor } from "./webdriver.mjs";

const MARKER = "ZENTIK_E2E_RUN";

// A driver address that takes requests and never answers them; a driver
// belongs to the test that makes it.
const silent = net.createServer(() => {});
await new Promise((r) => silent.listen(0, "127.0.0.1", r));
const silentDriver = () => new Driver(null, silent.address().port);

// A process of a test, marked as every test marks its processes.
const marked = (name) =>
  spawn("sleep", ["600"], { env: { ...process.env, [MARKER]: `${process.pid}-${Date.now()}-${name}` }, stdio: "ignore" });

const seen = {};
const { passed, failed } = await runTests(
  [
    {
      name: "a request without an answer fails its step",
      fn: async () => {
        const driver = silentDriver();
        const started = Date.now();
        await assert.rejects(
          driver.request("GET", `${driver.url}/status`, undefined, { limitMs: 500 }),
          /GET http:\/\/127\.0\.0\.1:\d+\/status: no answer in 0\.5 s/,
        );
        seen.requestFailedAfter = Date.now() - started;
      },
    },
    {
      name: "a test that hangs",
      fn: async () => {
        const driver = silentDriver();
        const child = marked("hang");
        seen.hung = child.pid;
        try {
          // Hangs on a request and then on a wait, as a lost answer would.
          await driver.request("POST", `${driver.url}/session`, {}).catch(() => {});
          await waitFor("nothing", () => false, 600000);
        } catch (e) {
          seen.hangEndedWith = e.message;
          throw e;
        }
      },
    },
    {
      name: "the next test starts with nothing of the hung one left",
      fn: async () => {
        seen.leftWhenNextStarted = markedPids(MARKER, `${process.pid}-`);
      },
    },
  ],
  { limitMs: 2000 },
);
silent.close();

assert.deepEqual([passed, failed], [2, 1], "the hung test fails alone");
assert.ok(seen.requestFailedAfter < 10000, `the request failed after ${seen.requestFailedAfter} ms`);
assert.ok(seen.hung > 0);
assert.deepEqual(seen.leftWhenNextStarted, [], "the hung test's process was ended before the next test");
assert.match(seen.hangEndedWith ?? "", /the test "a test that hangs" was stopped/, "the hung test's wait ended with it");
await sleep(0);
console.log("runner checks passed");
