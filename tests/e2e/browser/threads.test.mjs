// Threads and folders through the test host's bridge, on a real database in a temporary home.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import { invokeFrom, invokeOk, launchBrowser, makeRepo, startHost } from "./support.mjs";

let host;
let browser;
let page;

before(async () => {
  assert.ok(process.env.VORLIK_TESTHOST, "VORLIK_TESTHOST must name the test host");
  const started = startHost();
  host = started.host;
  const url = await started.url;
  browser = await launchBrowser();
  page = await browser.newPage();
  await page.goto(url);
  await page.waitForFunction(() => window.__VORLIK_IPC__ !== undefined, null, { timeout: 15_000 });
  page.home = started.home;
});

after(async () => {
  await browser?.close();
  host?.kill();
});

const invoke = (name, args) => invokeFrom(page, name, args);
const ok = (name, args) => invokeOk(assert, page, name, args);

test("threads start with their defaults and founder threads need a venture", async () => {
  const project = await ok("create_project", { input: { repoPath: makeRepo(page.home, "app") } });
  const thread = await ok("create_thread", { projectId: project.id });
  assert.deepEqual(Object.keys(thread), [
    "id", "projectId", "title", "archived", "kind", "flowId", "session", "branchName",
    "folderId", "autoTitleGeneratedAt", "titleManuallyEdited", "createdAt", "updatedAt",
  ]);
  assert.equal(thread.title, "New thread");
  assert.equal(thread.kind, "build");
  assert.deepEqual(thread.session, { provider: "claude", model: "", effort: null, fast: false, role: "coder" });
  assert.deepEqual(await invoke("create_thread", { projectId: project.id, input: { kind: "founder" } }), {
    err: { status: 400, message: "Founder threads require a venture project" },
  });
  assert.deepEqual(await ok("get_thread", { id: thread.id }), thread);
});

test("folders list by name without regard to case and leave their threads behind", async () => {
  const project = await ok("create_project", { input: { repoPath: makeRepo(page.home, "folders") } });
  for (const name of ["gamma", "Beta", "alpha"]) {
    await ok("create_folder", { projectId: project.id, input: { name } });
  }
  const folders = await ok("list_folders", { projectId: project.id });
  assert.deepEqual(folders.map((f) => f.name), ["alpha", "Beta", "gamma"]);
  assert.deepEqual(await invoke("create_folder", { projectId: project.id, input: { name: "   " } }), {
    err: { status: 400, message: "Invalid request: name must not be empty" },
  });

  const thread = await ok("create_thread", { projectId: project.id, input: { title: "Filed" } });
  const filed = await ok("update_thread", { id: thread.id, input: { folderId: folders[0].id } });
  assert.equal(filed.folderId, folders[0].id);
  assert.equal(await ok("delete_folder", { id: folders[0].id }), null);
  const [kept] = await ok("list_threads", { projectId: project.id, includeArchived: true });
  assert.equal(kept.id, thread.id);
  assert.equal(kept.folderId, null);
  assert.equal(kept.updatedAt, filed.updatedAt);
});
