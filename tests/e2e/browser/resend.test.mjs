// A first message whose admission the page never heard of is sent again after a reload with
// the same id; the request that arrives late attaches to the run it started instead of storing
// the message twice. The model holds its answer so the run stays live meanwhile.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import { delta, lastWords, startFakeModel } from "../fake_model.mjs";
import {
  invokeOk,
  launchBrowser,
  makeRepo,
  openPage,
  reloadOnProject,
  startHost,
  threadRow,
} from "./support.mjs";

let host;
let browser;
let url;
let home;
let model;
let release = () => {};

// Every request streams a first half and holds the rest until released.
function respond(_body, res) {
  res.write(delta({ content: "Checking " }));
  release = () => res.end(lastWords("done."));
}

before(async () => {
  assert.ok(process.env.VORLIK_TESTHOST, "VORLIK_TESTHOST must name the test host");
  model = await startFakeModel(respond);
  const started = startHost();
  host = started.host;
  home = started.home;
  url = await started.url;
  browser = await launchBrowser();
});

after(async () => {
  release();
  await browser?.close();
  host?.kill();
  model?.server.close();
});

let threads = 0;
// A page whose new thread (of a project of its own) has `messageId` waiting in the outbox.
async function threadWithOutbox(messageId) {
  const { page, calls } = await openPage(browser, url);
  await page.waitForFunction(() => window.__VORLIK_IPC__ !== undefined);
  const ok = (name, args) => invokeOk(assert, page, name, args);
  await ok("update_provider_config", {
    input: { azureApiKey: "test-key", azureBaseUrl: model.endpoint },
  });
  const repo = makeRepo(home, `resend-${++threads}`);
  const project = await ok("create_project", { input: { repoPath: repo } });
  const thread = await ok("create_thread", {
    projectId: project.id,
    input: { session: { provider: "azure", model: "", effort: null, fast: false, role: "coder" } },
  });
  await page.evaluate(
    ([threadId, id]) =>
      localStorage.setItem(
        "kpw.first-message-outbox",
        JSON.stringify({ [threadId]: { id, text: "Check the login flow" } }),
      ),
    [thread.id, messageId],
  );
  // The page, still starting, may store the project it shows (an earlier test's) after ours.
  await reloadOnProject(page, project.id);
  return { page, calls, ok, thread };
}

test("a first message sent again with its id is stored once", async () => {
  const messageId = "6f1c2a4e-9b7d-4c3e-8a21-5d0f7e9b1c11";
  const { page, calls, ok, thread } = await threadWithOutbox(messageId);

  // The first request is held on its way, as by a window closed before it went out.
  let held = null;
  await page.route("**/ipc/run_agent", (route) => {
    if (held !== null) return route.continue();
    held = route.request().postData();
  });
  await page.reload();
  await threadRow(page, "New thread").click();
  while (held === null) await page.waitForTimeout(50);

  await page.reload();
  await threadRow(page, "New thread").click();
  await page.getByTestId("streaming-message").getByText("Checking").waitFor({ timeout: 30_000 });
  const sent = calls.filter((c) => c.name === "run_agent").map((c) => c.args.messageId);
  assert.deepEqual(sent, [messageId, messageId]);

  // The held request arrives late, while the run it asked for is live.
  const token = new URL(url).searchParams.get("token");
  const late = await fetch(new URL("ipc/run_agent", url), {
    method: "POST",
    headers: { "Content-Type": "application/json", "X-Vorlik-Token": token },
    body: held,
  });
  const runs = await ok("list_thread_runs", { id: thread.id });
  assert.deepEqual(await late.json(), { ok: runs[0].id });
  assert.equal(runs.length, 1);

  release();
  await page.getByTestId("assistant-message").getByText("done.").waitFor({ timeout: 30_000 });
  const stored = await ok("list_thread_messages", { id: thread.id });
  assert.deepEqual(
    stored.filter((m) => m.role === "user").map((m) => [m.id, m.content]),
    [[messageId, "Check the login flow"]],
  );
  assert.equal(await page.getByTestId("user-message").count(), 1);
  await page.close();
});

test("a first message admitted unheard is not sent again once its run ended", async () => {
  const messageId = "0b7e1d52-3c4a-4f6e-9d18-7a2c5e8f3b90";
  const { page, calls, ok, thread } = await threadWithOutbox(messageId);
  // The request reaches the native side; its answer never reaches the page.
  let answered = false;
  await page.route("**/ipc/run_agent", async (route) => {
    if (answered) return route.continue();
    answered = true;
    await route.fetch();
  });
  await page.reload();
  await threadRow(page, "New thread").click();
  await page.getByTestId("streaming-message").getByText("Checking").waitFor({ timeout: 30_000 });

  await page.reload();
  await threadRow(page, "New thread").click();
  await page.getByTestId("run-card").waitFor({ timeout: 15_000 });
  release();
  await page.getByTestId("assistant-message").getByText("done.").waitFor({ timeout: 30_000 });
  await page.getByRole("button", { name: "Send", exact: true }).waitFor({ state: "attached" });
  assert.equal(calls.filter((c) => c.name === "run_agent").length, 1);
  assert.equal(await page.getByRole("alert").count(), 0);
  assert.deepEqual(await page.evaluate(() => localStorage.getItem("kpw.first-message-outbox")), "{}");
  const stored = await ok("list_thread_messages", { id: thread.id });
  assert.equal(stored.filter((m) => m.role === "user").length, 1);
  await page.close();
});
