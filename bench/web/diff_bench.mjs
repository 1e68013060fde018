// Front-end benchmark: a change of 5,000 lines in the workspace panel's diff, in Chromium against
// the test host. Reports, never asserts: long tasks (over 50 ms) while the diff opens and while it
// scrolls, beside the same text opened as a file in the panel's editor, the view a diff competes
// with. VORLIK_TESTHOST names the host.
import { writeFileSync } from "node:fs";
import { join } from "node:path";

import { answerCommand, makeRepo, scratch, startHost, threadRow } from "../../tests/e2e/browser/support.mjs";
import { machineLoad, measuredPage, seedingPage, settle, summary, takeLongTasks } from "./bench_support.mjs";

const lines = Number(process.env.VORLIK_BENCH_DIFF_LINES ?? 5_000);

// Code-like lines, every 40th one changed after.
const before = Array.from({ length: lines }, (_, i) => `export const value${i} = compute(${i}, "item ${i}");`);
const after = before.map((line, i) => (i % 40 === 7 ? line.replace("compute", "recompute") : line));

async function scroll(page, selector) {
  const box = await page.locator(selector).boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  for (let i = 0; i < 60; i++) {
    await page.mouse.wheel(0, 1200);
    await page.waitForTimeout(16);
  }
  await settle(page);
  return takeLongTasks(page);
}

const home = scratch("vorlik-diff-bench-");
const repo = makeRepo(home, "repo");
writeFileSync(join(repo, "long.ts"), `${after.join("\n")}\n`);
const { host, url } = startHost({ HOME: home });
const seeding = await seedingPage(await url);
const project = await seeding.ok("create_project", { input: { repoPath: repo } });
const thread = await seeding.ok("create_thread", { projectId: project.id, input: { kind: "build" } });
await seeding.browser.close();

const { page, close } = await measuredPage((context) =>
  context.addInitScript((id) => {
    localStorage.setItem("kpw.activeProject", JSON.stringify(id));
    localStorage.setItem("kpw.workspace.open", "true");
  }, project.id),
);
try {
  await answerCommand(page, "list_thread_changes", () => ({
    ok: [
      {
        id: "c1",
        threadId: thread.id,
        runId: "r1",
        filePath: "long.ts",
        changeStatus: "modified",
        beforeContent: `${before.join("\n")}\n`,
        afterContent: `${after.join("\n")}\n`,
        beforeMissing: false,
        truncated: false,
        binary: false,
        createdAt: "2026-01-01T00:00:00Z",
      },
    ],
  }));
  await page.goto(await url);
  await threadRow(page, "New thread").click();
  const panel = page.getByRole("complementary", { name: "Workspace" });
  await panel.getByRole("button", { name: "Expand workspace" }).click();
  await settle(page);
  await takeLongTasks(page);

  await panel.getByRole("tab", { name: "Files" }).click();
  const fileStart = Date.now();
  await panel.getByRole("button", { name: "long.ts" }).click();
  await panel.locator("[data-testid=code-view] .cm-content").waitFor();
  const fileMs = Date.now() - fileStart;
  await settle(page);
  const fileOpen = await takeLongTasks(page);
  const fileScroll = await scroll(page, "[data-testid=code-view] .cm-scroller");

  await panel.getByRole("tab", { name: "Changes" }).click();
  const diffStart = Date.now();
  await panel.locator("[data-testid=diff-view] .cm-content").waitFor();
  const diffMs = Date.now() - diffStart;
  await settle(page);
  const diffOpen = await takeLongTasks(page);
  const diffScroll = await scroll(page, "[data-testid=diff-view] .cm-scroller");

  const longest = (tasks) => Math.max(0, ...tasks);
  console.log(`diff of ${lines} lines (${machineLoad()})`);
  console.log(`  opening: diff ${diffMs} ms, ${summary(diffOpen)}; file ${fileMs} ms, ${summary(fileOpen)}; ratio ${(diffMs / Math.max(1, fileMs)).toFixed(2)}`);
  console.log(`  scrolling: diff ${summary(diffScroll)}; file ${summary(fileScroll)}; longest ratio ${(longest(diffScroll) / Math.max(1, longest(fileScroll))).toFixed(2)}`);
} finally {
  await close();
  host.kill();
}
