// Drives the real window through WebKitWebDriver: run under a virtual display with
// VORLIK_BINARY naming the application and VORLIK_E2E_OUT a folder for screenshots.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { chmodSync, existsSync, mkdtempSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";

import { openSession, person, startDriver, until, webDriverCall } from "./support.mjs";

const binary = process.env.VORLIK_BINARY;
const outDir = process.env.VORLIK_E2E_OUT ?? tmpdir();
const home = mkdtempSync(join(tmpdir(), "vorlik-webdriver-"));

let driver;
let base;
let session;

const wd = (method, path, body) => webDriverCall(base, method, path, body);

const run = (script, args = []) => wd("POST", `/session/${session}/execute/sync`, { script, args });
const runAsync = (script, args = []) =>
  wd("POST", `/session/${session}/execute/async`, { script, args });

before(async () => {
  assert.ok(binary, "VORLIK_BINARY must name the application");
  // A stand-in for the desktop's opener that only notes what it was asked to open.
  mkdirSync(join(home, "bin"));
  writeFileSync(join(home, "bin", "xdg-open"), `#!/bin/sh\nprintf '%s\\n' "$@" >> "${home}/opened"\n`);
  chmodSync(join(home, "bin", "xdg-open"), 0o755);
  ({ driver, base } = await startDriver(home, { PATH: `${join(home, "bin")}:${process.env.PATH}` }));
  session = await openSession(base, binary);
});

after(async () => {
  if (session) await wd("DELETE", `/session/${session}`).catch(() => {});
  driver?.kill();
});

test("the window shows the boot page served from the binary", async () => {
  const url = await wd("GET", `/session/${session}/url`);
  assert.equal(url, "vorlik://app/index.html");
  assert.equal(await wd("GET", `/session/${session}/title`), "Vorlik");
  const text = await until("the boot page", async () => {
    const body = await run("return document.body.innerText");
    return body.includes("Welcome to vorlik") ? body : null;
  });
  assert.match(text, /vorlik/);
  assert.equal(await run("return document.visibilityState"), "visible");
  // The whole virtual screen, so the picture shows the native window as a person sees it.
  const shot = join(outDir, "window-boot.png");
  const taken = spawnSync("import", ["-window", "root", shot], { timeout: 20_000 });
  assert.equal(taken.status, 0, String(taken.stderr));
  assert.equal(readFileSync(shot).subarray(1, 4).toString(), "PNG");
});

test("app_info answers through the bridge with its keys in order", async () => {
  const result = await runAsync(
    "const done = arguments[arguments.length - 1];" +
      "window.__VORLIK_IPC__.invoke('app_info', {}).then(v => done(JSON.stringify(v)), e => done('rejected: ' + JSON.stringify(e)));",
  );
  const info = JSON.parse(result);
  assert.deepEqual(Object.keys(info), ["name", "version", "repoRoots", "dbPath", "copilotRuntimeUrl"]);
  assert.equal(info.name, "vorlik");
  assert.equal(info.dbPath, join(home, "data", "vorlik.db"));
});

test("rejections keep their exact value", async () => {
  const result = await runAsync(
    "const done = arguments[arguments.length - 1];" +
      "Promise.allSettled([window.__VORLIK_IPC__.invoke('nope', {}), window.__VORLIK_IPC__.invoke('set_native_theme', {})])" +
      ".then(r => done(JSON.stringify(r.map(x => x.reason))));",
  );
  assert.deepEqual(JSON.parse(result), [
    "Command nope not found",
    "invalid args `theme` for command `set_native_theme`: missing field `theme`",
  ]);
});

// The page's transport sends each call's arguments as text; here that text is written by hand,
// as no page object could hold a member twice.
const sendRawCall = (name, argsText) =>
  runAsync(
    "const [name, args, done] = arguments;" +
      "const id = 'raw-' + Math.random();" +
      "const heard = (event) => { const reply = JSON.parse(event.detail); if (reply.id !== id) return;" +
      "  document.removeEventListener('vorlik-ipc-reply', heard); done(JSON.stringify(reply)); };" +
      "document.addEventListener('vorlik-ipc-reply', heard);" +
      "document.dispatchEvent(new CustomEvent('vorlik-ipc-request'," +
      "  { detail: JSON.stringify({ id, target: 'app', name, args }) }));",
    [name, argsText],
  ).then((reply) => {
    const { ok, value } = JSON.parse(reply);
    return { ok, value };
  });

test("arguments nested 100,000 deep or with a member given twice are refused, and the window lives on", async () => {
  const deep = "[".repeat(100_000) + "]".repeat(100_000);
  const prefix = "invalid args `theme` for command `set_native_theme`: ";
  assert.deepEqual(await sendRawCall("set_native_theme", `{"theme":${deep}}`), {
    ok: false,
    value: prefix + "recursion limit exceeded",
  });
  assert.deepEqual(await sendRawCall("set_native_theme", '{"theme":"dark","theme":"light"}'), {
    ok: false,
    value: prefix + "duplicate field `theme`",
  });
  assert.deepEqual(await sendRawCall("app_info", deep), {
    ok: false,
    value: "Malformed arguments for command `app_info`: recursion limit exceeded",
  });
  assert.deepEqual(await sendRawCall("set_native_theme", '{"theme":"dark"}'), { ok: true, value: null });
  // As big as a file upload's text, which is read away from the window's own thread.
  assert.deepEqual(await sendRawCall("set_native_theme", `{"theme":"dark"${" ".repeat(200_000)}}`), {
    ok: true,
    value: null,
  });
  const info = await invokeInPage("app_info", {});
  assert.equal(info.name, "vorlik");
});

test("the native theme follows the page's choice", async () => {
  const result = await runAsync(
    "const done = arguments[arguments.length - 1];" +
      "Promise.all(['light', 'dark', 'system', 'sepia'].map(theme => window.__VORLIK_IPC__.invoke('set_native_theme', { theme })))" +
      ".then(v => done(JSON.stringify(v)), e => done('rejected: ' + JSON.stringify(e)));",
  );
  assert.deepEqual(JSON.parse(result), [null, null, null, null]);
});

test("the page's own world cannot reach the native handler, and foreign pages are not loaded", async () => {
  assert.equal(await run("return typeof (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.vorlik)"), "undefined");
  await run("window.location.href = 'data:text/html,<p>foreign</p>'; return null");
  await new Promise((r) => setTimeout(r, 500));
  assert.equal(await wd("GET", `/session/${session}/url`), "vorlik://app/index.html");
});

test("web links open in the user's browser and the window stays on the app", async () => {
  await run("window.location.href = 'https://example.org/docs?q=1'; return null");
  const opened = join(home, "opened");
  await until("the opener", () => existsSync(opened) && readFileSync(opened, "utf8"));
  assert.equal(readFileSync(opened, "utf8"), "https://example.org/docs?q=1\n");
  assert.equal(await wd("GET", `/session/${session}/url`), "vorlik://app/index.html");
});

// The pointer moves to the element and presses, as a person's click would.
const click = (selector) => person(base, session).click(selector);
const bodyHas = (text) => async () => (await run("return document.body.innerText")).includes(text);
const invokeInPage = (name, args) =>
  runAsync(
    "const done = arguments[arguments.length - 1];" +
      "window.__VORLIK_IPC__.invoke(arguments[0], arguments[1]).then(v => done(JSON.stringify(v)), e => done(JSON.stringify({ rejected: e })));",
    [name, args],
  ).then(JSON.parse);

function screenshot(name) {
  const shot = join(outDir, name);
  const taken = spawnSync("import", ["-window", "root", shot], { timeout: 20_000 });
  assert.equal(taken.status, 0, String(taken.stderr));
}

test("the shell in the real window: Linux classes, welcome page, then a project with threads", async () => {
  await reloadPage();
  await until("the welcome page", bodyHas("Welcome to vorlik"));
  const classes = await run("return document.documentElement.className");
  assert.match(classes, /\bis-electron\b/);
  assert.match(classes, /\bis-linux\b/);
  assert.match(classes, /\bdark\b/);
  // The welcome text can be drawn a frame before the sidebar's buttons.
  const newThreadDisabled = () => run("return document.querySelector('button[aria-label=\"New thread\"]')?.disabled ?? null");
  await until("the New thread button", async () => (await newThreadDisabled()) !== null);
  assert.equal(await newThreadDisabled(), true);
  screenshot("window-welcome.png");

  const repo = join(home, "demo");
  mkdirSync(repo);
  assert.equal(spawnSync("git", ["-C", repo, "init", "-q"]).status, 0);
  const project = await invokeInPage("create_project", { input: { repoPath: repo } });
  assert.equal(project.name, "demo");
  // A reply longer than one part reaches the page whole, with characters beyond ASCII at its cuts.
  const long = "ü✓日🎉 ".repeat(28_000);
  writeFileSync(join(repo, "long.txt"), long);
  const read = await invokeInPage("read_project_file", { id: project.id, path: "long.txt" });
  assert.ok(read.content === long, `read ${read.content?.length} characters of ${long.length}`);
  // Replies reach the page as text: one beyond ASCII (two-, three- and four-byte characters in
  // UTF-8) must arrive as it was written.
  const wideTitle = "Fix flaky upload: déjà vu ✓ 日本 🎉";
  for (const title of ["Wire the login form", wideTitle]) {
    const thread = await invokeInPage("create_thread", { projectId: project.id, input: {} });
    assert.equal((await invokeInPage("update_thread", { id: thread.id, input: { title } })).title, title);
  }
  await reloadPage();
  await until("the threads", bodyHas(wideTitle));
  await click('[data-testid="thread-row"] button');
  await until("the thread view", async () => (await run("return document.querySelector('[data-testid=thread-title]')?.textContent")) !== null);
  screenshot("window-project-threads.png");

  await click('button[aria-label="Toggle theme"]');
  await until("the light theme", async () => /\blight\b/.test(await run("return document.documentElement.className")));
});

// Clicks and keys through the driver's element commands: WebKit receives them as a person's input.
const elementKey = "element-6066-11e4-a52e-4f735466cecf";
async function element(selector) {
  const found = await until(selector, () =>
    wd("POST", `/session/${session}/element`, { using: "css selector", value: selector }),
  );
  return found[elementKey];
}
const press = async (selector) => wd("POST", `/session/${session}/element/${await element(selector)}/click`, {});

const settingsNav = 'aside[aria-label="Settings sections"] nav';

// Presses the settings section named `label`, wherever the list places it.
async function pressSection(label) {
  await until(`the ${label} section`, () =>
    run(`return [...document.querySelectorAll('${settingsNav} button')].some((b) => b.textContent.trim() === ${JSON.stringify(label)})`),
  );
  const nth = await run(
    `return [...document.querySelectorAll('${settingsNav} button')].findIndex((b) => b.textContent.trim() === ${JSON.stringify(label)}) + 1`,
  );
  await press(`${settingsNav} button:nth-child(${nth})`);
}

// A reload, waited out until the new page shows its sidebar.
async function reloadPage() {
  await run("window.__stale = true; window.location.reload(); return null");
  await until("the reloaded page", () =>
    run("return !window.__stale && document.querySelector('button[aria-label=\"Settings\"]') !== null"),
  );
}

test("the settings screen in the real window: a chosen theme persists and About shows the paths", async () => {
  await reloadPage();
  await press('button[aria-label="Settings"]');
  await pressSection("Appearance");
  const themeIs = (theme) => async () =>
    new RegExp(`\\b${theme}\\b`).test(await run("return document.documentElement.className")) &&
    (await run("return localStorage.getItem('vorlik-theme')")) === theme;
  await press('button[aria-label="Light"]');
  await until("the light theme", themeIs("light"));
  await press('button[aria-label="Dark"]');
  await until("the dark theme", themeIs("dark"));

  await reloadPage();
  await press('button[aria-label="Settings"]');
  await pressSection("About");
  const info = await invokeInPage("app_info", {});
  await until("the about rows", bodyHas(info.dbPath));
  assert.ok(await themeIs("dark")());
  assert.ok((await run("return document.body.innerText")).includes(`vorlik v${info.version}`));
  screenshot("window-settings-about-dark.png");
});
