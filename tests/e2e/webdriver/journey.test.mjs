// A person's first run in the real window, under a virtual display with VORLIK_BINARY naming
// the application: a repository added, Azure OpenAI connected to a loopback model, a Build thread
// started, its run followed through a reload, and its reply found again after a restart.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";

import { makeRepo } from "../browser/support.mjs";
import { delta, hasToolResult, lastWords, startFakeModel, toolCall } from "../fake_model.mjs";
import {
  addRepository,
  azureReady,
  openSession,
  person,
  startBuildThread,
  startDriver,
  until,
  webDriverCall,
} from "./support.mjs";

const binary = process.env.VORLIK_BINARY;
const outDir = process.env.VORLIK_E2E_OUT ?? tmpdir();
const home = mkdtempSync(join(tmpdir(), "vorlik-journey-"));

let model;
let driver;
let base;
let session;
let release = () => {};

// The question gets a tool call; the answer after it streams its first words and waits.
const modelAnswer = (body, res) => {
  if (!hasToolResult(body)) return res.end(toolCall("read_file", { path: "README.md" }));
  res.write(delta({ content: "The readme " }));
  release = () => res.end(lastWords("says **demo**."));
};

const closeApp = async () => {
  if (session) await webDriverCall(base, "DELETE", `/session/${session}`).catch(() => {});
  session = undefined;
};

function screenshot(name) {
  const taken = spawnSync("import", ["-window", "root", join(outDir, name)], { timeout: 20_000 });
  assert.equal(taken.status, 0, String(taken.stderr));
}

before(async () => {
  assert.ok(binary, "VORLIK_BINARY must name the application");
  model = await startFakeModel(modelAnswer);
  ({ driver, base } = await startDriver(home));
});

after(async () => {
  release();
  await closeApp();
  driver?.kill();
  model?.server.close();
});

test("a Build run streams with its tool call, survives a reload, and its reply outlives a restart", async () => {
  session = await openSession(base, binary);
  let me = person(base, session);
  const repo = makeRepo(home, "demo");

  await addRepository(me, repo, "demo");

  await me.click('button[aria-label="Settings"]');
  for (const [field, value] of [
    ["azureBaseUrl", model.endpoint],
    ["azureApiKey", "journey-key"],
  ]) {
    await me.click(`#provider-azure-${field}`);
    await me.type(value);
    await me.click(`//input[@id='provider-azure-${field}']/following-sibling::button[normalize-space()='Save']`);
  }
  await azureReady(me);
  await me.type("{Escape}");
  await me.sees("What are we doing in demo?");

  await startBuildThread(me, "What does the readme say?");

  // The live card: the step that ran, the tool it called, and the words streamed so far.
  await me.find("[data-testid=run-card]");
  await me.sees("read_file", 60_000);
  await me.sees("The readme", 60_000);
  screenshot("window-journey-live-run.png");

  await me.reload();
  await me.click("[data-testid=thread-row] button");
  await me.find("[data-testid=run-card]");
  await me.find("[data-testid=streaming-message]");
  await me.sees("The readme");

  release();
  await me.sees("The readme says demo.", 60_000);
  await until("the streamed text to give way", async () =>
    me.run("return document.querySelector('[data-testid=streaming-message]') === null"),
  );

  await closeApp();
  session = await openSession(base, binary);
  me = person(base, session);
  await me.click("[data-testid=thread-row] button");
  await me.sees("The readme says demo.");
  assert.equal(await me.run("return document.querySelectorAll('[data-testid=user-message]').length"), 1);
  assert.equal(await me.run("return document.querySelector('[data-testid=assistant-message] strong')?.textContent"), "demo");
  screenshot("window-journey-after-restart.png");
});
