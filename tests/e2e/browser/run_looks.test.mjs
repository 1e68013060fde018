// Run cards in both themes, pictured beside the suite's other screenshots: a finished flow with
// its steps, cost and sub-agents, and one still working. The runs are the stored rows and the
// live events the native side would send; the page is driven with the pointer.
import assert from "node:assert/strict";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";

import { childRuns, flowRun, storedRuns } from "./runStates.mjs";
import {
  invokeOk,
  launchBrowser,
  makeRepo,
  openPage,
  outDir,
  reloadOnProject,
  startHost,
  threadRow,
} from "./support.mjs";

let browser;
let host;
let url;
let home;

before(async () => {
  assert.ok(process.env.VORLIK_TESTHOST, "VORLIK_TESTHOST must name the test host");
  const started = startHost();
  host = started.host;
  home = started.home;
  url = await started.url;
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  host?.kill();
});

const answer = (page, name, body) =>
  page.route(`**/ipc/${name}`, (route) =>
    route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify(body) }),
  );

const userMessage = (threadId) => ({
  id: "msg-user",
  threadId,
  role: "user",
  content: "The login page logs people out after a token refresh. Fix it and add a test.",
  runId: null,
  createdAt: "2026-01-05T09:29:58.000Z",
});

let projects = 0;
// A page of `theme` showing a fresh thread whose stored messages and runs are `stored(threadId)`.
async function openThread(theme, stored, subscribed) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 860 } });
  await context.addInitScript((t) => localStorage.setItem("vorlik-theme", t), theme);
  const { page, calls, problems } = await openPage(context, url);
  await page.waitForFunction(() => window.__VORLIK_IPC__ !== undefined);
  const ok = (name, args) => invokeOk(assert, page, name, args);
  const project = await ok("create_project", {
    input: { repoPath: makeRepo(home, `run-looks-${++projects}`) },
  });
  const thread = await ok("create_thread", { projectId: project.id });
  await ok("update_thread", { id: thread.id, input: { title: "Fix the login refresh" } });
  const { messages, runs } = stored(thread.id);
  await answer(page, "list_thread_messages", { ok: messages });
  await answer(page, "list_thread_runs", { ok: runs });
  await answer(page, "subscribe_run", { ok: subscribed });
  await answer(page, "list_models", { ok: [] });
  await reloadOnProject(page, project.id);
  await threadRow(page, "Fix the login refresh").click();
  return { context, page, calls, problems, thread };
}

const shot = (page, name) => page.screenshot({ path: join(outDir(), name), animations: "disabled" });

for (const theme of ["dark", "light"]) {
  describe(`run cards in the ${theme} theme`, () => {
    test("a finished flow with its steps, cost and sub-agents", async () => {
      const { context, page, problems } = await openThread(
        theme,
        (threadId) => ({
          messages: [
            userMessage(threadId),
            {
              id: "msg-reply",
              threadId,
              role: "assistant",
              content:
                "The session check now runs after the token refresh, and `login.test.ts` covers it. See https://github.com/acme/app/pull/42.",
              runId: "run-1",
              createdAt: "2026-01-05T09:31:34.000Z",
            },
          ],
          runs: storedRuns({ threadId, messageId: "msg-reply" }),
        }),
        false,
      );
      const card = page.getByTestId("run-card");
      await card.waitFor();
      await card.getByText("Plan, build and review").waitFor();
      await card.getByText("Done").waitFor();
      assert.equal(await card.getByTestId("step-row").count(), 3);
      assert.equal(await card.getByTestId("child-run").count(), 2);
      await card.getByRole("button", { name: /Write the tests/ }).click();
      await card.getByRole("button", { name: /^Coder/ }).click();
      await card.getByTestId("step-detail").first().waitFor();
      await page.getByTestId("assistant-message").getByTestId("link-chip").waitFor();
      await shot(page, `run-finished-${theme}.png`);
      assert.deepEqual(problems, []);
      await context.close();
    });

    test("a live flow with a running step and a working sub-agent", async () => {
      const { context, page, calls, problems, thread } = await openThread(
        theme,
        (threadId) => ({ messages: [userMessage(threadId)], runs: [] }),
        true,
      );
      const threadId = thread.id;
      const t0 = Date.now() - 45_000;
      const [searched, testing] = childRuns({ threadId, live: true, t0 });
      const events = [
        { type: "runStarted", threadId, runId: "run-1" },
        { type: "stateSnapshot", snapshot: flowRun({ threadId, live: true, t0 }) },
        { type: "childRunStarted", threadId, runId: searched.runId, parentRunId: "run-1", spawnLabel: searched.spawnLabel, spawnStepId: "coder" },
        { type: "childStateSnapshot", snapshot: searched },
        { type: "childRunStarted", threadId, runId: testing.runId, parentRunId: "run-1", spawnLabel: testing.spawnLabel, spawnStepId: "coder" },
        { type: "childStateSnapshot", snapshot: testing },
      ];
      while (!calls.some((c) => c.name === "subscribe_run")) await page.waitForTimeout(50);
      const channel = calls.findLast((c) => c.name === "subscribe_run").args.channel;
      await page.evaluate(
        ([id, list]) => window.__VORLIK_IPC__.deliver(list.map((e, i) => [id, i, e])),
        [channel, events],
      );
      const card = page.getByTestId("run-card");
      await card.waitFor();
      await page.getByTestId("streaming-message").getByText("I moved the session check").waitFor();
      await card.getByRole("img", { name: "Running" }).first().waitFor();
      await page.getByRole("button", { name: "Stop" }).waitFor();
      await shot(page, `run-live-${theme}.png`);
      assert.deepEqual(problems, []);
      await context.close();
    });
  });
}
