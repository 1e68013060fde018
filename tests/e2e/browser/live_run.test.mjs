// A real run through the test host: Azure OpenAI pointed at a loopback model that first asks for
// a tool and then streams its answer, held open so the page can be reloaded mid-run.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import { delta, hasToolResult, lastWords, startFakeModel, toolCall } from "../fake_model.mjs";
import {
  invokeFrom,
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

// A question gets a tool call; the answer after it streams its first half and waits.
const modelAnswer = (body, res) => {
  if (!hasToolResult(body)) return res.end(toolCall("read_file", { path: "README.md" }));
  res.write(delta({ content: "The readme " }));
  release = () => res.end(lastWords("says **demo**."));
};

before(async () => {
  assert.ok(process.env.VORLIK_TESTHOST, "VORLIK_TESTHOST must name the test host");
  model = await startFakeModel(modelAnswer);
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

test("a message streams into a live card that a reload redraws, then the stored reply", async () => {
  const { page, calls, problems } = await openPage(browser, url);
  await page.waitForFunction(() => window.__VORLIK_IPC__ !== undefined);
  const call = async (name, args) => {
    const answer = await invokeFrom(page, name, args);
    assert.ok("ok" in answer, `${name}: ${JSON.stringify(answer.err)}`);
    return answer.ok;
  };
  await call("update_provider_config", {
    input: { azureApiKey: "test-key", azureBaseUrl: model.endpoint },
  });
  const project = await call("create_project", { input: { repoPath: makeRepo(home, "live") } });
  await call("create_thread", {
    projectId: project.id,
    input: { session: { provider: "azure", model: "", effort: null, fast: false, role: "coder" } },
  });
  await reloadOnProject(page, project.id);
  await threadRow(page, "New thread").click();

  const box = page.getByRole("textbox", { name: "Message" });
  await page.getByRole("button", { name: "Send" }).waitFor({ state: "attached" });
  await box.click();
  await page.keyboard.type("What does the readme say?");
  await page.keyboard.press("Enter");
  await page.getByTestId("run-card").waitFor({ timeout: 30_000 });
  await page.getByTestId("streaming-message").getByText("The readme").waitFor({ timeout: 30_000 });
  assert.ok(calls.some((c) => c.name === "run_agent"));

  await page.reload();
  // The title may have changed meanwhile; the project has this one thread.
  await page.getByTestId("thread-row").first().click();
  // Nothing new is sent while the model holds its answer: the card comes from the replay.
  await page.getByTestId("run-card").waitFor({ timeout: 15_000 });
  await page.getByTestId("streaming-message").getByText("The readme").waitFor();

  const beforeEnd = calls.length;
  release();
  const reply = page.getByTestId("assistant-message");
  await reply.getByText("demo").waitFor({ timeout: 30_000 });
  assert.equal(await reply.locator("strong").textContent(), "demo");
  await page.getByTestId("streaming-message").waitFor({ state: "detached" });
  assert.equal(await page.getByTestId("user-message").count(), 1);
  assert.equal(await page.locator("[data-testid=run-card][data-status=done]").count(), 1);
  // The run's end reads the history once, and the thread list for what the run changed; a
  // second read of the history would be asked beside the list's.
  const endReads = () => calls.slice(beforeEnd).map((c) => c.name);
  const pause = (ms) => new Promise((r) => setTimeout(r, ms));
  for (let waited = 0; !endReads().includes("list_threads") && waited < 15_000; waited += 100)
    await pause(100);
  await pause(500);
  const read = endReads();
  const count = (name) => read.filter((n) => n === name).length;
  assert.deepEqual(
    ["list_thread_messages", "list_thread_runs"].map(count),
    [1, 1],
    read.join(", "),
  );
  assert.deepEqual(problems, []);
  await page.close();
});
