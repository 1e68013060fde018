// The agents dialog and the flows editor in Chromium through the test host, driven with the
// pointer and keys: what a person types and picks is what the commands receive, the form's own
// checks stop a save with a toast, and a saved flow runs from the composer.
import assert from "node:assert/strict";
import { test } from "node:test";

import {
  animationsSettle,
  invokeOk,
  retype,
  sendHeldRun,
  sent,
  toastShows,
} from "./support.mjs";
import { menuItems, projectSuite, send } from "./projects_support.mjs";

const suite = projectSuite("templates");

async function openAgents(page) {
  await page.getByRole("button", { name: "Agents", exact: true }).click();
  const dialog = page.getByRole("dialog", { name: "Agents" });
  await dialog.getByRole("button", { name: "New agent" }).waitFor();
  return dialog;
}

async function openFlows(page) {
  await page.getByRole("button", { name: "Flows", exact: true }).click();
  await page.getByRole("heading", { name: "Flows" }).waitFor();
}

test("agents dialog: iterations, temperature, providers, built-ins and a kept founder role", async () => {
  const { page, calls, problems } = await suite.openProject(suite.browser, {
    kind: "build",
  });
  const founder = await invokeOk(assert, page, "create_agent", {
    input: {
      name: "Aaa founder",
      provider: "claude",
      model: "sonnet",
      role: "cofounder-agent",
    },
  });
  const dialog = await openAgents(page);

  // The first agent opens selected; built-in agents have no delete button.
  const first = dialog.locator("[aria-current=true]");
  await first.waitFor();
  await dialog.getByText("built-in").waitFor();
  assert.equal(
    await dialog.getByRole("button", { name: "Delete agent" }).count(),
    0,
  );

  // The model picker offers the three agent providers only, typed ids included.
  await dialog.getByRole("button", { name: "New agent" }).click();
  await dialog.getByRole("button", { name: "Model", exact: true }).click();
  const search = page.getByPlaceholder("Search or type a model id…");
  await search.waitFor();
  const offered = await menuItems(page);
  for (const label of ["Sonnet", "GPT-5.4", "GPT-5.6 Sol"])
    assert.ok(offered.includes(label), label);
  for (const label of ["Llama 3.3 70B", "Claude Opus 4.1"])
    assert.ok(!offered.includes(label), `${label} offered: ${offered}`);
  await search.click();
  await page.keyboard.type("my-model");
  await page.getByText("Use typed model").waitFor();
  assert.deepEqual(await menuItems(page), [
    "Use “my-model” with Claude",
    "Use “my-model” with Codex",
  ]);
  await search.fill("5.4");
  await page.getByRole("menuitem", { name: "GPT-5.4" }).click();

  await retype(page, dialog.getByLabel("Name"), "Tester");
  const iterations = dialog.getByLabel("Max iterations");
  await retype(page, iterations, "abc");
  await dialog.getByRole("button", { name: "Create agent" }).click();
  await toastShows(page, "Agent created");
  const created = sent(calls, "create_agent").at(-1).input;
  assert.deepEqual(created, {
    name: "Tester",
    provider: "codex",
    model: "gpt-5.4",
    effort: null,
    role: "",
    systemPrompt: "",
    maxIterations: 10,
    temperature: null,
  });

  // The new agent is selected; each save sends what the form reads.
  await dialog.getByRole("button", { name: "Save changes" }).waitFor();
  for (const [typed, want] of [
    ["250", 100],
    ["0", 1],
  ]) {
    await retype(page, iterations, typed);
    await dialog.getByRole("button", { name: "Save changes" }).click();
    await toastShows(page, "Agent saved");
    assert.equal(sent(calls, "update_agent").at(-1).input.maxIterations, want);
  }
  const updates = sent(calls, "update_agent").length;
  await retype(page, dialog.getByLabel("Temperature"), "2.5");
  await dialog.getByRole("button", { name: "Save changes" }).click();
  await toastShows(page, "Temperature must be between 0 and 2");
  assert.equal(sent(calls, "update_agent").length, updates);

  // A founder role shows as Custom and is saved unchanged.
  await dialog.getByRole("button", { name: /^Aaa founder/ }).click();
  assert.equal(
    (
      await dialog
        .getByRole("button", { name: "Role", exact: true })
        .textContent()
    ).trim(),
    "Custom",
  );
  await dialog.getByText("Additional instructions (optional)").waitFor();
  await dialog.getByRole("button", { name: "Save changes" }).click();
  await toastShows(page, "Agent saved");
  const saved = sent(calls, "update_agent").at(-1);
  assert.equal(saved.id, founder.id);
  assert.equal(saved.input.role, "cofounder-agent");

  // A user agent is deleted after its confirmation.
  await dialog.getByRole("button", { name: "Delete agent" }).click();
  const confirm = page.getByRole("dialog", { name: "Delete agent?" });
  await confirm
    .getByText(
      '"Aaa founder" will be permanently removed. This cannot be undone.',
    )
    .waitFor();
  await confirm.getByRole("button", { name: "Delete" }).click();
  await toastShows(page, "Agent deleted");
  assert.deepEqual(sent(calls, "delete_agent"), [{ id: founder.id }]);
  await page.keyboard.press("Escape");
  await dialog.waitFor({ state: "detached" });
  assert.deepEqual(problems, []);
  await page.close();
});

test("a run that starts while an agent's deletion is confirmed stops the deletion", async () => {
  const { page, calls } = await suite.openProject(suite.browser, {
    kind: "build",
  });
  await invokeOk(assert, page, "create_agent", {
    input: { name: "Aaa mine", provider: "claude", model: "sonnet" },
  });
  // The run is admitted only when the test says so, and counts as running from then on.
  const admit = await sendHeldRun(page);
  // The watchdog clears the entry of a run not yet admitted.
  await page.getByRole("button", { name: "Agents", exact: true }).click();
  const dialog = page.getByRole("dialog", { name: "Agents" });
  await dialog.getByRole("button", { name: /^Aaa mine/ }).click();
  const remove = dialog.getByRole("button", { name: "Delete agent" });
  await page.waitForFunction(
    () => !document.querySelector('[aria-label="Delete agent"]')?.disabled,
    null,
    { timeout: 10_000 },
  );
  await remove.click();
  const confirm = page.getByRole("dialog", { name: "Delete agent?" });
  await confirm.waitFor();
  admit();
  await page.waitForFunction(
    () =>
      document.querySelector('[aria-label="Delete agent"]')?.disabled === true,
    null,
    { timeout: 10_000 },
  );
  await confirm.getByRole("button", { name: "Delete" }).click();
  await toastShows(
    page,
    "Stop active runs before deleting agent configurations.",
  );
  assert.deepEqual(sent(calls, "delete_agent"), []);

  // While the run lasts the button stays disabled and says why.
  await remove.hover({ force: true });
  await page
    .getByRole("tooltip")
    .getByText("Stop active runs before deleting agents")
    .waitFor();
  await page.close();
});

test("flows editor: the form's checks, a kept loop target, and a saved flow that runs", async () => {
  const { page, calls, problems } = await suite.openProject(suite.browser, {
    kind: "build",
  });
  await openFlows(page);
  // The first flow opens selected; built-in flows can be deleted.
  const steps = page.getByTestId("step-card");
  await page.getByText("built-in").first().waitFor();
  await page.getByRole("button", { name: "Delete flow" }).waitFor();

  await page.getByRole("button", { name: "New flow" }).click();
  await page.getByRole("button", { name: "Create flow" }).waitFor();
  await retype(page, page.getByLabel("Name").first(), "Review pair");
  await page.getByRole("button", { name: "Create flow" }).click();
  await toastShows(page, "Every step needs a model");

  // The new flow's one step is open: make it a fan-out step, which needs a branch with a model.
  const firstStep = steps.nth(0);
  await firstStep.getByRole("button", { name: "Execution" }).click();
  await page.getByRole("menuitem", { name: "Fan-out" }).click();
  await page.getByRole("button", { name: "Create flow" }).click();
  await toastShows(page, "Fan-out steps need at least one branch");
  await firstStep.getByRole("button", { name: "Add branch" }).click();
  await page.getByRole("button", { name: "Create flow" }).click();
  await toastShows(page, "Every fan-out branch needs a model");
  await firstStep
    .getByRole("region", { name: "Branch 1" })
    .getByRole("button", { name: "Model", exact: true })
    .click();
  await page.getByRole("menuitem", { name: "Sonnet" }).click();

  // A second step loops back to the first; the first then goes, and the loop keeps its target.
  await page.getByRole("button", { name: "Add step" }).click();
  const second = steps.nth(1);
  await second.getByRole("button", { name: "Model", exact: true }).click();
  await page.getByRole("menuitem", { name: "GPT-5.6 Sol" }).click();
  await second.getByRole("switch", { name: "Fast tier" }).click();
  await second.getByRole("switch", { name: /Loop back/ }).click();
  assert.equal(
    (
      await second.getByRole("button", { name: "Loop to" }).textContent()
    ).trim(),
    "Claude",
  );
  await page.getByRole("button", { name: "Create flow" }).click();
  await toastShows(page, "Flow created");
  const created = sent(calls, "create_flow").at(-1).input;
  assert.equal(created.name, "Review pair");
  assert.equal(created.steps[0].mode, "fan-out");
  assert.equal(created.steps[0].branches[0].model, "sonnet");
  assert.equal(created.steps[1].fast, true);
  assert.deepEqual(created.steps[1].loop, {
    to: created.steps[0].id,
    approveWhen: "APPROVE",
    maxLoops: 2,
  });
  assert.equal(
    (await page.getByTestId("pipeline").textContent())
      .replace(/\s+/g, " ")
      .trim(),
    "ClaudeClaude→ClaudeCodex with review loop",
  );

  // The created flow is selected with both steps closed; the first moves down and then goes.
  await page.getByRole("button", { name: "Save changes" }).waitFor();
  assert.equal(
    await steps.nth(0).getByRole("button", { name: "Move up" }).isDisabled(),
    true,
  );
  assert.equal(
    await steps.nth(1).getByRole("button", { name: "Move down" }).isDisabled(),
    true,
  );
  await steps.nth(1).getByRole("button", { name: "Move up" }).click();
  await steps.nth(1).getByRole("button", { name: "Remove step" }).click();
  assert.equal(await steps.count(), 1);
  await page.getByRole("button", { name: "Save changes" }).click();
  await toastShows(page, "Flow saved");
  const saved = sent(calls, "update_flow").at(-1).input;
  assert.equal(saved.steps.length, 1);
  assert.deepEqual(saved.steps[0].loop, created.steps[1].loop);

  // Escape goes back; the composer's flow picker runs the saved flow.
  await page.keyboard.press("Escape");
  await page.getByRole("textbox", { name: "Message" }).waitFor();
  await page.getByRole("button", { name: "Flow mode" }).click();
  await page.getByRole("button", { name: "Flow", exact: true }).click();
  await page.getByRole("menuitem", { name: "Review pair" }).click();
  await animationsSettle(page);
  const run = await send(page, calls, "Run the pair");
  assert.equal(run.flowId, sent(calls, "update_flow").at(-1).id);
  assert.deepEqual(problems, []);
  await page.close();
});

test("a built-in flow's deletion is remembered, and waits while a run is active", async () => {
  const { page, calls } = await suite.openProject(suite.browser, {
    kind: "build",
  });
  await openFlows(page);
  await page.getByRole("button", { name: /^Codex/ }).click();
  await page.getByRole("button", { name: "Delete flow" }).click();
  const confirm = page.getByRole("dialog", { name: "Delete flow?" });
  await confirm
    .getByText("“Codex” will be permanently removed. This cannot be undone.")
    .waitFor();
  await confirm.getByRole("button", { name: "Delete" }).click();
  await toastShows(page, "Flow deleted");
  assert.deepEqual(sent(calls, "delete_flow"), [{ id: "flow_codex" }]);
  assert.equal(await page.getByRole("button", { name: /^Codex/ }).count(), 0);
  const flows = await invokeOk(assert, page, "list_flows", {});
  assert.ok(!flows.some((f) => f.id === "flow_codex"));

  // A run held at admission counts as active: the button is disabled and says why.
  await page.keyboard.press("Escape");
  await page.unroute("**/ipc/run_agent");
  await page.route("**/ipc/run_agent", () => {});
  await page.route("**/ipc/is_running", (route) =>
    route.fulfill({
      contentType: "application/json",
      body: JSON.stringify({ ok: true }),
    }),
  );
  await page.getByRole("textbox", { name: "Message" }).click();
  await page.keyboard.type("Go");
  await page.keyboard.press("Enter");
  await openFlows(page);
  const remove = page.getByRole("button", { name: "Delete flow" });
  assert.equal(await remove.isDisabled(), true);
  await remove.hover({ force: true });
  await page
    .getByRole("tooltip")
    .getByText("Stop active runs before deleting flows")
    .waitFor();
  await remove.click({ force: true });
  assert.equal(
    await page.getByRole("dialog", { name: "Delete flow?" }).count(),
    0,
  );
  assert.equal(sent(calls, "delete_flow").length, 1);
  await page.close();
});
