// The workspace panel in Chromium through the test host: its frame and tabs, the project's files
// and the thread's changes, driven with the pointer, with screenshots in both themes.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";

import { projectSuite } from "./projects_support.mjs";
import { answerCommand, outDir, threadRow } from "./support.mjs";

const suite = projectSuite("workspace");

const panelOf = (page) => page.getByRole("complementary", { name: "Workspace" });
const tab = (page, name) => panelOf(page).getByRole("tab", { name });
const showPanel = (page) => page.getByRole("button", { name: "Show workspace panel" }).click();
const countOf = (calls, name) => calls.filter((c) => c.name === name).length;

const change = (id, runId, filePath, createdAt, over = {}) => ({
  id,
  threadId: "t",
  runId,
  filePath,
  changeStatus: "modified",
  beforeContent: "one\n",
  afterContent: "two\n",
  beforeMissing: false,
  truncated: false,
  binary: false,
  createdAt,
  ...over,
});

test("the panel's chunk loads on first open and a project without a repository shows only Artifacts", async () => {
  const { page, project } = await suite.openProject(suite.browser, { kind: "build" });
  // A code project whose repository was taken away.
  const sql = `UPDATE projects SET repo_path = NULL WHERE id = '${project.id}'`;
  const updated = spawnSync("sqlite3", ["-cmd", ".timeout 10000", join(suite.home, "vorlik.db"), sql]);
  assert.equal(updated.status, 0, String(updated.stderr));
  await page.reload();
  await threadRow(page, "New thread").click();
  const chunks = [];
  page.on("request", (r) => r.url().includes("WorkspacePanel") && chunks.push(r.url()));
  assert.equal(await panelOf(page).count(), 0);
  await page.evaluate(() => localStorage.setItem("kpw.workspace.tab", JSON.stringify("changes")));
  await showPanel(page);
  await tab(page, "Artifacts").waitFor();
  assert.equal(chunks.length, 1);
  assert.deepEqual(await panelOf(page).getByRole("tab").allTextContents(), ["Artifacts"]);
  assert.equal(await tab(page, "Artifacts").getAttribute("aria-selected"), "true");
  await page.close();
});

test("files: one read per expanded folder, a file's text in the editor, a binary file not shown", async () => {
  const { page, calls, project } = await suite.openProject(suite.browser, { kind: "build" });
  const repo = project.repoPath;
  mkdirSync(join(repo, "src", "deep"), { recursive: true });
  writeFileSync(join(repo, "src", "main.ts"), "export const answer = 42;\n");
  writeFileSync(join(repo, "src", "deep", "x.txt"), "x\n");
  writeFileSync(join(repo, "logo.bin"), Buffer.from([0, 1, 2, 0, 255, 0]));
  await showPanel(page);
  await tab(page, "Files").click();
  const tree = panelOf(page).getByRole("tree", { name: "Project files" });
  await tree.getByRole("button", { name: "README.md" }).waitFor();
  const reads = countOf(calls, "list_project_files");
  await tree.getByRole("button", { name: "src" }).click();
  await tree.getByRole("button", { name: "main.ts" }).waitFor();
  assert.equal(countOf(calls, "list_project_files"), reads + 1);
  assert.deepEqual(calls.filter((c) => c.name === "list_project_files").at(-1).args, {
    id: project.id,
    dir: "src",
  });

  await tree.getByRole("button", { name: "main.ts" }).click();
  await panelOf(page).getByTestId("code-view").getByText("export const answer = 42;").waitFor();
  await tree.getByRole("button", { name: "logo.bin" }).click();
  await panelOf(page).getByText("Binary file not shown").waitFor();

  await tree.getByRole("button", { name: "README.md" }).click();
  await panelOf(page).locator(".kpw-markdown h1", { hasText: "demo" }).waitFor();
  await panelOf(page).getByRole("button", { name: "View markdown source" }).click();
  await panelOf(page).getByTestId("code-view").getByText("# demo").waitFor();
  await panelOf(page).getByRole("button", { name: "Close file viewer" }).click();
  await panelOf(page).getByTestId("code-view").waitFor({ state: "detached" });
  await page.close();
});

test("changes: newest run first, run-less under unknown, notes and flags of each change", async () => {
  const { page, thread } = await suite.openProject(suite.browser, { kind: "build" });
  const rows = [
    change("a1", "run-a", "src/a.ts", "2026-01-01T10:00:00Z"),
    change("b1", "run-b", "src/b.ts", "2026-01-01T11:00:00Z", {
      beforeMissing: true,
      truncated: true,
      beforeContent: null,
      changeStatus: "added",
    }),
    change("a2", "run-a", "gone.txt", "2026-01-01T12:00:00Z", {
      changeStatus: "deleted",
      afterContent: null,
    }),
    change("n1", null, "loose.txt", "2026-01-01T09:00:00Z", { binary: true }),
  ];
  await answerCommand(page, "list_thread_changes", (args) =>
    args.id === thread.id ? { ok: rows } : { ok: [] },
  );
  await showPanel(page);
  await tab(page, "Changes").click();
  const runs = panelOf(page).getByRole("region", { name: /^Run / });
  await runs.first().waitFor();
  assert.deepEqual(await runs.evaluateAll((els) => els.map((e) => e.getAttribute("aria-label"))), [
    "Run run-a",
    "Run run-b",
    "Run unknown",
  ]);
  const row = (path) => panelOf(page).getByRole("button", { name: new RegExp(path) });
  await row("src/b.ts").click();
  const panel = panelOf(page);
  await panel.getByText("previous content unavailable; showing new content only").waitFor();
  assert.equal(await panel.getByText("Diff may be incomplete").count(), 0);
  assert.deepEqual(
    await row("src/b.ts").locator("span.rounded-md").allTextContents(),
    ["previous content unavailable", "truncated"],
  );
  await row("gone.txt").click();
  await panel.getByText("file deleted; showing removed content").waitFor();
  await row("loose.txt").click();
  await panel.getByText("Binary file not shown").waitFor();
  await page.close();
});

test("unchanged stretches of 8 lines or more collapse, keeping 3 lines of context", async () => {
  const { page, thread } = await suite.openProject(suite.browser, { kind: "build" });
  const lines = (n, from = 0) => Array.from({ length: n }, (_, i) => `line ${from + i}`);
  // 20 same lines, one change, 7 same lines, one change, 20 same lines.
  const before = [...lines(20), "old A", ...lines(7, 100), "old B", ...lines(20, 200)].join("\n");
  const after = [...lines(20), "new A", ...lines(7, 100), "new B", ...lines(20, 200)].join("\n");
  await answerCommand(page, "list_thread_changes", () => ({
    ok: [change("c", "r", "long.txt", "2026-01-01T10:00:00Z", { beforeContent: before, afterContent: after })],
  }));
  await showPanel(page);
  await tab(page, "Changes").click();
  await panelOf(page).getByRole("button", { name: /long\.txt/ }).click();
  const diff = panelOf(page).getByTestId("diff-view");
  await diff.getByText("new A").waitFor();
  // The 7 lines between the changes stay; the 17 before the first and after the last fold.
  const folds = await diff.locator(".cm-collapsedLines").allTextContents();
  assert.equal(folds.length, 2, folds.join(" | "));
  for (const text of folds) assert.match(text, /17/);
  await diff.getByText("line 106").waitFor();
  await diff.getByText("line 17").waitFor();
  assert.equal(await diff.getByText("line 16", { exact: true }).count(), 0);
  await page.close();
});

test("resizing stops at 75% and at 335 px; a click without movement saves nothing", async () => {
  const { page } = await suite.openProject(suite.browser, { kind: "build" });
  await showPanel(page);
  const panel = panelOf(page);
  await tab(page, "Files").waitFor();
  const handle = panel.getByRole("separator", { name: "Resize workspace panel" });
  const stored = () => page.evaluate(() => localStorage.getItem("kpw.workspace.width"));
  const box = await handle.boundingBox();
  const x = box.x + box.width / 2;
  const y = box.y + box.height / 2;
  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.mouse.up();
  assert.equal(await stored(), null);

  const row = await panel.evaluate((el) => el.parentElement.getBoundingClientRect().width);
  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.mouse.move(5, y, { steps: 5 });
  await page.mouse.up();
  assert.equal(Number(await stored()), Math.round(row * 0.75));
  const after = await handle.boundingBox();
  await page.mouse.move(after.x + 2, y);
  await page.mouse.down();
  await page.mouse.move(page.viewportSize().width - 2, y, { steps: 5 });
  await page.mouse.up();
  assert.equal(Number(await stored()), 335);
  assert.equal(Math.round((await panel.boundingBox()).width), 335);
  await page.close();
});

test("screenshots of the Files and Changes tabs in both themes", async () => {
  const { page, thread } = await suite.openProject(suite.browser, { kind: "build" });
  await answerCommand(page, "list_thread_changes", (args) => ({
    ok:
      args.id === thread.id
        ? [
            change("a1", "run-a", "src/app.ts", "2026-01-01T10:00:00Z", {
              beforeContent: "const a = 1;\nconst b = 2;\n",
              afterContent: "const a = 1;\nconst b = 3;\n",
            }),
          ]
        : [],
  }));
  await page.setViewportSize({ width: 1400, height: 800 });
  await showPanel(page);
  for (const theme of ["light", "dark"]) {
    await page.evaluate((t) => localStorage.setItem("vorlik-theme", t), theme);
    await page.reload();
    await threadRow(page, "New thread").click();
    await tab(page, "Files").click();
    await panelOf(page).getByRole("button", { name: "README.md" }).click();
    await panelOf(page).getByRole("button", { name: "View markdown source" }).click();
    await panelOf(page).getByTestId("code-view").getByText("# demo").waitFor();
    await page.screenshot({ path: join(outDir(), `workspace-files-${theme}.png`) });
    await tab(page, "Changes").click();
    await panelOf(page).getByRole("button", { name: /src\/app\.ts/ }).click();
    await panelOf(page).getByTestId("diff-view").waitFor();
    await page.screenshot({ path: join(outDir(), `workspace-changes-${theme}.png`) });
  }
  await page.close();
});
