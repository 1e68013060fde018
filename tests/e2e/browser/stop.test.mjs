// A run the user stops, through the test host and a loopback model that streams a few words and
// then holds its answer: the sidebar shows the thread running, the stop is no failure, and the
// words stay under the stopped card, after a reload too.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import { delta, startFakeModel } from "../fake_model.mjs";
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
const held = [];

before(async () => {
  assert.ok(
    process.env.VORLIK_TESTHOST,
    "VORLIK_TESTHOST must name the test host",
  );
  model = await startFakeModel((_, res) => {
    res.write(delta({ content: "The readme says **demo**" }));
    held.push(res);
  });
  const started = startHost();
  host = started.host;
  home = started.home;
  url = await started.url;
  browser = await launchBrowser();
});

after(async () => {
  for (const res of held) res.destroy();
  await browser?.close();
  host?.kill();
  model?.server.close();
});

test("a stopped run keeps its words without an error banner, after a reload too", async () => {
  const { page, problems } = await openPage(browser, url);
  await page.waitForFunction(() => window.__VORLIK_IPC__ !== undefined);
  const ok = (name, args) => invokeOk(assert, page, name, args);
  await ok("update_provider_config", {
    input: { azureApiKey: "test-key", azureBaseUrl: model.endpoint },
  });
  const project = await ok("create_project", {
    input: { repoPath: makeRepo(home, "stop") },
  });
  const thread = await ok("create_thread", {
    projectId: project.id,
    input: {
      session: {
        provider: "azure",
        model: "",
        effort: null,
        fast: false,
        role: "coder",
      },
    },
  });
  await ok("update_thread", { id: thread.id, input: { title: "Stop me" } });
  await reloadOnProject(page, project.id);
  await threadRow(page, "Stop me").click();

  await page.getByRole("textbox", { name: "Message" }).click();
  await page.keyboard.type("What does the readme say?");
  await page.keyboard.press("Enter");
  await page
    .getByTestId("streaming-message")
    .getByText("The readme says")
    .waitFor({ timeout: 30_000 });
  // The sidebar tells the running thread apart.
  await threadRow(page, "Stop me")
    .getByRole("img", { name: "Running" })
    .waitFor();

  await page.getByRole("button", { name: "Stop", exact: true }).click();
  await page
    .locator("[data-testid=run-card][data-status=cancelled]")
    .waitFor({ timeout: 30_000 });
  const kept = page.getByTestId("stopped-reply");
  await kept.locator("strong", { hasText: "demo" }).waitFor();
  await threadRow(page, "Stop me")
    .getByRole("img", { name: "Running" })
    .waitFor({ state: "detached" });
  // A banner would slide in within its 0.2 s; it has had far longer.
  await page.waitForTimeout(500);
  assert.equal(await page.getByRole("alert").count(), 0);
  assert.equal(await page.getByText("Agent run failed").count(), 0);

  await page.reload();
  await threadRow(page, "Stop me").click();
  await page
    .getByTestId("stopped-reply")
    .getByText("The readme says")
    .waitFor({ timeout: 15_000 });
  assert.equal(
    await page.locator("[data-testid=run-card][data-status=cancelled]").count(),
    1,
  );
  assert.equal(await page.getByText("Agent run failed").count(), 0);
  assert.deepEqual(problems, []);
  await page.close();
});
