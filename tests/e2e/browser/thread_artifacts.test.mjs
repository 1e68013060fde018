// A thread's project artifacts and the new-thread page in Chromium through the test host, driven
// with the pointer and keys, with screenshots of the composer and the page in both themes.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";

import { pick, projectSuite, runsSent, sentRuns } from "./projects_support.mjs";
import { invokeOk, outDir, threadRow } from "./support.mjs";

const suite = projectSuite("artifacts");

test("attached artifacts show as chips and are set on the thread", async () => {
  const { page, calls, thread, artifacts } = await suite.openProject(suite.browser, { kind: "build" });
  const byTitle = Object.fromEntries(artifacts.map((a) => [a.title, a.id]));
  const attach = page.getByRole("button", { name: "Attach project artifacts" });
  await attach.click();
  await page.getByText("Attached artifacts are injected into this thread's runs.").waitFor();
  assert.deepEqual(
    (await page.getByRole("menuitemcheckbox").allTextContents()).sort(),
    ["Checkout specspec", "Login promptprompt"],
  );
  await page.getByRole("menuitemcheckbox", { name: /Checkout spec/ }).click();
  const chips = page.getByTestId("artifact-chips");
  await chips.getByText("Checkout spec").waitFor();
  assert.equal(await page.getByTestId("attached-count").textContent(), "1");
  await attach.click();
  await page.getByRole("menuitemcheckbox", { name: /Login prompt/ }).click();
  await chips.getByText("Login prompt").waitFor();

  const sets = () => calls.filter((c) => c.name === "set_thread_artifacts").map((c) => c.args);
  assert.deepEqual(sets(), [
    { id: thread.id, artifactIds: [byTitle["Checkout spec"]] },
    { id: thread.id, artifactIds: [byTitle["Checkout spec"], byTitle["Login prompt"]] },
  ]);
  await page.getByRole("button", { name: "Remove Checkout spec" }).click();
  await chips.getByText("Checkout spec").waitFor({ state: "detached" });
  assert.deepEqual(sets().at(-1), { id: thread.id, artifactIds: [byTitle["Login prompt"]] });

  // What is attached is stored: a reload shows the same chip.
  await page.reload();
  await threadRow(page, "New thread").click();
  await page.getByTestId("artifact-chips").getByText("Login prompt").waitFor();
  await page.close();
});

test("the new-thread page reads every thread only once an artifact belongs to one", async () => {
  const { page, calls, project } = await suite.openProject(suite.browser, null);
  const menuItems = async () => {
    await page.getByRole("button", { name: "Attach project artifacts" }).click();
    await page.getByText("Attached artifacts are injected into this thread's runs.").waitFor();
    const items = (await page.getByRole("menuitemcheckbox").allTextContents()).sort();
    await page.keyboard.press("Escape");
    return items;
  };
  const readsWithArchived = () =>
    calls.filter((c) => c.name === "list_threads" && c.args.includeArchived).length;
  assert.deepEqual(await menuItems(), ["Checkout specspec", "Login promptprompt"]);
  // The sidebar's own list is all a project of loose artifacts needs.
  assert.equal(readsWithArchived(), 0);

  // The checkout spec now comes from a thread in a folder, which a new thread is in no folder of.
  const ok = (name, args) => invokeOk(assert, page, name, args);
  const folder = await ok("create_folder", { projectId: project.id, input: { name: "Specs" } });
  const thread = await ok("create_thread", { projectId: project.id, input: { kind: "build" } });
  await ok("update_thread", { id: thread.id, input: { folderId: folder.id } });
  const sql = `UPDATE artifacts SET thread_id = '${thread.id}' WHERE title = 'Checkout spec'`;
  const updated = spawnSync("sqlite3", ["-cmd", ".timeout 10000", join(suite.home, "vorlik.db"), sql]);
  assert.equal(updated.status, 0, String(updated.stderr));
  await page.reload();
  await page.getByRole("textbox", { name: "First message" }).waitFor();
  assert.deepEqual(await menuItems(), ["Login promptprompt"]);
  assert.ok(readsWithArchived() > 0);
  await page.close();
});

test("the new-thread page starts a Build with its artifacts and a Chat without flow or role", async () => {
  const { page, calls, artifacts } = await suite.openProject(suite.browser, null);
  const box = page.getByRole("textbox", { name: "First message" });
  await page.getByRole("button", { name: "Attach project artifacts" }).click();
  await page.getByRole("menuitemcheckbox", { name: /Checkout spec/ }).click();
  await page.getByTestId("artifact-chips").getByText("Checkout spec").waitFor();
  // Nothing is sent before starting.
  assert.equal(calls.filter((c) => c.name === "set_thread_artifacts").length, 0);
  await pick(page, "Agent role", /^Planner/);
  await box.click();
  await page.keyboard.type("Plan the checkout");
  await page.keyboard.press("Enter");
  await page.getByTestId("thread-title").waitFor();
  await runsSent(page, calls, 1);
  const created = calls.find((c) => c.name === "create_thread").args;
  assert.equal(created.input.kind, "build");
  assert.equal(created.input.session.role, "planner");
  const set = calls.find((c) => c.name === "set_thread_artifacts").args;
  const checkout = artifacts.find((a) => a.title === "Checkout spec").id;
  assert.deepEqual(set.artifactIds, [checkout]);
  assert.equal(sentRuns(calls)[0].session.role, "planner");
  await page.getByTestId("artifact-chips").getByText("Checkout spec").waitFor();

  await page.getByRole("button", { name: "New thread" }).first().click();
  await page.getByRole("button", { name: /^Chat/ }).click();
  assert.equal(await page.getByRole("button", { name: "Flow mode" }).count(), 0);
  assert.equal(await page.getByRole("button", { name: "Agent role" }).count(), 0);
  assert.equal(await page.getByRole("button", { name: "Attach project artifacts" }).count(), 0);
  await page.keyboard.type("Just talk");
  await page.keyboard.press("Enter");
  await runsSent(page, calls, 2);
  const chat = calls.filter((c) => c.name === "create_thread").at(-1).args.input;
  assert.equal(chat.flowId, null);
  assert.equal(chat.session.role, "assistant");
  await page.close();
});

// Entrance animations are run to their end, so a menu is pictured as it stays.
const shot = (page, name) => page.screenshot({ path: join(outDir(), name), animations: "disabled" });

for (const theme of ["dark", "light"]) {
  describe(`the ${theme} theme`, () => {
    let context;
    before(async () => {
      context = await suite.browser.newContext({ viewport: { width: 1280, height: 760 } });
      await context.addInitScript((t) => localStorage.setItem("vorlik-theme", t), theme);
    });
    after(() => context?.close());

    test("the composer with staged files and artifact chips", async () => {
      const { page } = await suite.openProject(context, { kind: "build" });
      await page.getByRole("button", { name: "Attach project artifacts" }).click();
      await page.getByRole("menuitemcheckbox", { name: /Checkout spec/ }).click();
      await page.getByTestId("artifact-chips").getByText("Checkout spec").waitFor();
      const chooser = page.waitForEvent("filechooser");
      await page.getByRole("button", { name: "Attach files" }).click();
      await (await chooser).setFiles([
        { name: "notes.md", mimeType: "text/markdown", buffer: Buffer.alloc(2048, 97) },
        { name: "data.csv", mimeType: "text/csv", buffer: Buffer.alloc(300, 97) },
      ]);
      await page.getByTestId("staged-files").getByText("data.csv").waitFor();
      await page.getByRole("textbox", { name: "Message" }).click();
      await page.keyboard.type("Use the spec and these notes");
      await page.mouse.move(0, 0);
      await shot(page, `browser-composer-attachments-${theme}.png`);
      await page.close();
    });

    test("the new-thread page with its pickers", async () => {
      const { page } = await suite.openProject(context, null);
      await page.keyboard.type("Add a checkout page");
      await shot(page, `browser-new-thread-${theme}.png`);
      await page.getByRole("button", { name: "Agent role" }).click();
      await page.getByRole("menuitem", { name: /^Coder/ }).waitFor();
      await shot(page, `browser-new-thread-role-${theme}.png`);
      await page.keyboard.press("Escape");
      await page.getByRole("button", { name: "Flow mode" }).click();
      await page.getByRole("button", { name: "Flow", exact: true }).click();
      await page.getByRole("menuitem", { name: "Plan → Build", exact: true }).click();
      await page.getByTestId("flow-providers").waitFor();
      await shot(page, `browser-new-thread-flow-${theme}.png`);
      await page.close();
    });
  });
}
