// The venture screens in Chromium through the test host: the Journey with its checkpoint dialog,
// the co-founder's scorecard and the build hand-off; Documents through the native picker's
// queued answers; Evidence with its filters; and a new venture's first interview.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { existsSync, mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";

import { projectSuite, runsSent } from "./projects_support.mjs";
import { answerCommand, invokeFrom, invokeOk, outDir, threadRow } from "./support.mjs";

// The test commands queue the native pickers' answers.
const suite = projectSuite("venture", ["--test-commands"]);
let ventures = 0;

const panelOf = (page) => page.getByRole("complementary", { name: "Workspace" });
const tab = (page, name) => panelOf(page).getByRole("tab", { name });
const phaseCard = (page, phase) => panelOf(page).locator(`[data-phase="${phase}"]`);
const checkpointDialog = (page) => page.getByRole("dialog", { name: /^Checkpoint — / });
const toast = (page, text) => page.locator("[data-sonner-toast]").filter({ hasText: text });

function sql(statement) {
  const done = spawnSync("sqlite3", ["-cmd", ".timeout 10000", join(suite.home, "vorlik.db"), statement]);
  assert.equal(done.status, 0, String(done.stderr));
}

const scorecard = (over = {}) => ({
  recommendation: "advance",
  targetPhase: null,
  summary: "Three interviews agree on the pain.",
  evidenceFor: ["The Checkout spec shows the flow people asked for"],
  evidenceAgainst: ["Only three interviews so far"],
  openRisks: [],
  ...over,
});

// Answers the pending scorecard of `phase` with `card`, every other phase with none.
const pendScorecard = (page, phase, card) =>
  answerCommand(page, "venture_pending_scorecard", (args) => ({
    ok: args.phase === phase ? card : null,
  }));

// A venture showing a founder thread; `before(page, project)` runs before the page is reloaded
// onto it, for scorecards and rows the page should find on its first read.
async function openVenture(before = async () => {}) {
  const opened = await suite.openProject(suite.browser, null, {
    project: { kind: "venture", name: `Venture ${++ventures}` },
  });
  const { page, project } = opened;
  const ok = (name, args) => invokeOk(assert, page, name, args);
  await ok("get_venture_state", { projectId: project.id });
  await ok("create_thread", { projectId: project.id, input: { kind: "founder" } });
  await before(page, project, ok);
  await page.reload();
  await threadRow(page, "New thread").click();
  await page.getByTestId("thread-title").waitFor();
  return { ...opened, ok };
}

const showPanel = (page) => page.getByRole("button", { name: "Show workspace panel" }).click();

async function choose(page, selector, option) {
  await page.getByRole("button", { name: selector, exact: true }).click();
  await page.getByRole("menuitem", { name: option, exact: true }).click();
}

// The arguments of the last call of `name` among those from index `since` on, once there is one.
const lastCall = async (page, calls, name, since = 0) => {
  const made = () => calls.slice(since).filter((c) => c.name === name);
  while (made().length === 0) await page.waitForTimeout(20);
  return made().at(-1).args;
};

test("at the build gate the checkpoint offers four verdicts; a build verdict offers the hand-off, which needs the PRD", async () => {
  const { page, calls, project } = await openVenture(async (_page, p) =>
    sql(`UPDATE venture_state SET current_phase = 8 WHERE project_id = '${p.id}'`),
  );
  await showPanel(page);
  assert.equal(await tab(page, "Journey").getAttribute("aria-selected"), "true");
  assert.deepEqual(await panelOf(page).getByRole("tab").allTextContents(), [
    "Artifacts",
    "Documents",
    "Evidence",
    "Journey",
  ]);
  await panelOf(page).getByText("Phase 8", { exact: true }).waitFor();
  // Four tabs in a panel of the default width leave its own buttons in view.
  const hide = await panelOf(page).getByRole("button", { name: "Hide workspace panel" }).boundingBox();
  assert.ok(hide.x + hide.width <= page.viewportSize().width);
  const statuses = await panelOf(page)
    .getByTestId("phase-card")
    .evaluateAll((cards) => cards.map((c) => c.dataset.status));
  assert.deepEqual(statuses, [...Array(8).fill("done"), "current"]);

  await phaseCard(page, 8).getByRole("button", { name: "Checkpoint", exact: true }).click();
  const dialog = checkpointDialog(page);
  await dialog.getByText("Record your decision. The venture remains browsable for every verdict.").waitFor();
  assert.equal(await dialog.getByRole("heading").first().textContent(), "Checkpoint — Build it — or not?");
  const verdict = dialog.getByRole("button", { name: "Verdict" });
  assert.equal((await verdict.textContent()).trim(), "Start building");
  await verdict.click();
  const offered = await page
    .getByRole("menuitem")
    .evaluateAll((items) => items.map((i) => i.getAttribute("aria-label")));
  assert.deepEqual(offered, ["Start building", "Test more first", "Change direction", "Stop this idea"]);
  await page.keyboard.press("Escape");
  // The open menu hides the rest of the page from assistive technology until it has gone.
  await page.getByRole("menu").waitFor({ state: "detached" });
  assert.ok(await dialog.isVisible(), "closing the menu leaves the dialog open");

  const record = dialog.getByRole("button", { name: "Record decision" });
  assert.equal(await record.isDisabled(), true);
  await dialog.getByRole("textbox", { name: "Rationale" }).click();
  await page.keyboard.type("The scope is small and the signal is strong.");
  await record.click();
  await dialog.waitFor({ state: "detached" });
  assert.deepEqual(await lastCall(page, calls, "decide_phase_gate"), {
    projectId: project.id,
    input: {
      phase: 8,
      verdict: "build",
      targetPhase: null,
      rationale: "The scope is small and the signal is strong.",
      recommendation: "",
    },
  });
  await phaseCard(page, 8).getByText("Start building", { exact: true }).waitFor();
  await phaseCard(page, 8).getByText("The scope is small and the signal is strong.").waitFor();

  // Only the MVP scope and the UX flow are written up.
  const specs = join(suite.home, "designs", project.id, "specs");
  mkdirSync(specs, { recursive: true });
  writeFileSync(join(specs, "mvp-scope.md"), "# MVP Scope\n\nOne screen.\n");
  writeFileSync(join(specs, "ux-flow.md"), "# UX Flow\n\nIn and out.\n");
  await panelOf(page).getByText("Ready for build handoff").waitFor();
  await page.screenshot({ path: join(outDir(), "browser-venture-journey.png") });
  const before = calls.length;
  await panelOf(page).getByRole("button", { name: "Start build" }).click();
  await toast(page, "Build handoff requires: Product Requirements Document").waitFor();
  const after = calls.slice(before).map((c) => c.name);
  assert.ok(after.includes("list_artifacts"));
  assert.ok(!after.includes("create_thread") && !after.includes("pick_venture_build_repository"));
  await page.close();
});

test("the hand-off attaches the chosen folder and launches Plan → Build with the product documents", async () => {
  const { page, calls, project, ok } = await openVenture(async (_page, p) => {
    const specs = join(suite.home, "designs", p.id, "specs");
    mkdirSync(specs, { recursive: true });
    for (const slug of ["product-requirements-document", "mvp-scope", "ux-flow"])
      writeFileSync(join(specs, `${slug}.md`), `# ${slug}\n\nText.\n`);
    sql(`UPDATE venture_state SET current_phase = 8 WHERE project_id = '${p.id}';
      INSERT INTO phase_gates (id, project_id, phase, verdict, rationale)
      VALUES ('gate_${p.id}', '${p.id}', 8, 'build', 'Ready.');`);
  });
  await showPanel(page);
  const start = panelOf(page).getByRole("button", { name: "Start build" });

  // A closed folder dialog is no failure worth a word, and leaves no thread.
  await ok("__test_next_dialog", { paths: null });
  let before = calls.length;
  await start.click();
  await lastCall(page, calls, "pick_venture_build_repository", before);
  await page.waitForTimeout(300);
  assert.equal(await page.locator("[data-sonner-toast]").count(), 0);
  assert.ok(!calls.slice(before).some((c) => c.name === "create_thread"));

  const folder = join(suite.home, `build-${project.id}`);
  mkdirSync(folder);
  await ok("__test_next_dialog", { paths: [folder] });
  before = calls.length;
  await start.click();
  const created = await lastCall(page, calls, "create_thread", before);
  assert.deepEqual(created.input, { kind: "build", flowId: "flow_plan_build", session: null });
  const attached = await lastCall(page, calls, "set_thread_artifacts", before);
  const artifacts = await ok("list_artifacts", { id: project.id });
  const wanted = artifacts.filter((a) => a.slug !== "checkout" && a.slug !== "login").map((a) => a.id);
  assert.deepEqual([...attached.artifactIds].sort(), wanted.sort());
  const [run] = await runsSent(page, calls, 1);
  assert.ok(JSON.stringify(run).includes("Implement this venture using the attached Product Requirements Document"));
  assert.equal(await page.getByRole("button", { name: "Show workspace panel" }).count(), 1);
  const projects = await ok("list_projects", {});
  assert.equal(projects.find((p) => p.id === project.id).repoPath, folder);
  assert.ok(existsSync(join(folder, ".git")));
  await page.close();
});

test("after a loop-back the phase returned to is not current; a pivot shows its banner and the co-founder's other advice", async () => {
  const { page } = await openVenture(async (_page, p) =>
    sql(`UPDATE venture_state SET current_phase = 2 WHERE project_id = '${p.id}';
      INSERT INTO phase_gates (id, project_id, phase, verdict, target_phase, rationale, decided_at)
      VALUES ('g1_${p.id}', '${p.id}', 4, 'loop_back', 2, 'The buyer is someone else.', '2026-01-01T00:00:00.000Z');
      INSERT INTO phase_gates (id, project_id, phase, verdict, rationale, recommendation, decided_at)
      VALUES ('g2_${p.id}', '${p.id}', 2, 'pivot', 'Clinics, not hospitals.', 'Keep going — the pain is real', '2026-01-02T00:00:00.000Z');`),
  );
  await showPanel(page);
  await panelOf(page).getByText("Pivot recorded").waitFor();
  await panelOf(page)
    .getByText("Clinics, not hospitals. The evidence and artifacts remain available; you can revisit any phase", { exact: false })
    .first()
    .waitFor();
  const statuses = await panelOf(page)
    .getByTestId("phase-card")
    .evaluateAll((cards) => cards.map((c) => c.dataset.status));
  assert.deepEqual(statuses.slice(0, 4), ["done", "done", "looped", "upcoming"]);
  assert.equal(await panelOf(page).locator('[aria-current="step"]').count(), 0);
  await phaseCard(page, 2).getByRole("button", { name: "Checkpoint — Who has this problem?" }).waitFor();
  await phaseCard(page, 2)
    .getByText("You chose Change direction; your co-founder suggested Keep going.")
    .waitFor();
  await page.close();
});

test("a pending scorecard opens the checkpoint; the decision carries the co-founder's recommendation", async () => {
  const card = scorecard();
  const { page, calls, project } = await openVenture((p) => pendScorecard(p, 0, card));
  await showPanel(page);
  const dialog = checkpointDialog(page);
  await dialog
    .getByText("Your co-founder’s checkpoint is ready — adjust anything, the call is yours.", { exact: false })
    .waitFor();
  const scorecardBox = dialog.getByTestId("scorecard");
  assert.equal(
    (await scorecardBox.locator("p").first().textContent()).trim(),
    "Your co-founder recommends: Keep going",
  );
  // A point naming one of the project's artifacts links to it; the others are text.
  await scorecardBox.getByRole("button", { name: card.evidenceFor[0] }).waitFor();
  assert.equal(await scorecardBox.getByRole("button", { name: card.evidenceAgainst[0] }).count(), 0);
  assert.equal(await scorecardBox.getByText("Open risks").count(), 0);
  assert.equal(await dialog.getByRole("textbox", { name: "Rationale" }).inputValue(), card.summary);
  assert.equal((await dialog.getByRole("button", { name: "Verdict" }).textContent()).trim(), "Keep going");

  await dialog.getByRole("button", { name: "Record decision" }).click();
  await dialog.waitFor({ state: "detached" });
  assert.deepEqual((await lastCall(page, calls, "decide_phase_gate")).input, {
    phase: 0,
    verdict: "advance",
    targetPhase: null,
    rationale: card.summary,
    recommendation: `Keep going — ${card.summary}`,
  });
  await panelOf(page).getByText("Phase 1", { exact: true }).waitFor();
  await phaseCard(page, 0).getByText(`Co-founder’s take: Keep going — ${card.summary}`).waitFor();
  assert.equal(await checkpointDialog(page).count(), 0);
  await page.close();
});

test("a dismissed scorecard stays dismissed after a reload; a changed one opens again", async () => {
  const { page, calls } = await openVenture((p) => pendScorecard(p, 0, scorecard()));
  await showPanel(page);
  const dialog = checkpointDialog(page);
  await dialog.waitFor();
  await page.keyboard.press("Escape");
  await dialog.waitFor({ state: "detached" });

  const reopen = async () => {
    const before = calls.length;
    await page.reload();
    await threadRow(page, "New thread").click();
    await page.getByTestId("thread-title").waitFor();
    // Found by its markup: a checkpoint that opens at once hides the panel from the role tree.
    await page.locator("aside[aria-label=Workspace]").getByText("Founder journey").waitFor();
    while (!calls.slice(before).some((c) => c.name === "venture_pending_scorecard"))
      await page.waitForTimeout(20);
  };
  // The panel stays open across the reload, so the Journey reads the scorecard again.
  await reopen();
  await page.waitForTimeout(300);
  assert.equal(await checkpointDialog(page).count(), 0);

  // The co-founder asks to go back, naming no phase: the dialog opens on phase 0.
  await pendScorecard(page, 0, scorecard({ recommendation: "loop_back", summary: "The customer is unclear." }));
  await reopen();
  await dialog.waitFor();
  assert.equal(
    (await dialog.getByRole("button", { name: "Verdict" }).textContent()).trim(),
    "Go back and redo",
  );
  assert.equal(
    (await dialog.getByRole("button", { name: "Return to phase" }).textContent()).trim(),
    "Phase 0: Context setup",
  );
  await dialog.getByRole("button", { name: "Cancel" }).click();
  await dialog.waitFor({ state: "detached" });
  await page.close();
});

test("next steps open a founder thread; the journey's requests fill the composer and close the panel", async () => {
  const { page, calls, project } = await openVenture();
  await showPanel(page);
  const step = panelOf(page).getByRole("button", { name: /^Take the checkpoint for “What are we working with\?”/ });
  const before = calls.length;
  await step.click();
  const created = await lastCall(page, calls, "create_thread", before);
  assert.deepEqual(created, {
    projectId: project.id,
    input: {
      kind: "founder",
      flowId: null,
      session: { provider: "claude", model: "", effort: null, fast: false, role: "cofounder-agent" },
    },
  });
  const composer = page.getByRole("textbox", { name: "Message" });
  await page.waitForFunction(() => document.querySelector('[aria-label="Message"]')?.value.startsWith("Give me an honest checkpoint"));
  assert.equal(
    await composer.inputValue(),
    "Give me an honest checkpoint on 'What are we working with?'. What do we know, what's still shaky, and what would you do? The final call is mine.",
  );
  await page.getByRole("button", { name: "Show workspace panel" }).waitFor();

  await showPanel(page);
  await phaseCard(page, 2).getByRole("button", { name: "Who has this problem?", exact: true }).click();
  await page.waitForFunction(() => document.querySelector('[aria-label="Message"]')?.value.startsWith("Let's work on"));
  assert.equal(
    await composer.inputValue(),
    "Let's work on: Who has this problem?. What's the most useful thing to do here right now?",
  );
  await page.close();
});

test("documents: imported through the picker, read, deleted; Deck is refused before the picker opens", async () => {
  const { page, calls, project, ok } = await openVenture();
  const files = join(suite.home, `docs-${project.id}`);
  mkdirSync(files, { recursive: true });
  writeFileSync(join(files, "Notes.MD"), "# Interview notes\n\nPeople **hate** the queue.\n");
  writeFileSync(join(files, "brief.docx"), "not text");
  await showPanel(page);
  await tab(page, "Documents").click();
  const panel = panelOf(page);
  await panel.getByText("Add local evidence for founder agents to read and cite.").waitFor();

  // A wrong kind is refused first: the queued answer is left for the next picker.
  await ok("__test_next_dialog", { paths: [join(files, "Notes.MD")] });
  const refused = await invokeFrom(page, "pick_venture_documents", { projectId: project.id, docType: "Deck" });
  assert.deepEqual(refused.err, { status: 400, message: "Invalid venture document type" });

  await choose(page, "Document type", "Note");
  const before = calls.length;
  await panel.getByRole("button", { name: "Add" }).click();
  assert.equal((await lastCall(page, calls, "pick_venture_documents", before)).docType, "note");
  const row = panel.getByRole("listitem").filter({ hasText: "Notes" });
  await row.waitFor();
  assert.equal((await row.textContent()).trim(), "NotesNote");

  await ok("__test_next_dialog", { paths: [join(files, "brief.docx")] });
  await panel.getByRole("button", { name: "Add" }).click();
  await toast(page, "Could not import documents: Unsupported document type").waitFor();

  await row.getByRole("button", { name: /^Notes/ }).click();
  await panel.getByRole("heading", { name: "Interview notes" }).waitFor();
  assert.equal(await panel.locator("strong").filter({ hasText: "hate" }).count(), 1);
  await panel.getByRole("button", { name: "Back" }).click();

  await panel.getByRole("button", { name: "Delete Notes" }).click();
  await panel.getByText("Add local evidence for founder agents to read and cite.").waitFor();
  assert.equal(await panel.getByText("0", { exact: true }).count(), 1);
  await page.close();
});

test("evidence: filters, empty texts, a source that opens its document, assumptions and experiments", async () => {
  const { page, calls, project, ok } = await openVenture();
  await showPanel(page);
  await tab(page, "Evidence").click();
  const panel = panelOf(page);
  await panel.getByText("Nothing learned yet.", { exact: false }).waitFor();
  await panel.getByText("Nothing to pin down yet.", { exact: false }).waitFor();

  const files = join(suite.home, `evidence-${project.id}`);
  mkdirSync(files, { recursive: true });
  writeFileSync(join(files, "calls.txt"), "Five calls, four complaints.\n");
  await ok("__test_next_dialog", { paths: [join(files, "calls.txt")] });
  await ok("pick_venture_documents", { projectId: project.id, docType: "transcript" });
  const p = project.id;
  sql(`INSERT INTO evidence (id, project_id, claim, source_type, source, confidence, created_at) VALUES
    ('ev1', '${p}', 'Clinics lose an hour a day to the queue', 'interview', 'Call with Dr. Lee', 'high', '2026-01-01T00:00:00.000Z'),
    ('ev2', '${p}', 'Four in five callers complain', 'local_document', ' CALLS.txt ', 'medium', '2026-01-02T00:00:00.000Z');
    INSERT INTO assumptions (id, project_id, statement, status, risk_rank) VALUES
    ('as1', '${p}', 'Clinics will pay monthly', 'untested', 8);`);
  await page.reload();
  await threadRow(page, "New thread").click();
  const count = panel.getByTestId("evidence-count");
  await panel.getByText("Four in five callers complain").waitFor();
  assert.equal(await count.textContent(), "2");

  await choose(page, "Source", "From an interview");
  assert.equal(await count.textContent(), "1");
  await choose(page, "Confidence", "Low");
  await panel.getByText("No evidence matches these filters.").waitFor();
  assert.equal(await count.textContent(), "0");
  await choose(page, "Source", "All sources");
  await choose(page, "Confidence", "All confidence");

  await page.screenshot({ path: join(outDir(), "browser-venture-evidence.png") });
  // The source names the imported file: it opens in Documents.
  await panel.getByRole("button", { name: "CALLS.txt" }).click();
  assert.equal(await tab(page, "Documents").getAttribute("aria-selected"), "true");
  await panel.getByText("Five calls, four complaints.").waitFor();
  await tab(page, "Evidence").click();

  await choose(page, "Status for Clinics will pay monthly", "Testing");
  assert.deepEqual(await lastCall(page, calls, "update_assumption_status"), {
    projectId: p,
    id: "as1",
    status: "testing",
  });
  await panel.getByRole("button", { name: "Status for Clinics will pay monthly" }).filter({ hasText: "Testing" }).waitFor();

  const add = panel.getByRole("button", { name: "Add experiment" });
  assert.equal(await add.isDisabled(), true);
  await choose(page, "Assumption", "Clinics will pay monthly");
  await panel.getByRole("textbox", { name: "Decision threshold" }).click();
  await page.keyboard.type("  3 of 10 clinics pre-pay  ");
  await add.click();
  await panel.getByText("Threshold: 3 of 10 clinics pre-pay").waitFor();
  assert.deepEqual((await lastCall(page, calls, "create_experiment")).input, {
    assumptionId: "as1",
    decidedThreshold: "3 of 10 clinics pre-pay",
  });
  assert.equal(await panel.getByRole("textbox", { name: "Decision threshold" }).inputValue(), "");

  // Done needs a result first: the refusal is a toast.
  await choose(page, "Status for 3 of 10 clinics pre-pay", "Done");
  await toast(page, "Could not update experiment: ").waitFor();
  await panel.getByRole("textbox", { name: "Observed result" }).click();
  await page.keyboard.type("4 of 10 pre-paid");
  await page.keyboard.press("Tab");
  while (!calls.some((c) => c.name === "update_experiment" && c.args.input.result)) await page.waitForTimeout(20);
  assert.deepEqual(calls.filter((c) => c.name === "update_experiment").at(-1).args.input, {
    result: "4 of 10 pre-paid",
  });
  await page.close();
});

test("a new venture opens on its co-founder's first interview", async () => {
  for (const models of [undefined, []]) {
    const { page, calls, project } = await suite.openProject(suite.browser, null, {
      project: { kind: "venture", name: `Venture ${++ventures}` },
      ...(models ? { models } : {}),
    });
    await page.getByRole("complementary", { name: "Sidebar" }).getByRole("button", { name: project.name }).click();
    await page.getByRole("menuitem", { name: /Add project/ }).click();
    const dialog = page.getByRole("dialog", { name: "Add a project" });
    await dialog.getByRole("button", { name: "Venture" }).click();
    await dialog.getByPlaceholder("e.g. Developer research copilot").click();
    await page.keyboard.type(`Interview ${ventures}`);
    await dialog.getByRole("button", { name: "Create" }).click();
    const created = await lastCall(page, calls, "create_thread");
    assert.equal(created.input.kind, "founder");
    assert.equal(created.input.session.role, "cofounder-agent");
    const venture = calls.filter((c) => c.name === "create_thread").at(-1).args.projectId;
    assert.notEqual(venture, project.id);
    const opening = "Let's start our first conversation.";
    if (models) {
      // No model can answer: the message waits in the composer.
      await page.waitForFunction(
        (text) => document.querySelector('[aria-label="Message"]')?.value.startsWith(text),
        opening,
      );
    } else {
      const [run] = await runsSent(page, calls, 1);
      assert.ok(JSON.stringify(run).includes(opening));
    }
    assert.equal(await page.evaluate(() => localStorage.getItem("kpw.venture.pendingInterview")), "null");
    await page.close();
  }
});
