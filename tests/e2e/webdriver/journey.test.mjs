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
import { openSession, person, startDriver, until, webDriverCall } from "./support.mjs";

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

  await me.sees("Welcome to vorlik");
  await me.click("//button[normalize-space()='Add a repository']");
  await me.click("input[placeholder^='Paste a repository path']");
  await me.type(`${repo}{Enter}`);
  await me.sees("What are we doing in demo?");

  await me.click('button[aria-label="Settings"]');
  for (const [field, value] of [
    ["azureBaseUrl", model.endpoint],
    ["azureApiKey", "journey-key"],
  ]) {
    await me.click(`#provider-azure-${field}`);
    await me.type(value);
    await me.click(`//input[@id='provider-azure-${field}']/following-sibling::button[normalize-space()='Save']`);
  }
  await until("Azure OpenAI ready", async () =>
    (await me.run("return document.querySelector('[data-testid=provider-card-azure]')?.innerText ?? ''")).includes(
      "ready",
    ),
  );
  await me.type("{Escape}");
  await me.sees("What are we doing in demo?");

  await me.click("//button[.//span[normalize-space()='Build']]");
  await me.click('button[aria-label="Model"]');
  await me.type("gpt-4o-mini");
  await me.click("//*[@role='menuitem'][@title='gpt-4o-mini']");
  await me.click('textarea[aria-label="First message"]');
  await me.type("What does the readme say?{Enter}");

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
