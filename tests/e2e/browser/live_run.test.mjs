// A real run through the test host: Azure OpenAI pointed at a loopback model that first asks for
// a tool and then streams its answer, held open so the page can be reloaded mid-run.
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { after, before, test } from "node:test";

import { invokeFrom, launchBrowser, makeRepo, openPage, startHost, threadRow } from "./support.mjs";

let host;
let browser;
let url;
let home;
let model;
let release = () => {};

const sse = (event) => `data: ${JSON.stringify(event)}\n\n`;
const delta = (d, finish = null) => sse({ choices: [{ index: 0, delta: d, finish_reason: finish }] });

// The first request gets a tool call; the next streams the first half of its answer and waits.
function startModel() {
  let requests = 0;
  const server = createServer((req, res) => {
    req.resume();
    req.on("end", () => {
      res.writeHead(200, { "content-type": "text/event-stream" });
      res.flushHeaders();
      requests += 1;
      if (requests === 1) {
        res.end(
          delta({
            tool_calls: [
              { index: 0, id: "call_1", type: "function", function: { name: "read_file", arguments: '{"path":"README.md"}' } },
            ],
          }) +
            delta({}, "tool_calls") +
            "data: [DONE]\n\n",
        );
        return;
      }
      res.write(delta({ content: "The readme " }));
      release = () => res.end(delta({ content: "says **demo**." }, "stop") + "data: [DONE]\n\n");
    });
  });
  server.listen(0, "127.0.0.1");
  return server;
}

before(async () => {
  assert.ok(process.env.VORLIK_TESTHOST, "VORLIK_TESTHOST must name the test host");
  model = startModel();
  await new Promise((resolve) => model.once("listening", resolve));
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
  model?.close();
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
    input: { azureApiKey: "test-key", azureBaseUrl: `http://127.0.0.1:${model.address().port}/openai/v1` },
  });
  const project = await call("create_project", { input: { repoPath: makeRepo(home, "live") } });
  await call("create_thread", {
    projectId: project.id,
    input: { session: { provider: "azure", model: "", effort: null, fast: false, role: "coder" } },
  });
  await page.evaluate((id) => localStorage.setItem("kpw.activeProject", JSON.stringify(id)), project.id);
  await page.reload();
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

  release();
  const reply = page.getByTestId("assistant-message");
  await reply.getByText("demo").waitFor({ timeout: 30_000 });
  assert.equal(await reply.locator("strong").textContent(), "demo");
  await page.getByTestId("streaming-message").waitFor({ state: "detached" });
  assert.equal(await page.getByTestId("user-message").count(), 1);
  assert.equal(await page.locator("[data-testid=run-card][data-status=done]").count(), 1);
  assert.deepEqual(problems, []);
  await page.close();
});
