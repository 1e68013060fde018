// The app shell, the sidebar and the add-project dialog in Chromium against the test host,
// with a real database and git repositories in temporary folders.
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";

import {
  launchBrowser,
  makeRepo,
  openPage as openPageOf,
  outDir,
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

async function host(env) {
  const started = startHost(env);
  hosts.push(started.host);
  return { ...started, url: await started.url };
}

const openPage = (url, { context } = {}) => openPageOf(context ?? browser, url);

const invoke = (page, name, args) =>
  page.evaluate(([n, a]) => window.__VORLIK_IPC__.invoke(n, a), [name, args]);

const sidebar = sidebarOf;

async function openThreadMenu(page, title) {
  await threadRow(page, title).hover();
  await page.getByRole("button", { name: `Thread actions for ${title}` }).click();
}

async function openFolderMenu(page, name) {
  await page.getByTestId("folder-row").filter({ hasText: name }).hover();
  await page.getByRole("button", { name: `Folder actions for ${name}` }).click();
}

describe("a fresh database with one repository under the roots", () => {
  let env;
  let url;
  before(async () => {
    const home = scratch("vorlik-sidebar-");
    const roots = join(home, "code");
    makeRepo(roots, "demo");
    makeRepo(home, "pasted");
    env = { home, roots };
    ({ url } = await host({ HOME: home, VORLIK_REPO_ROOTS: roots }));
  });

  test("shows the welcome page, reports the first paint and the first script's size", async (t) => {
    const { page, problems } = await openPage(url);
    await page.getByRole("heading", { name: "Welcome to vorlik" }).waitFor({ timeout: 15_000 });
    assert.equal(await page.getByRole("button", { name: "New thread" }).isDisabled(), true);
    assert.equal(await page.getByRole("button", { name: "New folder" }).isDisabled(), true);
    await sidebar(page).getByText("Add a repository to begin.").waitFor();
    assert.match(await page.locator("html").getAttribute("class"), /\bdark\b/);

    const metrics = await page.evaluate(() => {
      const paint = performance.getEntriesByName("first-contentful-paint")[0];
      const main = document.querySelector("script[type=module][src]").src;
      const entry = performance.getEntriesByName(main)[0];
      return {
        paintMs: Math.round(paint?.startTime ?? -1),
        main,
        encoded: entry?.encodedBodySize,
        decoded: entry?.decodedBodySize,
      };
    });
    const body = await (await fetch(metrics.main)).arrayBuffer();
    t.diagnostic(
      `first contentful paint ${metrics.paintMs} ms; initial script ${body.byteLength} bytes`,
    );
    assert.ok(metrics.paintMs > 0);

    await page.screenshot({ path: join(outDir(), "browser-welcome.png") });
    assert.deepEqual(problems, []);
    await page.close();
  });

  test("adding the scanned repository opens it, and a pasted path adds another", async () => {
    const { page, calls } = await openPage(url);
    await page.getByRole("button", { name: "Add a repository" }).click();
    const dialog = page.getByRole("dialog", { name: "Add a project" });
    await dialog.getByTestId("repo-list").getByText("demo", { exact: true }).click();
    await page.getByText("Opened demo").waitFor();
    await dialog.waitFor({ state: "detached" });
    await sidebar(page).getByText("No threads yet.").waitFor();
    assert.equal(await page.getByRole("button", { name: "New thread" }).isDisabled(), false);
    const created = calls.find((c) => c.name === "create_project");
    assert.deepEqual(Object.keys(created.args.input), ["repoPath", "name", "defaultFlowId"]);
    assert.equal(created.args.input.repoPath, join(env.roots, "demo"));
    assert.ok(calls.some((c) => c.name === "scan_repos" && c.args.refresh === false));

    await sidebar(page).getByRole("button", { name: "demo" }).click();
    await page.getByRole("menuitem", { name: /Add project/ }).click();
    await dialog
      .getByPlaceholder(/Paste a repository path/)
      .fill(`  ${join(env.home, "pasted")}  `);
    await dialog.getByPlaceholder(/Paste a repository path/).press("Enter");
    await page.getByText("Opened pasted").waitFor();
    const pasted = calls.filter((c) => c.name === "create_project").at(-1);
    assert.equal(pasted.args.input.repoPath, join(env.home, "pasted"));

    await sidebar(page).getByRole("button", { name: "pasted" }).click();
    await page.getByRole("menuitem", { name: /Add project/ }).click();
    await dialog.getByRole("button", { name: "Venture" }).click();
    await dialog.getByPlaceholder("e.g. Developer research copilot").fill(" Idea lab ");
    await dialog.getByRole("button", { name: "Create" }).click();
    await page.getByText("Created Idea lab").waitFor();
    assert.deepEqual(calls.filter((c) => c.name === "create_project").at(-1).args, {
      input: { kind: "venture", name: "Idea lab" },
    });
    // The new venture is marked for its first interview, and the mark is spent on it.
    const venture = JSON.parse(await page.evaluate(() => localStorage.getItem("kpw.activeProject")));
    const interview = (c) =>
      c.name === "create_thread" && c.args.projectId === venture && c.args.input.kind === "founder";
    while (!calls.some(interview)) await page.waitForTimeout(20);
    await page.waitForFunction(() => localStorage.getItem("kpw.venture.pendingInterview") === "null");
    await page.close();
  });

  test("threads and folders change in the sidebar and survive a reload", async () => {
    const { page, problems } = await openPage(url);
    await sidebar(page).waitFor({ timeout: 15_000 });
    const project = await invoke(page, "create_project", {
      input: { repoPath: makeRepo(env.home, "work") },
    });
    await page.evaluate(
      (id) => localStorage.setItem("kpw.activeProject", JSON.stringify(id)),
      project.id,
    );
    const markup = '<img src=x onerror="window.__owned=1"><b>bold</b>';
    for (const title of ["Alpha", "Beta", markup]) {
      const thread = await invoke(page, "create_thread", { projectId: project.id, input: {} });
      await invoke(page, "update_thread", { id: thread.id, input: { title } });
    }
    await page.reload();
    await threadRow(page, "Alpha").waitFor();
    // Titles are the user's text and are shown as text, never as markup.
    await threadRow(page, markup).waitFor();
    assert.equal(await sidebar(page).locator("img, b").count(), 0);
    assert.equal(await page.evaluate(() => window.__owned), undefined);

    await page.getByRole("button", { name: "New folder" }).click();
    await page.getByPlaceholder("e.g. Auth revamp").fill("  Auth revamp ");
    await page.getByPlaceholder("e.g. Auth revamp").press("Enter");
    await page.getByTestId("folder-row").filter({ hasText: "Auth revamp" }).waitFor();

    await openFolderMenu(page, "Auth revamp");
    await page.getByRole("menuitem", { name: "Rename folder" }).click();
    await page.getByLabel("Name", { exact: true }).fill("Auth");
    await page.getByRole("button", { name: "Save" }).click();
    await page
      .getByTestId("folder-row")
      .filter({ hasText: /^Auth0$/ })
      .waitFor();

    await openThreadMenu(page, "Alpha");
    await page.getByRole("menuitem", { name: "Move to folder" }).click();
    await page.getByRole("menuitem", { name: "Auth" }).click();
    await page
      .getByTestId("folder-row")
      .filter({ hasText: /^Auth1$/ })
      .waitFor();

    await openThreadMenu(page, "Beta");
    await page.getByRole("menuitem", { name: "Rename" }).click();
    await page.getByLabel("Title", { exact: true }).fill("Beta two");
    await page.getByLabel("Title", { exact: true }).press("Enter");
    await threadRow(page, "Beta two").waitFor();

    await openThreadMenu(page, "Beta two");
    await page.getByRole("menuitem", { name: "Archive" }).click();
    await threadRow(page, "Beta two").waitFor({ state: "detached" });

    // Collapsing a folder hides its threads and is remembered.
    await page
      .getByTestId("folder-row")
      .filter({ hasText: "Auth" })
      .getByRole("button", { expanded: true })
      .click();
    await threadRow(page, "Alpha").waitFor({ state: "detached" });

    await page.reload();
    await page
      .getByTestId("folder-row")
      .filter({ hasText: /^Auth1$/ })
      .waitFor();
    assert.equal(await threadRow(page, "Alpha").count(), 0);
    await page.getByRole("button", { name: "Show archived" }).click();
    await page.getByRole("region", { name: "Archived" }).getByText("Beta two").waitFor();
    await page.screenshot({ path: join(outDir(), "browser-project-threads.png") });

    await openThreadMenu(page, "Beta two");
    await page.getByRole("menuitem", { name: "Delete" }).click();
    await page
      .getByText("“Beta two” and its messages will be permanently removed. This cannot be undone.")
      .waitFor();
    await page.getByRole("button", { name: "Delete", exact: true }).click();
    await threadRow(page, "Beta two").waitFor({ state: "detached" });

    await openFolderMenu(page, "Auth");
    await page.getByRole("menuitem", { name: "Delete folder" }).click();
    await page
      .getByText("Threads inside it are kept and move back to the top level.", { exact: false })
      .waitFor();
    await page.getByRole("button", { name: "Delete", exact: true }).click();
    await threadRow(page, "Alpha").waitFor();

    await page.reload();
    await threadRow(page, "Alpha").waitFor();
    assert.equal(await page.getByTestId("folder-row").count(), 0);
    assert.equal(await threadRow(page, "Beta").count(), 0);

    await threadRow(page, "Alpha").click();
    await page.getByTestId("thread-title").filter({ hasText: "Alpha" }).waitFor();
    assert.deepEqual(problems, []);
    await page.close();
  });

  test("a corrupt stored width gives 272 and dragging clamps to 200–420", async () => {
    const { page } = await openPage(url);
    await page.evaluate(() => localStorage.setItem("kpw.sidebar.width", "{not json"));
    await page.reload();
    const aside = sidebar(page);
    await aside.waitFor();
    const width = async () => (await aside.boundingBox()).width;
    assert.equal(await width(), 272);

    const handle = page.getByRole("separator", { name: "Resize sidebar" });
    const drag = async (toX) => {
      const box = await handle.boundingBox();
      await page.mouse.move(box.x + box.width / 2, box.y + 200);
      await page.mouse.down();
      await page.mouse.move(toX, box.y + 220, { steps: 4 });
      await page.mouse.up();
    };
    await drag(60);
    assert.equal(await width(), 200);
    assert.equal(await page.evaluate(() => localStorage.getItem("kpw.sidebar.width")), "200");
    await drag(900);
    assert.equal(await width(), 420);
    await page.reload();
    await aside.waitFor();
    assert.equal(await width(), 420);
    await page.close();
  });

  test("the theme starts dark; `system` under a light scheme turns light and tells the window", async () => {
    const context = await browser.newContext({ colorScheme: "light" });
    // Marks the page as running inside the window, so the window bridge is installed.
    await context.addInitScript(() => {
      window.__VORLIK_SHELL__ = true;
    });
    const { page, calls } = await openPage(url, { context });
    await sidebar(page).waitFor({ timeout: 15_000 });
    const classes = () => page.locator("html").getAttribute("class");
    assert.match(await classes(), /\bdark\b/);
    assert.match(await classes(), /\bis-linux\b/);
    assert.doesNotMatch(await classes(), /\bis-mac\b/);
    assert.deepEqual(
      calls.filter((c) => c.name === "set_native_theme").map((c) => c.args),
      [{ theme: "dark" }],
    );

    await page.getByRole("button", { name: "Toggle theme" }).click();
    await page.getByRole("button", { name: "Toggle theme" }).click();
    assert.equal(await page.evaluate(() => localStorage.getItem("vorlik-theme")), "system");
    assert.match(await classes(), /\blight\b/);
    assert.doesNotMatch(await classes(), /\bdark\b/);
    await page.waitForFunction(() => true);
    assert.deepEqual(
      calls.filter((c) => c.name === "set_native_theme").map((c) => c.args.theme),
      ["dark", "light", "system"],
    );
    await context.close();
  });
});

test("an empty scan under two roots names them, with ~ for a home folder", async (t) => {
  let homeRoot;
  try {
    homeRoot = mkdtempSync("/home/vorlik-e2e-");
  } catch {
    t.skip("/home is not writable here");
    return;
  }
  try {
    const inHome = join(homeRoot, "projects");
    mkdirSync(inHome);
    const elsewhere = scratch("vorlik-empty-root-");
    const { url } = await host({ VORLIK_REPO_ROOTS: `${inHome},${elsewhere}` });
    const { page } = await openPage(url);
    await page.getByRole("button", { name: "Add a repository" }).click();
    await page
      .getByText(`No git repositories found under ~/projects, ${elsewhere}.`, { exact: true })
      .waitFor({ timeout: 15_000 });
    await page.close();
  } finally {
    rmSync(homeRoot, { recursive: true, force: true });
  }
});

test("an unopenable database shows the recovery page and asks only for health", async () => {
  const home = scratch("vorlik-broken-");
  writeFileSync(join(home, "vorlik.db"), "this is not a database, not even close ".repeat(200));
  const { url } = await host({ HOME: home });
  const { page, calls } = await openPage(url);
  await page
    .getByRole("heading", { name: "Database recovery required" })
    .waitFor({ timeout: 15_000 });
  await page.getByText(join(home, "vorlik.db"), { exact: true }).waitFor();
  // Showing the window is the bridge's own boot request, made before the health gate.
  const asked = () => calls.map((c) => c.name).filter((n) => n !== "show_main_window");
  assert.deepEqual(asked(), ["health"]);
  await page.getByRole("button", { name: "Retry opening database" }).click();
  await page.waitForFunction(() => document.body.innerText.includes("Database recovery required"));
  await page.waitForLoadState("networkidle");
  assert.deepEqual(asked(), ["health", "health"]);
  await page.close();
});

test("the page's code failing to load shows the display error, and Reload Vorlik opens the app", async () => {
  const { url } = await host({ HOME: scratch("vorlik-unloaded-") });
  const page = await browser.newPage();
  const appCode = "**/assets/mountApp-*.js";
  await page.route(appCode, (route) => route.abort("connectionreset"));
  await page.goto(url);
  await page.getByRole("heading", { name: "Vorlik hit a display error" }).waitFor({ timeout: 15_000 });
  assert.equal(await page.getByText("Opening Vorlik…").count(), 0);
  await page.unroute(appCode);
  await page.getByRole("button", { name: "Reload Vorlik" }).click();
  await page.getByRole("button", { name: "Add a repository" }).waitFor({ timeout: 15_000 });
  await page.close();
});
