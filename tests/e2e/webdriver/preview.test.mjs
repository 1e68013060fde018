// The preview window in the real application under WebKitWebDriver: run under a virtual display
// with VORLIK_BINARY naming the application.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";

import { listenOutside } from "../outside_server.mjs";
import { freePort, until, webDriverCall } from "./support.mjs";

const binary = process.env.VORLIK_BINARY;
const home = mkdtempSync(join(tmpdir(), "vorlik-preview-window-"));
const repo = join(home, "repo");

let driver;
let base;
let session;
let mainHandle;
let project;

const wd = (method, path, body) => webDriverCall(base, method, path, body);

const run = (script, args = []) => wd("POST", `/session/${session}/execute/sync`, { script, args });
const switchTo = (handle) => wd("POST", `/session/${session}/window`, { handle });

// Invokes a command from the main window's page; answers {ok} or {err}.
async function invoke(name, args) {
  await switchTo(mainHandle);
  const text = await wd("POST", `/session/${session}/execute/async`, {
    script:
      "const done = arguments[arguments.length - 1];" +
      "window.__VORLIK_IPC__.invoke(arguments[0], arguments[1]).then(" +
      "v => done(JSON.stringify({ ok: v })), e => done(JSON.stringify({ err: e })));",
    args: [name, args],
  });
  return JSON.parse(text);
}

// The preview window's handle, once there is exactly one besides the main window.
async function previewHandle() {
  const handles = await wd("GET", `/session/${session}/window/handles`);
  assert.ok(handles.length <= 2, `windows: ${handles.length}`);
  return handles.find((h) => h !== mainHandle);
}

before(async () => {
  assert.ok(binary, "VORLIK_BINARY must name the application");
  mkdirSync(join(repo, "sub"), { recursive: true });
  writeFileSync(
    join(repo, "index.html"),
    `<title>First</title><h1 id="h">First page</h1><script>document.getElementById("h").textContent = "script ran"</script>`,
  );
  writeFileSync(join(repo, "second.html"), `<title>Second</title><h1 id="h">Second page</h1>`);
  writeFileSync(join(repo, "sub", "index.html"), `<title>Sub</title><h1 id="h">Sub page</h1>`);
  const port = await freePort();
  base = `http://127.0.0.1:${port}`;
  mkdirSync(join(home, "run"), { mode: 0o700 });
  driver = spawn("WebKitWebDriver", [`--port=${port}`], {
    stdio: "ignore",
    env: {
      ...process.env,
      HOME: home,
      XDG_RUNTIME_DIR: join(home, "run"),
      XDG_DATA_HOME: join(home, "data"),
      VORLIK_DB: join(home, "data", "vorlik.db"),
    },
  });
  await until("WebKitWebDriver", async () => (await fetch(`${base}/status`)).ok);
  const created = await wd("POST", "/session", {
    capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary, args: ["--automation"] } } },
  });
  session = created.sessionId;
  mainHandle = await wd("GET", `/session/${session}/window`);
  await until("the bridge", () => run("return !!window.__VORLIK_IPC__"));
  const made = await invoke("create_project", { input: { repoPath: repo } });
  assert.ok(made.ok, JSON.stringify(made));
  project = made.ok.id;
});

after(async () => {
  if (session) await wd("DELETE", `/session/${session}`).catch(() => {});
  driver?.kill();
});

test("the preview window shows a project page without running its script", async () => {
  assert.deepEqual(await invoke("open_preview", { path: `/project/${project}/` }), { ok: null });
  const handle = await until("the preview window", previewHandle);
  await switchTo(handle);
  await until("the first page", async () => (await wd("GET", `/session/${session}/title`)) === "First");
  assert.equal(await wd("GET", `/session/${session}/url`), `vorlik-preview://localhost/project/${project}/`);
  assert.equal(await run("return document.getElementById('h').textContent"), "First page");
  assert.equal(await run("return typeof window.__VORLIK_IPC__"), "undefined");
});

test("a second address reuses the one preview window", async () => {
  assert.deepEqual(await invoke("open_preview", { path: `vorlik-preview://x/project/${project}/second.html` }), {
    ok: null,
  });
  const handle = await previewHandle();
  await switchTo(handle);
  await until("the second page", async () => (await wd("GET", `/session/${session}/title`)) === "Second");
  assert.equal((await wd("GET", `/session/${session}/window/handles`)).length, 2);
});

test("a folder without its slash is redirected to its index page", async () => {
  assert.deepEqual(await invoke("open_preview", { path: `/project/${project}/sub` }), { ok: null });
  await switchTo(await previewHandle());
  await until("the folder's page", async () => (await wd("GET", `/session/${session}/title`)) === "Sub");
  assert.equal(await wd("GET", `/session/${session}/url`), `vorlik-preview://localhost/project/${project}/sub/`);
});

test("a refused address answers with plain text", async () => {
  assert.deepEqual(await invoke("open_preview", { path: "/projects/x/" }), { err: "Not a preview URL" });
});

test("a page in the preview window reaches nothing outside it", async () => {
  const outside = await listenOutside();
  const away = outside.url;
  writeFileSync(
    join(repo, "beacon.html"),
    `<title>Beacon</title><link rel="stylesheet" href="${away}/style.css">` +
      `<style>body { background: url(${away}/bg.png) }</style>` +
      `<h1 id="h" style="color: rgb(4, 5, 6)">Beacon</h1><img src="${away}/pixel.png">`,
  );
  try {
    assert.deepEqual(await invoke("open_preview", { path: `/project/${project}/beacon.html` }), { ok: null });
    await switchTo(await previewHandle());
    await until("the beacon page", async () => (await wd("GET", `/session/${session}/title`)) === "Beacon");
    // Long enough for the image and the styles to have been asked for.
    await new Promise((resolve) => setTimeout(resolve, 1500));
    assert.deepEqual(outside.seen, []);
  } finally {
    outside.close();
  }
});
