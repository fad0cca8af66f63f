// Starts build/fake-jira-server (found beside the application binary) on
// 127.0.0.1 and stops it, answering the requests it received.
import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";

import { waitFor } from "./webdriver.mjs";

export const FAKE_EMAIL = "mia@example.com";
export const FAKE_TOKEN = "e2e-api-token";
export const FAKE_NAME = "Mia Krystof";
export const basicAuth = (email, token) => `Basic ${Buffer.from(`${email}:${token}`).toString("base64")}`;

export async function startFakeJira(appBinary, args = []) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "zentik-fake-jira-"));
  const portFile = path.join(dir, "port");
  const log = path.join(dir, "requests.jsonl");
  const bin = path.join(path.dirname(appBinary), "fake-jira-server");
  const proc = spawn(
    bin,
    ["--port-file", portFile, "--log", log, "--expect-auth", basicAuth(FAKE_EMAIL, FAKE_TOKEN), ...args],
    { stdio: ["ignore", "ignore", "inherit"] },
  );
  const port = await waitFor("the fake Jira", () => fs.existsSync(portFile) && Number(fs.readFileSync(portFile, "utf8")));
  // The requests received so far, in order (the server writes each whole line as it arrives).
  const received = () => {
    const text = fs.existsSync(log) ? fs.readFileSync(log, "utf8") : "";
    return text.slice(0, text.lastIndexOf("\n") + 1).split("\n").filter(Boolean).map((l) => JSON.parse(l));
  };
  return {
    base: `http://127.0.0.1:${port}`,
    requests: received,
    // Stops the server and answers every request it received, in order.
    async stop() {
      if (proc.exitCode === null) {
        const exited = new Promise((r) => proc.once("exit", r));
        proc.kill("SIGTERM");
        await exited;
      }
      const all = received();
      fs.rmSync(dir, { recursive: true, force: true });
      return all;
    },
  };
}
