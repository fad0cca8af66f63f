// A small W3C WebDriver client for WebKitWebDriver, on Node's global fetch.
import { spawn } from "node:child_process";
import net from "node:net";

const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The longest any one WebDriver request may take. Above the driver's own
// 30 s script limit and a loaded machine's slowest start of a browser, far
// below a test's limit: an answer that never comes fails that step with what
// was asked, instead of holding the test until its time runs out.
export const REQUEST_LIMIT_MS = 60000;

// Everything a test starts through this client belongs to the test's scope.
// The runner ends the scope when the test's time runs out; from then on every
// request and wait of that test fails at once, so the test unwinds (its
// drivers and applications are stopped) before the next one begins.
let scope = new AbortController();
export function newTestScope() {
  scope = new AbortController();
  return scope;
}

function checkScope(signal) {
  if (signal.aborted) throw signal.reason instanceof Error ? signal.reason : new Error(String(signal.reason));
}

// Polls `probe` until it returns a truthy value; fails with `what` after
// `limitMs`, also when a probe is still waiting for its answer then. The
// default is sized for a machine running several times more work than it has
// cores, where a page can go unscheduled for well over ten seconds.
export const WAIT_MS = 30000;
export async function waitFor(what, probe, limitMs = WAIT_MS) {
  const signal = scope.signal;
  const end = Date.now() + limitMs;
  const outOfTime = Symbol("out of time");
  let last;
  while (Date.now() < end) {
    checkScope(signal);
    let timer;
    const expiry = new Promise((resolve) => (timer = setTimeout(resolve, Math.max(0, end - Date.now()), outOfTime)));
    try {
      const got = await Promise.race([Promise.resolve().then(probe), expiry]);
      if (got === outOfTime) {
        last = new Error("the last probe had no answer yet");
        break;
      }
      last = got;
      if (last) return last;
    } catch (e) {
      last = e;
    } finally {
      clearTimeout(timer);
    }
    await sleep(100);
  }
  checkScope(signal);
  throw new Error(`timed out waiting for ${what} (last: ${last instanceof Error ? last.message : JSON.stringify(last)})`);
}

// One WebDriver request, answered within `limitMs` or failed.
async function request(method, url, body, { signal = scope.signal, limitMs = REQUEST_LIMIT_MS } = {}) {
  checkScope(signal);
  const limit = AbortSignal.timeout(limitMs);
  let res;
  let text;
  try {
    res = await fetch(url, {
      method,
      headers: body === undefined ? {} : { "content-type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: AbortSignal.any([signal, limit]),
    });
    text = await res.text();
  } catch (e) {
    checkScope(signal);
    if (limit.aborted) throw new Error(`${method} ${url}: no answer in ${limitMs / 1000} s`);
    throw e;
  }
  let json;
  try {
    json = JSON.parse(text);
  } catch {
    throw new Error(`${method} ${url}: not JSON (${res.status}): ${text.slice(0, 200)}`);
  }
  if (!res.ok) {
    const v = json.value || {};
    throw new Error(`${method} ${url}: ${v.error || res.status}: ${v.message || text.slice(0, 200)}`);
  }
  return json.value;
}

// One WebKitWebDriver process with its own environment (the app inherits it).
export class Driver {
  constructor(proc, port) {
    this.proc = proc;
    this.url = `http://127.0.0.1:${port}`;
    this.log = "";
    this.signal = scope.signal;
  }

  // With `target` ("127.0.0.1:<port>"), the driver attaches to a browser
  // that is already running with WEBKIT_INSPECTOR_SERVER at that address.
  static async start(env, target) {
    const port = await freePort();
    const args = [`--port=${port}`, ...(target ? [`--target=${target}`] : [])];
    const proc = spawn("WebKitWebDriver", args, { env, stdio: ["ignore", "pipe", "pipe"] });
    const driver = new Driver(proc, port);
    proc.stdout.on("data", (d) => (driver.log += d));
    proc.stderr.on("data", (d) => (driver.log += d));
    await waitFor(
      "WebKitWebDriver",
      async () => (await driver.request("GET", `${driver.url}/status`, undefined, { limitMs: 5000 })).ready !== undefined,
      30000,
    );
    return driver;
  }

  request(method, url, body, options = {}) {
    return request(method, url, body, { signal: this.signal, ...options });
  }

  async newSession(binary, args) {
    const value = await this.request("POST", `${this.url}/session`, {
      capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary, args } } },
    });
    return new Session(this, value.sessionId);
  }

  // A session on the browser of `target`, as it is.
  async attach(limitMs = REQUEST_LIMIT_MS) {
    const value = await this.request("POST", `${this.url}/session`, { capabilities: { alwaysMatch: {} } }, { limitMs });
    return new Session(this, value.sessionId);
  }

  async stop() {
    if (this.proc.exitCode !== null) return;
    const exited = new Promise((r) => this.proc.once("exit", r));
    this.proc.kill("SIGTERM");
    await Promise.race([exited, sleep(3000)]);
    if (this.proc.exitCode === null) this.proc.kill("SIGKILL");
  }
}

export class Session {
  constructor(driver, id) {
    this.driver = driver;
    this.base = `${driver.url}/session/${id}`;
  }
  // Any W3C call on this session: `route` is the part after the session's address.
  call(method, route, body, options) {
    return this.driver.request(method, `${this.base}${route}`, body, options);
  }
  navigate(url) {
    return this.call("POST", "/url", { url });
  }
  execute(script, args = []) {
    return this.call("POST", "/execute/sync", { script, args });
  }
  executeAsync(script, args = []) {
    return this.call("POST", "/execute/async", { script, args });
  }
  rect() {
    return this.call("GET", "/window/rect");
  }
  setRect(rect) {
    return this.call("POST", "/window/rect", rect);
  }
  // A window that has just opened or changed may not have drawn the element
  // yet: it is looked for again until the wait's limit.
  find(css, limitMs = WAIT_MS) {
    return waitFor(`the element ${css}`, async () => {
      const v = await this.call("POST", "/element", { using: "css selector", value: css });
      return v[ELEMENT];
    }, limitMs);
  }
  async close() {
    try {
      await this.call("DELETE", "", undefined, { limitMs: 15000 });
    } catch {
      // The application may have ended already.
    }
  }

  // Posts one message through the page's bridge; resolves with the envelope.
  invoke(cmd, args = {}) {
    return this.executeAsync(
      `const [cmd, args, done] = arguments;
       window.webkit.messageHandlers.zentik.postMessage({cmd, args}).then(
         (r) => done(r), (e) => done({rejected: String(e)}));`,
      [cmd, args],
    );
  }
}
