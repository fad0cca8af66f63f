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

// Polls `probe` until it returns a truthy value; fails with `what` after `limitMs`.
export async function waitFor(what, probe, limitMs = 15000) {
  const end = Date.now() + limitMs;
  let last;
  while (Date.now() < end) {
    try {
      last = await probe();
      if (last) return last;
    } catch (e) {
      last = e;
    }
    await sleep(100);
  }
  throw new Error(`timed out waiting for ${what} (last: ${last instanceof Error ? last.message : JSON.stringify(last)})`);
}

async function request(method, url, body) {
  const res = await fetch(url, {
    method,
    headers: body === undefined ? {} : { "content-type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await res.text();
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
    await waitFor("WebKitWebDriver", async () => (await request("GET", `${driver.url}/status`)).ready !== undefined);
    return driver;
  }

  async newSession(binary, args) {
    const value = await request("POST", `${this.url}/session`, {
      capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary, args } } },
    });
    return new Session(this, value.sessionId);
  }

  // A session on the browser of `target`, as it is.
  async attach() {
    const value = await request("POST", `${this.url}/session`, { capabilities: { alwaysMatch: {} } });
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
  navigate(url) {
    return request("POST", `${this.base}/url`, { url });
  }
  execute(script, args = []) {
    return request("POST", `${this.base}/execute/sync`, { script, args });
  }
  executeAsync(script, args = []) {
    return request("POST", `${this.base}/execute/async`, { script, args });
  }
  rect() {
    return request("GET", `${this.base}/window/rect`);
  }
  setRect(rect) {
    return request("POST", `${this.base}/window/rect`, rect);
  }
  async find(css) {
    const v = await request("POST", `${this.base}/element`, { using: "css selector", value: css });
    return v[ELEMENT];
  }
  async close() {
    try {
      await request("DELETE", this.base);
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
