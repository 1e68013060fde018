// What the run settings and artifact suites share: a test host with a fixed model catalogue,
// projects with two artifacts each, and a composer whose sends are refused at admission so only
// what would be sent is seen.
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before } from "node:test";

import {
  answerCommand,
  invokeOk,
  launchBrowser,
  makeRepo,
  openPage,
  reloadOnProject,
  scratch,
  startHost,
  threadRow,
} from "./support.mjs";

const model = (id, provider, over = {}) => ({
  id,
  provider,
  available: true,
  fast: false,
  hidden: false,
  isDefault: false,
  ...over,
});

export const catalog = [
  model("sonnet", "claude", { isDefault: true }),
  model("opus", "claude"),
  model("gpt-5.6-sol", "codex", { isDefault: true, fast: true }),
  model("gpt-5.4", "codex"),
  model("llama-3.3-70b", "cerebras"),
  model("anthropic/claude-opus-4-1-20250805", "openrouter"),
  model("gpt-oss:120b", "ollama", { available: false }),
];

// Artifacts are files in the project's designs folder; listing them gives them rows.
function writeArtifacts(designs, projectId) {
  for (const [folder, slug, title] of [
    ["specs", "checkout", "Checkout spec"],
    ["prompts", "login", "Login prompt"],
  ]) {
    mkdirSync(join(designs, projectId, folder), { recursive: true });
    writeFileSync(join(designs, projectId, folder, `${slug}.md`), `# ${title}\n\nText.\n`);
  }
}

// Starts the host and browser for the suite; `openProject(context, threadInput)` gives a page on
// a fresh project showing that new thread, or the new-thread page when `threadInput` is null.
// `project` is the project's input (a code project of a fresh repository when absent), `models`
// the model catalogue. `hostArgs` are further arguments of the test host.
export function projectSuite(prefix, hostArgs = []) {
  const suite = { browser: null };
  let host;
  let url;
  let home;
  let designs;
  let projects = 0;
  before(async () => {
    assert.ok(process.env.VORLIK_TESTHOST, "VORLIK_TESTHOST must name the test host");
    home = scratch(`vorlik-${prefix}-`);
    designs = join(home, "designs");
    suite.home = home;
    const started = startHost({ HOME: home, VORLIK_DESIGNS_DIR: designs }, hostArgs);
    host = started.host;
    url = await started.url;
    suite.browser = await launchBrowser();
  });
  after(async () => {
    await suite.browser?.close();
    host?.kill();
  });

  suite.openProject = async (context, threadInput, { project: input, models = catalog } = {}) => {
    const { page, calls, problems } = await openPage(context, url);
    await answerCommand(page, "list_models", () => ({ ok: models }));
    await answerCommand(page, "subscribe_run", () => ({ ok: false }));
    await answerCommand(page, "run_agent", () => ({
      err: { status: 409, message: "Held for the test" },
    }));
    await page.waitForFunction(() => window.__VORLIK_IPC__ !== undefined, null, { timeout: 15_000 });
    const ok = (name, args) => invokeOk(assert, page, name, args);
    const project = await ok("create_project", {
      input: input ?? { repoPath: makeRepo(home, `${prefix}-${++projects}`) },
    });
    writeArtifacts(designs, project.id);
    const artifacts = await ok("list_artifacts", { id: project.id });
    const thread = threadInput
      ? await ok("create_thread", { projectId: project.id, input: threadInput })
      : null;
    await reloadOnProject(page, project.id);
    if (thread) {
      await threadRow(page, "New thread").click();
      await page.getByTestId("thread-title").waitFor();
    } else {
      await page.getByRole("textbox", { name: "First message" }).waitFor();
    }
    return { page, calls, problems, project, thread, artifacts };
  };
  return suite;
}

export const sentRuns = (calls) => calls.filter((c) => c.name === "run_agent").map((c) => c.args);

// Waits until the page has asked for `count` runs.
export async function runsSent(page, calls, count) {
  while (sentRuns(calls).length < count) await page.waitForTimeout(20);
  return sentRuns(calls);
}

// Types into the composer and presses Enter; answers the arguments of the run it asked for.
export async function send(page, calls, text) {
  const before = sentRuns(calls).length;
  await page.getByRole("textbox", { name: "Message" }).click();
  await page.keyboard.type(text);
  await page.keyboard.press("Enter");
  await page.getByRole("alert").getByText("Held for the test").waitFor();
  return (await runsSent(page, calls, before + 1)).at(-1);
}

export const menuItems = async (page) =>
  (await page.getByRole("menuitem").allTextContents()).map((t) => t.trim());

export async function pick(page, trigger, item) {
  await page.getByRole("button", { name: trigger, exact: true }).click();
  await page.getByRole("menuitem", { name: item }).click();
}
