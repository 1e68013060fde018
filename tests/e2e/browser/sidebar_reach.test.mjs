// The sidebar as a person reaches it with the pointer and the keyboard, in a narrow window, and
// when its reads fail: real clicks and key presses in Chromium against the test host.
import assert from "node:assert/strict";
import { join } from "node:path";
import { after, before, test } from "node:test";

import {
  animationsSettle,
  failCommand,
  focused,
  focusSettles,
  invokeOk,
  keyTo,
  launchBrowser,
  makeRepo,
  openPage,
  reloadOnProject,
  scratch,
  sidebarOf,
  startHost,
  threadRow,
} from "./support.mjs";

let browser;
const hosts = [];

before(async () => {
  assert.ok(process.env.VORLIK_TESTHOST, "VORLIK_TESTHOST must name the test host");
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  for (const h of hosts) h.kill();
});

// A fresh host whose home holds `repos` under its repository roots.
async function freshHost(repos = []) {
  const home = scratch("vorlik-reach-");
  const roots = join(home, "code");
  const paths = repos.map((name) => makeRepo(roots, name));
  const started = startHost({ HOME: home, VORLIK_REPO_ROOTS: roots });
  hosts.push(started.host);
  return { home, paths, url: await started.url };
}

async function seed(page, paths, threads = {}) {
  await page.waitForFunction(() => window.__VORLIK_IPC__ !== undefined, null, { timeout: 15_000 });
  const ok = (name, args) => invokeOk(assert, page, name, args);
  const projects = [];
  for (const repoPath of paths) projects.push(await ok("create_project", { input: { repoPath } }));
  const made = {};
  for (const [title, folder] of Object.entries(threads)) {
    const thread = await ok("create_thread", { projectId: projects[0].id, input: {} });
    let folderId = null;
    if (folder) {
      const folders = await ok("list_folders", { projectId: projects[0].id });
      folderId =
        folders.find((f) => f.name === folder)?.id ??
        (await ok("create_folder", { projectId: projects[0].id, input: { name: folder } })).id;
    }
    made[title] = await ok("update_thread", { id: thread.id, input: { title, folderId } });
  }
  await reloadOnProject(page, projects[0].id);
  return { projects, threads: made };
}

// Found outside the sidebar's landmark, which a modal dialog hides from the accessibility tree.
const switcher = (page) => page.locator("[data-project-switcher]");

test("a project is removed through its confirmation, by pointer and by keyboard", async () => {
  const { url, paths } = await freshHost(["p-one", "p-two", "p-three"]);
  const { page, calls, problems } = await openPage(browser, url);
  const { projects } = await seed(page, paths);
  await sidebarOf(page).getByText("No threads yet.").waitFor();

  await switcher(page).click();
  const remove = page.getByRole("menuitem", { name: "Remove p-two" });
  await remove.hover();
  await page.getByRole("tooltip", { name: "Remove from list" }).waitFor();
  await remove.click();
  const dialog = page.getByRole("dialog", { name: "Remove this repository?" });
  await dialog
    .getByText(
      "“p-two” will be removed from vorlik, along with all of its threads, messages, and run history. Your files on disk are not touched. This cannot be undone.",
    )
    .waitFor();
  // The click asked for confirmation and chose nothing.
  assert.equal(await switcher(page).getAttribute("aria-label"), "p-one");
  await dialog.getByRole("button", { name: "Remove", exact: true }).click();
  await dialog.waitFor({ state: "detached" });
  assert.deepEqual(
    calls.filter((c) => c.name === "delete_project").map((c) => c.args),
    [{ id: projects[1].id }],
  );

  // Focus came back to the switcher; now with the keyboard alone, removing the active project.
  assert.equal(await focused(page), "p-one");
  await page.keyboard.press("Enter");
  await page.getByRole("menuitem", { name: "Remove p-one" }).waitFor();
  // The first entry has the focus (a project's name, then its path); the arrows walk on.
  assert.match(await focused(page), /^p-(one|three)\//);
  await keyTo(page, "ArrowDown", "Remove p-one");
  await page.keyboard.press("Enter");
  await dialog.waitFor();
  assert.equal(await focused(page), "Cancel");
  await page.keyboard.press("Tab");
  assert.equal(await focused(page), "Remove");
  await page.keyboard.press("Enter");
  await dialog.waitFor({ state: "detached" });
  // The first remaining project is active, and focus is back on the switcher.
  await page.waitForFunction(
    () => document.querySelector("[data-project-switcher]")?.getAttribute("aria-label") === "p-three",
  );
  assert.equal(await focused(page), "p-three");
  assert.equal(calls.filter((c) => c.name === "delete_project").length, 2);
  assert.deepEqual(problems, []);
  await page.close();
});


test("every row action is reached by Tab, dialogs take the first field and give focus back", async () => {
  const { url, paths } = await freshHost(["rows"]);
  const { page } = await openPage(browser, url);
  await seed(page, paths, { Alpha: "Specs", Beta: null });
  await threadRow(page, "Beta").waitFor();
  // The new-thread page takes the focus into its message box when it first appears, as a person
  // sees it before they act.
  await page.getByRole("textbox", { name: "First message" }).waitFor();

  await page.getByRole("button", { name: "New thread" }).click();
  const reached = [];
  for (let i = 0; i < 8; i++) {
    await page.keyboard.press("Tab");
    reached.push(await focused(page));
  }
  assert.deepEqual(reached.slice(0, 7), [
    "New folder",
    "Specs1",
    "Folder actions for Specs",
    "Alpha",
    "Thread actions for Alpha",
    "Beta",
    "Thread actions for Beta",
  ]);
  // Rename from the menu: the field has the focus, Ctrl+B leaves the sidebar alone while typing,
  // and focus returns to the row's button.
  await page.keyboard.press("Shift+Tab");
  assert.equal(await focused(page), "Thread actions for Beta");
  // A focused menu button shows, as it does under the pointer.
  const betaActions = page.getByRole("button", { name: "Thread actions for Beta" });
  assert.equal(await betaActions.evaluate((el) => getComputedStyle(el).opacity), "1");
  await page.keyboard.press("Enter");
  await page.getByRole("menu").waitFor();
  await focusSettles(page, "Rename");
  await page.keyboard.press("Enter");
  const rename = page.getByRole("dialog", { name: "Rename thread" });
  await rename.waitFor();
  assert.equal(await page.evaluate(() => document.activeElement?.value), "Beta");
  await page.keyboard.press("Control+b");
  // (The sidebar is hidden from the accessibility tree behind the modal dialog.)
  assert.equal(await page.locator('[aria-label="Collapse sidebar"]').count(), 1);
  await page.keyboard.press("Control+a");
  await page.keyboard.type("Beta two");
  await page.keyboard.press("Enter");
  await rename.waitFor({ state: "detached" });
  await threadRow(page, "Beta two").waitFor();
  await page.waitForFunction(() => document.activeElement?.getAttribute("aria-label") === "Thread actions for Beta two");

  // Delete asks first; Escape leaves it and gives focus back.
  await page.keyboard.press("Enter");
  await focusSettles(page, "Rename");
  await keyTo(page, "ArrowDown", "Delete", 6);
  await page.keyboard.press("Enter");
  const confirm = page.getByRole("dialog", { name: "Delete this thread?" });
  await confirm.waitFor();
  await page.keyboard.press("Escape");
  await confirm.waitFor({ state: "detached" });
  assert.equal(await focused(page), "Thread actions for Beta two");

  // The folder's menu and its toggle.
  await page.keyboard.press("Shift+Tab");
  await page.keyboard.press("Shift+Tab");
  await page.keyboard.press("Shift+Tab");
  await page.keyboard.press("Shift+Tab");
  assert.equal(await focused(page), "Folder actions for Specs");
  await page.keyboard.press("Enter");
  await focusSettles(page, "Rename folder");
  await page.keyboard.press("Enter");
  const folderDialog = page.getByRole("dialog", { name: "Rename folder" });
  await folderDialog.waitFor();
  assert.equal(await page.evaluate(() => document.activeElement?.value), "Specs");
  await page.keyboard.press("Escape");
  await folderDialog.waitFor({ state: "detached" });
  assert.equal(await focused(page), "Folder actions for Specs");
  await page.keyboard.press("Shift+Tab");
  await page.keyboard.press("Enter");
  await threadRow(page, "Alpha").waitFor({ state: "detached" });

  // Outside a field and with no dialog open, Ctrl+B folds the sidebar to its rail and back.
  await page.keyboard.press("Control+b");
  await sidebarOf(page).getByRole("button", { name: "Expand sidebar" }).waitFor();
  await page.keyboard.press("Control+b");
  await sidebarOf(page).getByRole("button", { name: "Collapse sidebar" }).waitFor();

  // Enter on a thread's row chooses it.
  await keyTo(page, "Tab", "Beta two");
  await page.keyboard.press("Enter");
  await page.getByTestId("thread-title").filter({ hasText: "Beta two" }).waitFor();
  await page.close();
});

test("the add-project list opens in its search field and answers arrow keys and Enter", async () => {
  const { url, paths } = await freshHost(["first-repo", "second-repo"]);
  const { page, calls } = await openPage(browser, url);
  await page.getByRole("button", { name: "Add a repository" }).click({ timeout: 15_000 });
  const dialog = page.getByRole("dialog", { name: "Add a project" });
  const options = dialog.getByRole("option");
  await options.first().waitFor();
  assert.equal(await focused(page), "Search repositories…");
  const names = await options.evaluateAll((els) =>
    els.map((el) => el.querySelector(".font-medium")?.textContent),
  );
  assert.deepEqual([...names].sort(), ["first-repo", "second-repo"]);
  await page.keyboard.press("ArrowDown");
  assert.match(await dialog.getByRole("option", { selected: true }).innerText(), new RegExp(`^${names[1]}`));
  await page.keyboard.press("ArrowUp");
  await page.keyboard.press("ArrowDown");
  await page.keyboard.press("Enter");
  await page.getByText(`Opened ${names[1]}`).waitFor();
  const created = calls.filter((c) => c.name === "create_project");
  assert.equal(created.length, 1);
  assert.equal(created[0].args.input.repoPath, paths.find((p) => p.endsWith(`/${names[1]}`)));
  await page.close();
});

test("below 768 pixels the sidebar is a sheet that an outside click, Escape or a chosen thread closes", async () => {
  const { url, paths } = await freshHost(["narrow"]);
  const context = await browser.newContext({ viewport: { width: 700, height: 700 } });
  const { page } = await openPage(context, url);
  await seed(page, paths, { Alpha: null, Beta: null });
  const aside = sidebarOf(page);
  const heading = page.getByRole("heading", { name: "What are we doing in narrow?" });
  await heading.waitFor();
  // Closed, it is the rail and leaves the page's heading uncovered.
  assert.equal((await aside.boundingBox()).width, 48);
  assert.ok((await heading.boundingBox()).x >= 48);
  const backdrop = page.getByTestId("sidebar-backdrop");
  const expand = () => aside.getByRole("button", { name: "Expand sidebar" }).click();

  await expand();
  await backdrop.waitFor();
  assert.equal((await aside.boundingBox()).width, 272);
  await page.mouse.click(600, 350);
  await backdrop.waitFor({ state: "detached" });
  assert.equal((await aside.boundingBox()).width, 48);

  await expand();
  await backdrop.waitFor();
  await page.keyboard.press("Escape");
  await backdrop.waitFor({ state: "detached" });

  await expand();
  await threadRow(page, "Alpha").click();
  await backdrop.waitFor({ state: "detached" });
  await page.getByTestId("thread-title").filter({ hasText: "Alpha" }).waitFor();
  await context.close();
});

test("failed reads show their own error with Retry, never the welcome page or endless placeholders", async () => {
  const { url, paths } = await freshHost(["reads"]);
  const { page } = await openPage(browser, url);
  await seed(page, paths, { Alpha: null });
  await threadRow(page, "Alpha").waitFor();

  const restoreProjects = await failCommand(page, "list_projects", "Database error: disk I/O error");
  await page.reload();
  const main = page.getByRole("main");
  await main.getByText("Could not load the projects.").waitFor({ timeout: 15_000 });
  await main.getByText("Database error: disk I/O error").waitFor();
  assert.equal(await page.getByRole("heading", { name: "Welcome to vorlik" }).count(), 0);
  await restoreProjects();
  await main.getByRole("button", { name: "Retry" }).click();
  await threadRow(page, "Alpha").waitFor();

  const restoreThreads = await failCommand(page, "list_threads", "Database is locked");
  await page.reload();
  await sidebarOf(page).getByText("Could not load the threads.").waitFor({ timeout: 15_000 });
  await sidebarOf(page).getByText("Database is locked").waitFor();
  assert.equal(await page.getByLabel("Loading threads").count(), 0);
  await restoreThreads();
  await sidebarOf(page).getByRole("button", { name: "Retry" }).click();
  await threadRow(page, "Alpha").waitFor();
  await page.close();
});

test("in a list of 2,000 threads the thread menu opens at its button, after scrolling too", async () => {
  const { paths, url } = await freshHost(["many"]);
  const { page } = await openPage(browser, url);
  const { projects } = await seed(page, paths);
  const ok = (name, args) => invokeOk(assert, page, name, args);
  for (let made = 0; made < 2_000; made += 100)
    await Promise.all(
      Array.from({ length: 100 }, () =>
        ok("create_thread", { projectId: projects[0].id, input: {} }),
      ),
    );
  await page.reload();
  const rows = page.getByTestId("thread-row");
  await rows.first().waitFor({ timeout: 15_000 });
  const list = await page.locator("[data-thread-scroller]").boundingBox();
  await page.mouse.move(list.x + list.width / 2, list.y + list.height / 2);
  for (const scroll of [0, 20_000]) {
    await page.mouse.wheel(0, scroll);
    await animationsSettle(page);
    // A row in the middle of what the list shows: the rows above and below it are drawn too.
    let row = rows.first();
    for (let i = 0, count = await rows.count(); i < count; i++) {
      const box = await rows.nth(i).boundingBox();
      if (box && box.y > list.y + list.height / 3) {
        row = rows.nth(i);
        break;
      }
    }
    await row.hover();
    const button = row.getByRole("button", { name: /^Thread actions for/ });
    // Measured first: the open menu hides the rest of the page from the accessibility tree.
    const at = await button.boundingBox();
    await button.click();
    const menu = page.getByRole("menu");
    await menu.waitFor();
    await animationsSettle(page);
    const box = await menu.boundingBox();
    const below = box.y - (at.y + at.height);
    assert.ok(
      below >= 0 && below <= 8,
      `scroll ${scroll}: the menu opens ${below}px below its button`,
    );
    assert.ok(
      Math.abs(box.x + box.width - (at.x + at.width)) <= 8,
      "the menu ends at its button",
    );
    await page.keyboard.press("Escape");
    await menu.waitFor({ state: "detached" });
  }
  await page.close();
});
