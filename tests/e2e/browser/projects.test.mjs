// Projects, the file browser and the repository scan through the test host's bridge, with the
// repository roots in a temporary home.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";

import { invokeFrom, invokeOk, launchBrowser, makeRepo, scratch, startHost } from "./support.mjs";

let host;
let browser;
let page;
let home;

before(async () => {
  assert.ok(process.env.VORLIK_TESTHOST, "VORLIK_TESTHOST must name the test host");
  home = scratch("vorlik-host-");
  mkdirSync(join(home, "code"));
  const started = startHost({ HOME: home, VORLIK_REPO_ROOTS: join(home, "code") });
  host = started.host;
  const url = await started.url;
  browser = await launchBrowser();
  page = await browser.newPage();
  await page.goto(url);
  await page.waitForFunction(() => window.__VORLIK_IPC__ !== undefined, null, { timeout: 15_000 });
});

after(async () => {
  await browser?.close();
  host?.kill();
});

const invoke = (name, args) => invokeFrom(page, name, args);
const ok = (name, args) => invokeOk(assert, page, name, args);

test("a folder typed from home and in full is one project whose files can be browsed", async () => {
  const repo = makeRepo(join(home, "code"), "app");
  const first = await ok("create_project", { input: { repoPath: "~/code/app" } });
  const second = await ok("create_project", { input: { repoPath: repo, name: "Other" } });
  assert.equal(second.id, first.id);
  assert.equal(first.name, "app");
  assert.deepEqual(await invoke("create_project", { input: { repoPath: join(repo, "README.md") } }), {
    err: { status: 400, message: `Not a folder: ${join(repo, "README.md")}` },
  });

  assert.deepEqual(await ok("list_project_files", { id: first.id }), [
    { name: "README.md", path: "README.md", type: "file" },
  ]);
  const file = await ok("read_project_file", { id: first.id, path: "README.md" });
  assert.deepEqual(file, { path: "README.md", content: "# demo\n", truncated: false, binary: false, size: 7 });
  assert.deepEqual(await invoke("read_project_file", { id: first.id, path: "../.." }), {
    err: { status: 400, message: "Path escapes the repository: ../.." },
  });

  const [found] = await ok("scan_repos", { refresh: true });
  assert.equal(found.path, repo);
  assert.equal(found.branch, "main");
  assert.equal(await ok("delete_project", { id: first.id }), null);
  assert.deepEqual(await ok("list_projects", {}), []);
});
