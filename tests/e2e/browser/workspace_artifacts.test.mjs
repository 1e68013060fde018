// The workspace panel's Artifacts tab in Chromium through the test host: the gallery's sections,
// the reader and the prototype viewer with its sandboxed frame and history, the unread mark,
// deleting and the build thread, with screenshots in both themes.
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";

import { projectSuite } from "./projects_support.mjs";
import { answerCommand, outDir, threadRow } from "./support.mjs";

const suite = projectSuite("ws-artifacts");

const panelOf = (page) => page.getByRole("complementary", { name: "Workspace" });
const tab = (page, name) => panelOf(page).getByRole("tab", { name });
const card = (page, name) => panelOf(page).getByRole("button", { name, exact: true });

const write = (path, text) => {
  mkdirSync(join(path, ".."), { recursive: true });
  writeFileSync(path, text);
};

// A prototype whose pages link to each other and try to run a script, and saved files.
function writeDesigns(projectId) {
  const root = join(suite.home, "designs", projectId);
  const page = (title, links) =>
    `<!doctype html><title>${title}</title><h1>${title}</h1>${links
      .map((l) => `<a href="${l}">${l}</a> `)
      .join("")}<script>document.body.dataset.ran = "yes"</script>`;
  write(join(root, "site", "index.html"), page("Home", ["about.html", "team.html"]));
  write(join(root, "site", "about.html"), page("About", ["index.html", "team.html"]));
  write(join(root, "site", "team.html"), page("Team", ["index.html"]));
  write(join(root, "files", "deck.pdf"), "%PDF-1.4\n%%EOF\n");
  write(join(root, "files", "shot.PNG"), "not really a picture");
  write(join(root, "files", "notes.txt"), "notes\n");
  write(join(root, "memos", "weekly.md"), "# Weekly\n\nAll well.\n");
}

// A reload forgets the selected thread, as a person's would.
async function reopen(page) {
  await page.reload();
  await threadRow(page, "New thread").click();
  await page.getByTestId("thread-title").waitFor();
}

async function openArtifacts(options = {}) {
  const opened = await suite.openProject(options.context ?? suite.browser, { kind: "build" });
  writeDesigns(opened.project.id);
  await opened.page.evaluate(() => localStorage.setItem("kpw.workspace.tab", JSON.stringify("design")));
  await reopen(opened.page);
  await opened.page.getByRole("button", { name: "Show workspace panel" }).click();
  await panelOf(opened.page).getByRole("heading", { name: "Prototypes" }).waitFor();
  return opened;
}

const sectionOf = (page, heading) =>
  panelOf(page).locator("section").filter({ has: page.getByRole("heading", { name: heading }) });

test("saved files are listed by what they hold; a plain file reveals itself", async () => {
  const { page, calls, project } = await openArtifacts();
  await answerCommand(page, "reveal_artifact_file", () => ({ ok: null }));
  await sectionOf(page, "Documents").getByRole("button", { name: "Open deck.pdf" }).waitFor();
  await sectionOf(page, "Images").getByRole("button", { name: "Open shot.PNG" }).waitFor();
  await sectionOf(page, "Files").getByRole("button", { name: "Reveal notes.txt" }).click();
  await page.waitForFunction(() => true);
  while (!calls.some((c) => c.name === "reveal_artifact_file")) await page.waitForTimeout(20);
  assert.deepEqual(calls.find((c) => c.name === "reveal_artifact_file").args, {
    id: project.id,
    slug: "notes.txt",
  });

  await card(page, "Open deck.pdf").press("Enter");
  const location = panelOf(page).getByTestId("prototype-location");
  assert.equal((await location.textContent()).trim(), "deck.pdf / deck.pdf");
  const frame = panelOf(page).locator("iframe");
  assert.equal(await frame.getAttribute("sandbox"), "allow-same-origin");
  await page.close();
});

test("the prototype viewer runs no script and keeps its own history", async () => {
  const { page } = await openArtifacts();
  for (const thumb of await panelOf(page).locator("iframe").all())
    assert.equal(await thumb.getAttribute("sandbox"), "allow-same-origin");
  await card(page, "Open Home").click();
  const panel = panelOf(page);
  const location = panel.getByTestId("prototype-location");
  const frame = panel.frameLocator("iframe");
  await frame.getByRole("heading", { name: "Home" }).waitFor();
  assert.equal(await frame.locator("body").getAttribute("data-ran"), null);
  assert.equal((await location.textContent()).trim(), "site / index.html");
  const back = panel.getByRole("button", { name: "Back" });
  const forward = panel.getByRole("button", { name: "Forward" });
  assert.ok(await back.isDisabled());

  await frame.getByRole("link", { name: "about.html" }).click();
  await frame.getByRole("heading", { name: "About" }).waitFor();
  await page.waitForFunction(() => document.querySelector("[data-testid=prototype-location]")?.textContent.includes("about.html"));
  await back.click();
  await frame.getByRole("heading", { name: "Home" }).waitFor();
  await page.waitForFunction(() => document.querySelector("[data-testid=prototype-location]")?.textContent.includes("index.html"));
  assert.ok(await forward.isEnabled());
  await frame.getByRole("link", { name: "team.html" }).click();
  await frame.getByRole("heading", { name: "Team" }).waitFor();
  await page.waitForFunction(() => document.querySelector("[data-testid=prototype-location]")?.textContent.includes("team.html"));
  assert.ok(await forward.isDisabled());
  assert.ok(await back.isEnabled());
  await panel.getByRole("button", { name: "Home" }).click();
  await frame.getByRole("heading", { name: "Home" }).waitFor();
  await back.click();
  await frame.getByRole("heading", { name: "Team" }).waitFor();
  await page.close();
});

test("the unread mark clears when the tab shows and stays clear after a reload", async () => {
  const { page, project } = await openArtifacts();
  await tab(page, "Files").click();
  const dot = tab(page, "Artifacts").getByRole("img", { name: "New artifacts" });
  assert.equal(await dot.count(), 0);
  write(join(suite.home, "designs", project.id, "memos", "fresh.md"), "# Fresh\n");
  // A later save makes the list newer than what was seen.
  await page.waitForTimeout(1100);
  write(join(suite.home, "designs", project.id, "memos", "fresh.md"), "# Fresh again\n");
  await reopen(page);
  await dot.waitFor();
  await tab(page, "Artifacts").click();
  await dot.waitFor({ state: "detached" });
  await tab(page, "Files").click();
  await reopen(page);
  await tab(page, "Files").waitFor();
  await panelOf(page).getByRole("tree").waitFor();
  await page.waitForTimeout(300);
  assert.equal(await dot.count(), 0);
  await page.close();
});

test("deleting confirms with the kind, and a build prompt starts a build thread", async () => {
  const context = await suite.browser.newContext({ permissions: ["clipboard-read", "clipboard-write"] });
  const { page, calls } = await openArtifacts({ context });
  await card(page, "Open Weekly").click();
  const panel = panelOf(page);
  await panel.locator(".kpw-markdown").getByText("All well.").waitFor();
  await panel.getByRole("button", { name: "Copy content" }).click();
  await page.getByText("Copied to clipboard").waitFor();
  await panel.getByRole("button", { name: "Delete artifact" }).click();
  const dialog = page.getByRole("dialog", { name: "Delete “Weekly”?" });
  await dialog.getByText("This permanently removes the memo. This can’t be undone.").waitFor();
  await dialog.getByRole("button", { name: "Delete" }).click();
  await card(page, "Open Login prompt").waitFor();
  assert.deepEqual(calls.find((c) => c.name === "delete_artifact").args.kind, "memo");
  assert.equal(await card(page, "Open Weekly").count(), 0);

  await card(page, "Open Login prompt").click();
  await panel.locator(".kpw-markdown").getByText("Text.").waitFor();
  await panel.getByRole("button", { name: "Start build thread with this prompt" }).click();
  const box = page.getByRole("textbox", { name: "Message" });
  await page.waitForFunction(() => document.querySelector("textarea")?.value.includes("# Login prompt"));
  assert.match(await box.inputValue(), /^# Login prompt/);
  const created = calls.filter((c) => c.name === "create_thread").at(-1);
  assert.equal(created.args.input.kind, "build");
  assert.equal(await page.locator("aside[aria-label=Workspace]").getAttribute("aria-hidden"), "true");
  await context.close();
});

test("deleting is refused while a run of the project is live", async () => {
  const { page } = await openArtifacts();
  // The host admits the run, keeps it live and its channel stays quiet, as a model still
  // thinking would.
  await answerCommand(page, "run_agent", () => ({ ok: "run-live" }));
  await answerCommand(page, "is_running", () => ({ ok: true }));
  await page.getByRole("textbox", { name: "Message" }).click();
  await page.keyboard.type("Keep working");
  await page.keyboard.press("Enter");
  await card(page, "Open Weekly").click();
  const remove = panelOf(page).getByRole("button", { name: "Delete artifact" });
  await page.waitForFunction(
    () => document.querySelector("[aria-label='Delete artifact']")?.disabled === true,
  );
  await remove.locator("..").hover();
  await page.getByText("Stop active runs before deleting artifacts").first().waitFor();
  await page.close();
});

test("screenshots of the Artifacts tab and its viewers in both themes", async () => {
  const { page } = await openArtifacts();
  await page.setViewportSize({ width: 1400, height: 800 });
  for (const theme of ["light", "dark"]) {
    await page.evaluate((t) => localStorage.setItem("vorlik-theme", t), theme);
    await reopen(page);
    await panelOf(page).getByRole("heading", { name: "Prototypes" }).waitFor();
    await page.screenshot({ path: join(outDir(), `workspace-artifacts-${theme}.png`) });
    await card(page, "Open Home").click();
    await panelOf(page).frameLocator("iframe").getByRole("heading", { name: "Home" }).waitFor();
    await page.screenshot({ path: join(outDir(), `workspace-prototype-${theme}.png`) });
    await panelOf(page).getByRole("button", { name: "All artifacts" }).click();
  }
  await page.close();
});
