// The preview scheme as the test host serves it, in Debian's Chromium and over plain HTTP.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { get } from "node:http";
import { mkdirSync, mkdtempSync, symlinkSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { createInterface } from "node:readline";
import { after, before, test } from "node:test";

import { listenOutside } from "../outside_server.mjs";

const require = createRequire(new URL("../../../web/package.json", import.meta.url));
const { chromium } = require("playwright-core");

const home = mkdtempSync(join(tmpdir(), "vorlik-preview-"));
const designs = join(home, "designs");
const repo = join(home, "repo");
let host;
let base;
let token;
let browser;
let project;

const write = (path, text) => {
  mkdirSync(dirname(path), { recursive: true });
  writeFileSync(path, text);
};

function startHost() {
  host = spawn(process.env.VORLIK_TESTHOST, ["--port", "0"], {
    stdio: ["ignore", "pipe", "inherit"],
    env: { ...process.env, HOME: home, VORLIK_DB: join(home, "vorlik.db"), VORLIK_DESIGNS_DIR: designs },
  });
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error("the test host did not start")), 15_000);
    createInterface({ input: host.stdout }).once("line", (line) => {
      clearTimeout(timer);
      const match = /^listening (http:\/\/127\.0\.0\.1:\d+\/\?token=\S+)$/.exec(line);
      match ? resolve(new URL(match[1])) : reject(new Error(`unexpected first line: ${line}`));
    });
  });
}

async function invoke(name, args) {
  const response = await fetch(new URL(`/ipc/${name}`, base), {
    method: "POST",
    headers: { "X-Vorlik-Token": token },
    body: JSON.stringify(args),
  });
  return response.json();
}

// A request whose path goes out exactly as written ("%2e%2e" included), unlike fetch.
const rawGet = (path) =>
  new Promise((resolve, reject) => {
    get({ host: base.hostname, port: base.port, path }, (response) => {
      let body = "";
      response.setEncoding("utf8");
      response.on("data", (chunk) => (body += chunk));
      response.on("end", () => resolve({ status: response.statusCode, headers: response.headers, body }));
    }).on("error", reject);
  });

const pagePolicy =
  "default-src 'self' data:; script-src 'none'; style-src 'self' data: 'unsafe-inline'; " +
  "object-src 'none'; base-uri 'none'; form-action 'none'; sandbox allow-same-origin";

const preview = (route) => new URL(`/vorlik-preview${route}${route.includes("?") ? "&" : "?"}token=${token}`, base);

before(async () => {
  assert.ok(process.env.VORLIK_TESTHOST, "VORLIK_TESTHOST must name the test host");
  write(join(repo, "index.html"), "<h1>Repo</h1>");
  write(join(home, "secret.txt"), "secret");
  symlinkSync(join(home, "secret.txt"), join(repo, "outside.txt"));
  symlinkSync(join(repo, "index.html"), join(repo, "inside.html"));
  base = await startHost();
  token = base.searchParams.get("token");
  const created = await invoke("create_project", { input: { repoPath: repo } });
  assert.ok(created.ok, JSON.stringify(created));
  project = created.ok.id;
  const site = join(designs, project, "site");
  write(
    join(site, "index.html"),
    `<link rel="stylesheet" href="site.css"><h1 id="h">Site</h1>` +
      `<script>document.getElementById("h").textContent = "script ran"</script>`,
  );
  write(join(site, "site.css"), "h1 { color: rgb(1, 2, 3); }");
  write(join(site, "logo.svg"), "<svg xmlns='http://www.w3.org/2000/svg'/>");
  write(join(site, "LICENSE"), "MIT");
  browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
      "--disable-background-networking", "--disable-component-update", "--disable-sync"],
  });
});

after(async () => {
  await browser?.close();
  host?.kill();
});

test("a prototype folder redirects to its index page, whose styles load and whose script does not run", async () => {
  const page = await browser.newPage();
  const blocked = [];
  page.on("console", (m) => m.type() === "error" && blocked.push(m.text()));
  await page.goto(preview(`/artifact/${project}/site`).href);
  assert.match(page.url(), new RegExp(`/vorlik-preview/artifact/${project}/site/\\?token=`));
  assert.equal(await page.textContent("#h"), "Site");
  assert.equal(await page.$eval("#h", (e) => getComputedStyle(e).color), "rgb(1, 2, 3)");
  assert.ok(blocked.some((text) => /Content Security Policy|sandboxed/.test(text)), blocked.join("\n"));
  await page.close();
});

test("statuses, types and policies over HTTP are the handler's", async () => {
  const cases = [
    [`/artifact/${project}/site/logo.svg`, 200, "image/svg+xml", "default-src 'none'; style-src 'unsafe-inline'; img-src data:"],
    [`/artifact/${project}/site/LICENSE`, 200, "application/octet-stream", pagePolicy],
    [`/project/${project}/inside.html`, 200, "text/html", pagePolicy],
    [`/project/${project}/outside.txt`, 400, "text/plain; charset=utf-8", "script-src 'none'", "Path escapes the repository: outside.txt"],
    [`/project/${project}/%2e%2e/secret.txt`, 400, "text/plain; charset=utf-8", "script-src 'none'", "Path escapes the repository: ../secret.txt"],
    [`/project/${project}/%FF`, 400, "text/plain; charset=utf-8", "script-src 'none'", "Invalid path encoding"],
  ];
  for (const [route, status, type, policy, body] of cases) {
    const response = await rawGet(`/vorlik-preview${route}?token=${token}`);
    assert.equal(response.status, status, route);
    assert.equal(response.headers["content-type"], type, route);
    assert.equal(response.headers["content-security-policy"], policy, route);
    if (body !== undefined) assert.equal(response.body, body, route);
  }
  const forbidden = await rawGet(`/vorlik-preview/project/${project}/`);
  assert.equal(forbidden.status, 403);
});

test("a page of the repository reaches nothing outside the preview, not even by a refresh", async () => {
  const outside = await listenOutside();
  const away = outside.url;
  write(
    join(repo, "beacon.html"),
    `<meta http-equiv="refresh" content="0; url=${away}/refresh">` +
      `<link rel="stylesheet" href="${away}/style.css">` +
      `<style>@import url(${away}/import.css); body { background: url(${away}/bg.png) }` +
      ` @font-face { font-family: f; src: url(${away}/font.woff) } h1 { font-family: f }</style>` +
      `<h1 id="h" style="color: rgb(4, 5, 6)">Beacon</h1><img src="${away}/pixel.png">` +
      `<img id="inline" src="data:image/gif;base64,R0lGODlhAQABAAAAACw=">` +
      `<form action="${away}/form" method="post"><button id="send">Send</button></form>`,
  );
  const page = await browser.newPage();
  try {
    await page.goto(preview(`/project/${project}/beacon.html`).href);
    assert.equal(await page.$eval("#h", (e) => getComputedStyle(e).color), "rgb(4, 5, 6)");
    const box = await page.locator("#send").boundingBox();
    await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
    // Long enough for a refresh of zero seconds, or a submitted form, to have gone out.
    await page.waitForTimeout(1500);
    assert.match(page.url(), /\/beacon\.html/);
    assert.deepEqual(outside.seen, []);
  } finally {
    await page.close();
    outside.close();
  }
});
