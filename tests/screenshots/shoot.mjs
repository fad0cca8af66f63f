// Drives the application through WebKitWebDriver and photographs its windows
// with ImageMagick's `import`: node shoot.mjs BINARY OUT_DIR WORK_DIR
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import path from "node:path";
import { Driver, sleep, waitFor } from "../e2e_gui/webdriver.mjs";

const [BIN, OUT, WORK] = process.argv.slice(2);
const APP_URL = "app://localhost/index.html";
const MAIN_TITLE = "Zentik Time Tracker";
const SETTINGS_TITLE = "Settings — Zentik Time Tracker";
const TABS = ["general", "jira", "tracking", "calendar"];

function windowId(title) {
  try {
    const out = execFileSync("xdotool", ["search", "--onlyvisible", "--name", `^${title}$`], { encoding: "utf8" });
    return out.split("\n").filter(Boolean)[0] ?? null;
  } catch {
    return null;
  }
}

function shoot(title, name) {
  const id = windowId(title);
  if (!id) throw new Error(`no window titled ${title}`);
  const file = path.join(OUT, `${name}.png`);
  execFileSync("import", ["-window", id, file]);
  console.log(file);
}

// Fonts and the fade-in animations settle before a picture is taken.
const settle = () => sleep(700);

// An update feed on 127.0.0.1: nothing to offer until `offer` is set.
async function startFeed() {
  const feed = { offer: null };
  const server = http.createServer((req, res) => {
    if (req.url !== "/zentik/releases/linux/x86_64/latest.json" || !feed.offer) {
      res.writeHead(204);
      return res.end();
    }
    res.writeHead(200, { "content-type": "application/json" });
    res.end(JSON.stringify(feed.offer));
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  feed.url = `http://127.0.0.1:${server.address().port}`;
  feed.close = () => new Promise((r) => server.close(r));
  return feed;
}

async function run(theme, feed) {
  const data = path.join(WORK, theme);
  const env = { ...process.env, XDG_DATA_HOME: data, XDG_CONFIG_HOME: path.join(data, "config") };
  const driver = await Driver.start(env);
  try {
    const s = await driver.newSession(BIN, ["--automation", "--update-url", feed.url]);
    try {
      await s.navigate(APP_URL);
      await waitFor("the bridge", async () => (await s.invoke("plugin:app|version")).ok);
      await s.invoke("settings_set", { key: "theme", value: theme });
      // Load the page again so that it starts with the stored theme.
      await s.navigate(APP_URL);
      await waitFor("the theme", async () =>
        (await s.execute("return document.documentElement.getAttribute('data-theme');")) === theme,
      );
      await waitFor("the main window", () => windowId(MAIN_TITLE));
      await settle();
      shoot(MAIN_TITLE, `main-${theme}`);

      // The same window with an update on offer (the page checks when it starts).
      feed.offer = {
        version: "0.7.0",
        notes: "## Fixes\n- one",
        platforms: { "linux-x86_64": { url: `${feed.url}/pkg`, signature: "" } },
      };
      await s.navigate(APP_URL);
      await waitFor("the update banner", async () =>
        (await s.execute("return document.querySelector('.update-banner') !== null;")),
      );
      await settle();
      shoot(MAIN_TITLE, `main-update-${theme}`);
      feed.offer = null;

      await s.invoke("plugin:window|create", {
        label: "settings",
        url: "index.html?view=settings&tab=general",
        title: SETTINGS_TITLE,
        width: 980,
        height: 640,
        minWidth: 820,
        minHeight: 540,
        center: true,
        resizable: true,
        decorations: true,
        alwaysOnTop: false,
        skipTaskbar: false,
        visible: true,
      });
      await waitFor("the settings window", () => windowId(SETTINGS_TITLE));
      for (const tab of TABS) {
        await s.invoke("plugin:event|emit_to", { target: "settings", event: "settings-open-tab", payload: { tab } });
        await settle();
        shoot(SETTINGS_TITLE, `settings-${tab}-${theme}`);
      }
    } finally {
      await s.close();
    }
  } finally {
    await driver.stop();
  }
}

fs.mkdirSync(OUT, { recursive: true });
const feed = await startFeed();
try {
  for (const theme of ["light", "dark"]) await run(theme, feed);
} finally {
  await feed.close();
}
