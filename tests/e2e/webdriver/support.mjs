// What the window suites share: a free port, bounded polling, the WebDriver wire calls, the
// driver and its sessions, and a person's pointer and keys.
import { spawn } from "node:child_process";
import { mkdirSync, mkdtempSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";

export function freePort() {
  return new Promise((resolve) => {
    const server = createServer();
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// The environment that points the app into `home`: its runtime folder (made here) and database.
function appEnv(home) {
  mkdirSync(join(home, "run"), { mode: 0o700, recursive: true });
  return {
    ...process.env,
    HOME: home,
    XDG_RUNTIME_DIR: join(home, "run"),
    VORLIK_DB: join(home, "vorlik.db"),
  };
}

// A fresh home for one launch of the app, and the environment that points the app into it.
export function appHome(prefix) {
  const home = mkdtempSync(join(tmpdir(), `vorlik-${prefix}-`));
  return { home, env: appEnv(home) };
}

export async function until(what, check, timeoutMs = 20_000) {
  const deadline = Date.now() + timeoutMs;
  let last;
  while (Date.now() < deadline) {
    try {
      last = await check();
      if (last) return last;
    } catch (error) {
      last = error;
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`timed out waiting for ${what}: ${last}`);
}

// One WebDriver request against the driver at `base`; answers the reply's value.
export async function webDriverCall(base, method, path, body) {
  const response = await fetch(`${base}${path}`, {
    method,
    headers: { "Content-Type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal: AbortSignal.timeout(30_000),
  });
  const json = await response.json();
  if (!response.ok) throw new Error(`${method} ${path}: ${JSON.stringify(json.value)}`);
  return json.value;
}

// WebKitWebDriver with a home of its own: the app's data, runtime folder and database live in it.
export async function startDriver(home, env = {}) {
  const port = await freePort();
  const base = `http://127.0.0.1:${port}`;
  const driver = spawn("WebKitWebDriver", [`--port=${port}`], {
    stdio: ["ignore", "pipe", "pipe"],
    env: {
      ...appEnv(home),
      XDG_DATA_HOME: join(home, "data"),
      VORLIK_DB: join(home, "data", "vorlik.db"),
      ...env,
    },
  });
  // What the driver and the app it starts print joins the suite's output, so a window that
  // went away mid-test leaves its reason there.
  for (const stream of [driver.stdout, driver.stderr]) stream.pipe(process.stderr, { end: false });
  await until("WebKitWebDriver", async () => (await fetch(`${base}/status`)).ok);
  return { driver, base };
}

// A session is the app started in its window; deleting the session closes it.
export async function openSession(base, binary) {
  const created = await webDriverCall(base, "POST", "/session", {
    capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary, args: ["--automation"] } } },
  });
  return created.sessionId;
}

export const elementKey = "element-6066-11e4-a52e-4f735466cecf";
const keyCodes = { Enter: "\uE007", Escape: "\uE00C" };

function keyActions(text) {
  const keys = [];
  for (const part of text.split(/(\{\w+\})/)) {
    const named = /^\{(\w+)\}$/.exec(part);
    for (const key of named ? [keyCodes[named[1]]] : [...part])
      keys.push({ type: "keyDown", value: key }, { type: "keyUp", value: key });
  }
  return keys;
}

// What a person does in the window, through WebDriver actions: the pointer moves to an element
// and presses, keys go down and up. Elements are found by CSS, or by XPath when they start "//".
export function person(base, session) {
  const wd = (method, path, body) => webDriverCall(base, method, `/session/${session}${path}`, body);
  const run = (script, args = []) => wd("POST", "/execute/sync", { script, args });
  const find = (selector) =>
    until(selector, async () => {
      const using = selector.startsWith("//") ? "xpath" : "css selector";
      const found = await wd("POST", "/elements", { using, value: selector });
      for (const element of found) {
        const id = element[elementKey];
        if (await wd("GET", `/element/${id}/displayed`)) return id;
      }
      return null;
    });
  const act = (actions) => wd("POST", "/actions", { actions }).then(() => wd("DELETE", "/actions"));
  return {
    run,
    find,
    bodyText: () => run("return document.body.innerText"),
    async click(selector) {
      // A list drawn again between finding and pointing replaces the element; a person would
      // simply point at the new one, so a stale element is looked up afresh.
      for (let attempt = 1; ; attempt++) {
        const element = await find(selector);
        try {
          // A person scrolls to what lies below the fold before pointing at it.
          await run("arguments[0].scrollIntoView({ block: 'center' })", [{ [elementKey]: element }]);
          await act([
            {
              type: "pointer",
              id: "mouse",
              parameters: { pointerType: "mouse" },
              actions: [
                { type: "pointerMove", duration: 0, origin: { [elementKey]: element }, x: 0, y: 0 },
                { type: "pointerDown", button: 0 },
                { type: "pointerUp", button: 0 },
              ],
            },
          ]);
          return;
        } catch (error) {
          if (attempt >= 3 || !String(error.message).includes("stale element reference")) throw error;
        }
      }
    },
    // Types `text` into whatever has the focus; names in braces are keys ("{Enter}").
    async type(text) {
      await act([{ type: "key", id: "keyboard", actions: keyActions(text) }]);
    },
    // Types `text` and presses on `selector` in one go, the press on the tick after the last key.
    async typeThenClick(text, selector) {
      const element = await find(selector);
      const keys = keyActions(text);
      await act([
        { type: "key", id: "keyboard", actions: keys },
        {
          type: "pointer",
          id: "mouse",
          parameters: { pointerType: "mouse" },
          actions: [
            ...keys.map(() => ({ type: "pause", duration: 0 })),
            { type: "pointerMove", duration: 0, origin: { [elementKey]: element }, x: 0, y: 0 },
            { type: "pointerDown", button: 0 },
            { type: "pointerUp", button: 0 },
          ],
        },
      ]);
    },
    reload: () => wd("POST", "/refresh", {}),
    sees: (text, timeoutMs) =>
      until(`"${text}" on the page`, async () => (await run("return document.body.innerText")).includes(text), timeoutMs),
  };
}

// The first steps of a person's session: a repository added from the welcome page.
export async function addRepository(me, path, name) {
  await me.sees("Welcome to vorlik");
  await me.click("//button[normalize-space()='Add a repository']");
  await me.click("input[placeholder^='Paste a repository path']");
  await me.type(`${path}{Enter}`);
  await me.sees(`What are we doing in ${name}?`);
}

// Waits until Settings shows Azure OpenAI ready.
export const azureReady = (me) =>
  until("Azure OpenAI ready", async () =>
    (await me.run("return document.querySelector('[data-testid=provider-card-azure]')?.innerText ?? ''")).includes(
      "ready",
    ),
  );

// A Build thread on gpt-4o-mini started from the new-thread page with `text`.
export async function startBuildThread(me, text) {
  await me.click("//button[.//span[normalize-space()='Build']]");
  await me.click('button[aria-label="Model"]');
  await me.type("gpt-4o-mini");
  await me.click("//*[@role='menuitem'][@title='gpt-4o-mini']");
  await me.click('textarea[aria-label="First message"]');
  await me.type(`${text}{Enter}`);
}
