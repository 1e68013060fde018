// Saving a setting the moment its last key is typed, and stopping a run, in the real window
// under a virtual display: the Stop button and closing the window both stop the run, which
// keeps the words it had streamed, without an error banner, after a restart too.
import assert from "node:assert/strict";
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";

import { makeRepo } from "../browser/support.mjs";
import { delta, startFakeModel } from "../fake_model.mjs";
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
const home = mkdtempSync(join(tmpdir(), "vorlik-stop-"));

let model;
let driver;
let base;
let session;
const held = [];

const closeApp = async () => {
  if (session) await webDriverCall(base, "DELETE", `/session/${session}`).catch(() => {});
  session = undefined;
};

before(async () => {
  assert.ok(binary, "VORLIK_BINARY must name the application");
  // Every answer streams its first words and holds the rest.
  model = await startFakeModel((_, res) => {
    res.write(delta({ content: "The readme says **demo**" }));
    held.push(res);
  });
  ({ driver, base } = await startDriver(home));
});

after(async () => {
  for (const res of held) res.destroy();
  await closeApp();
  driver?.kill();
  model?.server.close();
});

const fieldValue = (me, id) => me.run(`return document.getElementById('${id}')?.value ?? null`);
const banner = (me) => me.run("return document.body.innerText.includes('Agent run failed')");

test("Save takes the field as typed; Stop and a closed window keep the streamed words", async () => {
  session = await openSession(base, binary);
  let me = person(base, session);
  await addRepository(me, makeRepo(home, "demo"), "demo");

  await me.click('button[aria-label="Settings"]');
  // The press on Save comes in the same breath as the last key.
  for (const [field, value] of [
    ["azureBaseUrl", model.endpoint],
    ["azureApiKey", "stop-key"],
  ]) {
    await me.click(`#provider-azure-${field}`);
    await me.typeThenClick(
      value,
      `//input[@id='provider-azure-${field}']/following-sibling::button[normalize-space()='Save']`,
    );
  }
  await azureReady(me);
  assert.equal(await fieldValue(me, "provider-azure-azureBaseUrl"), model.endpoint);
  await me.type("{Escape}");
  await me.click('button[aria-label="Settings"]');
  await until("the stored endpoint", async () => (await fieldValue(me, "provider-azure-azureBaseUrl")) === model.endpoint);
  await me.type("{Escape}");

  // Stopped with the button.
  await startBuildThread(me, "What does the readme say?");
  await me.find("[data-testid=streaming-message]");
  await me.sees("The readme says", 60_000);
  // The saved-settings toasts sit over the composer's corner until they fade, as a person sees.
  await until("the toasts gone", async () =>
    me.run("return document.querySelector('[data-sonner-toast]') === null"),
  );
  await me.click('button[aria-label="Stop"]');
  await me.find("[data-testid=run-card][data-status=cancelled]");
  await me.find("[data-testid=stopped-reply] strong");
  assert.equal(await banner(me), false);

  // Stopped by closing the window while the next run streams.
  await me.click('textarea[aria-label="Message"]');
  await me.type("And the license?{Enter}");
  await until("a second run streaming", async () =>
    me.run("return document.querySelector('[data-testid=streaming-message]') !== null"),
  60_000);
  await closeApp();

  session = await openSession(base, binary);
  me = person(base, session);
  await me.click("[data-testid=thread-row] button");
  await until("two stopped runs with their words", async () =>
    (await me.run("return document.querySelectorAll('[data-testid=stopped-reply]').length")) === 2,
  );
  assert.equal(await me.run("return document.querySelectorAll('[data-testid=run-card][data-status=cancelled]').length"), 2);
  assert.equal(await banner(me), false);
});
