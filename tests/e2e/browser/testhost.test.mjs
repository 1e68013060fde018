// Drives the front end in Debian's Chromium against the test host; VORLIK_TESTHOST names it.
import assert from "node:assert/strict";
import { join } from "node:path";
import { after, before, test } from "node:test";

import { invokeFrom, launchBrowser, scratch, startHost } from "./support.mjs";

const home = scratch("vorlik-browser-");
let host;
let url;
let browser;

before(async () => {
  assert.ok(process.env.VORLIK_TESTHOST, "VORLIK_TESTHOST must name the test host");
  const started = startHost({ HOME: home }, ["--test-commands"]);
  host = started.host;
  url = await started.url;
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  host?.kill();
});

async function openApp() {
  const page = await browser.newPage();
  const problems = [];
  const responses = [];
  page.on("console", (m) => m.type() === "error" && problems.push(m.text()));
  page.on("pageerror", (e) => problems.push(e.message));
  page.on("response", (r) => responses.push(r));
  await page.goto(url);
  await page.getByRole("complementary", { name: "Sidebar" }).waitFor({ timeout: 15_000 });
  return { page, problems, responses };
}

const invoke = invokeFrom;

test("the boot page loads every asset with its type and no console error", async () => {
  const { page, problems, responses } = await openApp();
  const expected = {
    ".js": "text/javascript",
    ".css": "text/css",
    ".html": "text/html",
    ".svg": "image/svg+xml",
    ".woff2": "font/woff2",
  };
  const assets = responses.filter((r) => new URL(r.url()).pathname !== "/ipc");
  assert.ok(assets.some((r) => r.url().endsWith(".js")));
  for (const response of assets) {
    const path = new URL(response.url()).pathname;
    // Commands, channels and the request that hands the preview origin its cookie are no assets.
    if (path.startsWith("/ipc/") || path.startsWith("/channel/") || path.startsWith("/vorlik-preview/")) continue;
    assert.equal(response.status(), 200, path);
    const ext = path === "/" ? ".html" : path.slice(path.lastIndexOf("."));
    assert.ok(response.headers()["content-type"].startsWith(expected[ext]), path);
  }
  assert.deepEqual(problems, []);
  assert.match(await page.locator("body").innerText(), /Welcome to vorlik/);
  await page.close();
});

test("answers and rejections keep their exact shape", async () => {
  const { page } = await openApp();
  const info = await invoke(page, "app_info", {});
  assert.deepEqual(Object.keys(info.ok), ["name", "version", "repoRoots", "dbPath", "copilotRuntimeUrl"]);
  assert.deepEqual(await invoke(page, "health", {}), {
    ok: { dbPath: join(home, "vorlik.db"), ok: true, startupError: null, secretKeyError: null },
  });
  assert.deepEqual(await invoke(page, "nope", {}), { err: "Command nope not found" });
  const failed = await invoke(page, "__test_fail", { status: 404, message: "Thread not found" });
  assert.deepEqual(failed, { err: { status: 404, message: "Thread not found" } });
  assert.deepEqual(Object.keys(failed.err), ["status", "message"]);
  assert.deepEqual(await invoke(page, "set_native_theme", { theme: 3 }), {
    err: "invalid args `theme` for command `set_native_theme`: invalid type: integer `3`, expected a string",
  });
  await page.close();
});

test("a channel delivers a thousand messages in order, then its end", async () => {
  const { page } = await openApp();
  const packets = await page.evaluate(
    () =>
      new Promise((resolve, reject) => {
        const ipc = window.__VORLIK_IPC__;
        const id = "ch-" + "0123456789abcdef".repeat(2);
        const seen = [];
        const deliver = ipc.deliver;
        ipc.deliver = (batch) => {
          for (const packet of batch) if (packet[0] === id) seen.push(packet);
          deliver(batch);
          if (seen.length && seen[seen.length - 1].length === 4) resolve(seen);
        };
        ipc.openChannel(id);
        ipc.invoke("__test_stream", { count: 1000, channel: id }).catch(reject);
        setTimeout(() => reject(new Error(`only ${seen.length} packets`)), 20_000);
      }),
  );
  assert.equal(packets.length, 1001);
  packets.slice(0, 1000).forEach((packet, i) => assert.deepEqual(packet.slice(1), [i, { n: i }]));
  assert.deepEqual(packets[1000].slice(1), [1000, null, true]);
  await page.close();
});

test("a missing or wrong token is refused and runs nothing", async () => {
  const base = new URL(url);
  const token = base.searchParams.get("token");
  const channel = "ch-" + "ab".repeat(8);
  for (const header of [{}, { "X-Vorlik-Token": token + "x" }]) {
    const response = await fetch(new URL(`/ipc/__test_stream`, base), {
      method: "POST",
      headers: header,
      body: JSON.stringify({ count: 1, channel }),
    });
    assert.equal(response.status, 403);
  }
  const stream = await fetch(new URL(`/channel/${channel}?token=wrong`, base));
  assert.equal(stream.status, 403);
  // Had the refused call run, its message and end would be waiting on this channel.
  const reader = await fetch(new URL(`/channel/${channel}?token=${token}`, base), {
    signal: AbortSignal.timeout(1500),
  });
  const text = await reader.text().catch(() => "");
  assert.doesNotMatch(text, /data: \{/);
});

test("arguments nested 100,000 deep or with a member given twice are refused, and the host lives on", async () => {
  const base = new URL(url);
  const token = base.searchParams.get("token");
  const deep = "[".repeat(100_000) + "]".repeat(100_000);
  const send = (body) =>
    fetch(new URL("/ipc/set_native_theme", base), {
      method: "POST",
      headers: { "Content-Type": "application/json", "X-Vorlik-Token": token },
      body,
    }).then(async (response) => [response.status, await response.json()]);
  const prefix = "invalid args `theme` for command `set_native_theme`: ";
  assert.deepEqual(await send(`{"theme":${deep}}`), [200, { err: prefix + "recursion limit exceeded" }]);
  assert.deepEqual(await send('{"theme":"dark","theme":"light"}'), [
    200,
    { err: prefix + "duplicate field `theme`" },
  ]);
  assert.deepEqual(await send('{"theme":{"a":1,"a":2}}'), [200, { err: prefix + "duplicate field `a`" }]);
  assert.deepEqual(await send(deep), [
    200,
    { err: "Malformed arguments for command `set_native_theme`: recursion limit exceeded" },
  ]);
  assert.equal(host.exitCode, null);
  assert.deepEqual(await send('{"theme":"dark"}'), [200, { ok: null }]);
});
