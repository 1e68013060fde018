// The run settings pickers in Chromium through the test host, driven with the pointer and keys:
// what a person picks is what the next `run_agent` call carries.
import assert from "node:assert/strict";
import { test } from "node:test";

import { menuItems, pick, projectSuite, runsSent, send, sentRuns } from "./projects_support.mjs";
import { focused, focusSettles, keyTo } from "./support.mjs";

const suite = projectSuite("pickers");

test("model, effort, fast and role as picked are what the next run carries", async () => {
  const { page, calls, problems } = await suite.openProject(suite.browser, { kind: "build" });
  const first = await send(page, calls, "Default settings");
  assert.deepEqual(first.session, { provider: "claude", model: "", effort: null, fast: false, role: "coder" });
  assert.equal(first.persona, null);

  // Labels come from the ids, and a typed id is offered only when no entry has it.
  await page.getByRole("button", { name: "Model", exact: true }).click();
  const search = page.getByPlaceholder("Search or type a model id…");
  await search.waitFor();
  const labels = await menuItems(page);
  for (const label of ["Claude Opus 4.1", "Llama 3.3 70B", "GPT-5.6 Sol", "Sonnet"])
    assert.ok(labels.includes(label), `${label} in ${labels}`);
  assert.ok(!labels.some((l) => l.includes("GPT-OSS")), "an unavailable model is not offered");
  await page.keyboard.type("GPT-5.4");
  assert.equal(await page.getByText("Use typed model").count(), 0);
  await search.fill("my-deployment");
  await page.getByText("Use typed model").waitFor();
  await search.fill("sol");
  await page.getByRole("menuitem", { name: "GPT-5.6 Sol" }).click();

  // Ultra is offered for that one model only.
  await page.getByRole("button", { name: "Reasoning effort" }).click();
  assert.deepEqual(await menuItems(page), ["Default effort", "low", "medium", "high", "xhigh", "Ultra"]);
  await page.getByRole("menuitem", { name: "Ultra" }).click();
  await page.getByRole("button", { name: "Fast", exact: true }).click();
  await pick(page, "Agent role", /^Reviewer/);
  assert.equal(await page.getByRole("button", { name: "Agent role" }).textContent(), "Reviewer");
  const picked = await send(page, calls, "Review it");
  assert.deepEqual(picked.session, {
    provider: "codex",
    model: "gpt-5.6-sol",
    effort: "ultra",
    fast: true,
    role: "reviewer",
  });
  assert.equal(picked.flowId, null);
  const saved = calls.filter((c) => c.name === "update_thread").at(-1).args;
  assert.deepEqual(saved.input.session, picked.session);

  // Another model without ultra drops that effort and the fast tier it does not offer.
  await page.getByRole("button", { name: "Model", exact: true }).click();
  await page.getByRole("menuitem", { name: "GPT-5.4" }).click();
  await page.getByRole("button", { name: "Reasoning effort" }).click();
  assert.deepEqual(await menuItems(page), ["Default effort", "low", "medium", "high", "xhigh"]);
  await page.keyboard.press("Escape");
  assert.equal(await page.getByRole("button", { name: "Fast", exact: true }).count(), 0);
  const after = await send(page, calls, "Again");
  assert.deepEqual(after.session, { ...picked.session, model: "gpt-5.4", effort: null, fast: false });
  assert.deepEqual(problems, []);
  await page.close();
});

test("a model is picked with the keyboard alone; Settings takes the focus and gives it back", async () => {
  const { page, calls } = await suite.openProject(suite.browser, {
    kind: "build",
  });
  await keyTo(page, "Tab", "Model", 60);
  await page.keyboard.press("Enter");
  await focusSettles(page, "Search or type a model id…");
  await page.keyboard.type("gpt-5");
  await page.keyboard.press("ArrowDown");
  await focusSettles(page, "GPT-5.6 Sol");
  await page.keyboard.press("ArrowDown");
  await focusSettles(page, "GPT-5.4");
  await page.keyboard.press("ArrowUp");
  await page.keyboard.press("ArrowUp");
  await focusSettles(page, "Search or type a model id…");
  await page.keyboard.press("ArrowDown");
  await page.keyboard.press("ArrowDown");
  await focusSettles(page, "GPT-5.4");
  await page.keyboard.press("Enter");
  await focusSettles(page, "Model");
  assert.match(
    await page
      .getByRole("button", { name: "Model", exact: true })
      .textContent(),
    /GPT-5\.4/,
  );
  // Escape closes an opened menu and leaves the focus on its button.
  await page.keyboard.press("Enter");
  await focusSettles(page, "Search or type a model id…");
  await page.keyboard.press("Escape");
  await focusSettles(page, "Model");

  await keyTo(page, "Tab", "Message");
  await page.keyboard.type("Keys only");
  await page.keyboard.press("Enter");
  await runsSent(page, calls, 1);
  assert.equal(sentRuns(calls)[0].session.model, "gpt-5.4");

  await keyTo(page, "Tab", "Settings", 60);
  await page.keyboard.press("Enter");
  await focusSettles(page, "Providers");
  assert.equal(
    await page.evaluate(() =>
      document.activeElement.getAttribute("aria-current"),
    ),
    "page",
  );
  await page.keyboard.press("Escape");
  await focusSettles(page, "Settings");
  assert.notEqual(await focused(page), "BODY");
  await page.close();
});

test("flow mode sends the picked flow and shows its providers; single mode sends none", async () => {
  const { page, calls } = await suite.openProject(suite.browser, { kind: "build" });
  await page.getByRole("button", { name: "Flow mode" }).click();
  const flow = page.getByRole("button", { name: "Flow", exact: true });
  assert.equal((await flow.textContent()).trim(), "Claude Code");
  await flow.click();
  const offered = await menuItems(page);
  assert.ok(!offered.some((f) => f.startsWith("Founder")), `founder flows offered: ${offered}`);
  assert.equal(offered.at(-1), "Manage flows…");
  await page.getByRole("menuitem", { name: "Plan → Execute → Review" }).click();
  const strip = page.getByTestId("flow-providers");
  assert.equal(
    (await strip.textContent()).replace(/\s+/g, " "),
    "Claude→Ollama→CodexOllama not set up",
  );
  assert.equal(await page.getByRole("button", { name: "Agent role" }).count(), 0);
  const inFlow = await send(page, calls, "Run the flow");
  assert.equal(inFlow.flowId, "flow_plan_execute_review");

  await page.getByRole("button", { name: "Single agent mode" }).click();
  await page.getByRole("button", { name: "Agent role" }).waitFor();
  const single = await send(page, calls, "Just one agent");
  assert.equal(single.flowId, null);
  assert.equal(single.session.role, "coder");

  await page.getByRole("button", { name: "Flow mode" }).click();
  await flow.click();
  await page.getByRole("menuitem", { name: "Manage flows…" }).click();
  await page.getByRole("textbox", { name: "Message" }).waitFor({ state: "detached" });
  await page.close();
});

test("a product-design thread sends the picked persona and has no role or mode", async () => {
  const { page, calls } = await suite.openProject(suite.browser, { kind: "product-design" });
  assert.equal(await page.getByRole("button", { name: "Flow mode" }).count(), 0);
  assert.equal(await page.getByRole("button", { name: "Agent role" }).count(), 0);
  assert.equal(await page.getByRole("button", { name: "Attach project artifacts" }).count(), 0);
  assert.equal((await page.getByRole("button", { name: "Persona" }).textContent()).trim(), "Auto");
  assert.equal((await send(page, calls, "Sketch it")).persona, "auto");
  await pick(page, "Persona", /^Designer/);
  assert.equal((await send(page, calls, "Draw it")).persona, "designer");
  await page.close();
});

test("a founder thread offers founder flows only, and without models asks for a provider", async () => {
  const { page } = await suite.openProject(
    suite.browser,
    { kind: "founder" },
    { project: { kind: "venture", name: "Idea lab" }, models: [] },
  );
  await page.getByText("Connect a provider in Settings to start the interview").waitFor();
  assert.equal(await page.getByRole("button", { name: "Agent role" }).count(), 0);
  assert.equal(await page.getByRole("button", { name: "Persona" }).count(), 0);
  await page.getByRole("button", { name: "Flow mode" }).click();
  const flow = page.getByRole("button", { name: "Flow", exact: true });
  await flow.click();
  assert.deepEqual(await menuItems(page), [
    "Founder Phase 3 — Market & Pain",
    "Founder Phase 5 — Validation Analysis",
    "Manage flows…",
  ]);
  await page.keyboard.press("Escape");
  await page.close();
});

test("the persona picked on the new-thread page carries the first product-design run", async () => {
  const { page, calls } = await suite.openProject(suite.browser, null);
  await page.getByRole("button", { name: /^Product design/ }).click();
  await pick(page, "Persona", /^Specialist/);
  await page.getByRole("textbox", { name: "First message" }).click();
  await page.keyboard.type("A booking tool");
  await page.getByRole("button", { name: "Start thread" }).click();
  await runsSent(page, calls, 1);
  assert.equal(sentRuns(calls)[0].persona, "specialist");
  assert.equal(calls.find((c) => c.name === "create_thread").args.input.kind, "product-design");
  await page.close();
});

