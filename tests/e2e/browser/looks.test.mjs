// How the shell looks in both themes: contrast of destructive buttons and error toasts measured
// from the rendered colours, and screenshots of the rail, the narrow sheet and the dialogs beside
// the suite's other pictures.
import assert from "node:assert/strict";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";

import {
  contrastOf,
  invokeOk,
  launchBrowser,
  makeRepo,
  openPage,
  outDir,
  scratch,
  sidebarOf,
  startHost,
  threadRow,
} from "./support.mjs";

let browser;
let host;
let url;
let home;
let project;

before(async () => {
  assert.ok(process.env.VORLIK_TESTHOST, "VORLIK_TESTHOST must name the test host");
  home = scratch("vorlik-looks-");
  const roots = join(home, "code");
  makeRepo(roots, "looks");
  makeRepo(roots, "other");
  const started = startHost({ HOME: home, VORLIK_REPO_ROOTS: roots });
  host = started.host;
  url = await started.url;
  browser = await launchBrowser();
  const { page } = await openPage(browser, url);
  await page.waitForFunction(() => window.__VORLIK_IPC__ !== undefined, null, { timeout: 15_000 });
  const ok = (name, args) => invokeOk(assert, page, name, args);
  project = await ok("create_project", { input: { repoPath: join(roots, "looks") } });
  const folder = await ok("create_folder", { projectId: project.id, input: { name: "Specs" } });
  for (const [title, folderId] of [["Draft the plan", folder.id], ["Fix the login", null], ["Ship it", null]]) {
    const thread = await ok("create_thread", { projectId: project.id, input: {} });
    await ok("update_thread", { id: thread.id, input: { title, folderId } });
  }
  await page.close();
});

after(async () => {
  await browser?.close();
  host?.kill();
});

// Entrance animations are run to their end, so a dialog is pictured as it stays.
const shot = (page, name) =>
  page.screenshot({ path: join(outDir(), name), animations: "disabled" });

for (const theme of ["dark", "light"]) {
  describe(`the ${theme} theme`, () => {
    let context;
    let page;
    before(async () => {
      context = await browser.newContext({ viewport: { width: 1280, height: 760 } });
      await context.addInitScript(
        ([t, id]) => {
          localStorage.setItem("vorlik-theme", t);
          localStorage.setItem("kpw.activeProject", JSON.stringify(id));
        },
        [theme, project.id],
      );
      ({ page } = await openPage(context, url));
      await threadRow(page, "Ship it").waitFor({ timeout: 15_000 });
      assert.match(await page.locator("html").getAttribute("class"), new RegExp(`\\b${theme}\\b`));
    });
    after(() => context?.close());

    test("the rail and the dialogs", async () => {
      await sidebarOf(page).getByRole("button", { name: "Collapse sidebar" }).click();
      // In the rail a row is its icon, named and titled by the thread.
      await sidebarOf(page).getByRole("button", { name: "Ship it" }).hover();
      await page.getByRole("tooltip", { name: "Ship it" }).waitFor();
      await shot(page, `browser-rail-${theme}.png`);
      await sidebarOf(page).getByRole("button", { name: "Expand sidebar" }).click();

      await threadRow(page, "Fix the login").hover();
      await page.getByRole("button", { name: "Thread actions for Fix the login" }).click();
      await page.getByRole("menuitem", { name: "Rename" }).click();
      await page.getByRole("dialog", { name: "Rename thread" }).waitFor();
      await shot(page, `browser-dialog-rename-${theme}.png`);
      await page.keyboard.press("Escape");

      await page.locator("[data-project-switcher]").click();
      await page.getByRole("menuitem", { name: "Add project…" }).click();
      const add = page.getByRole("dialog", { name: "Add a project" });
      await add.getByRole("option").first().waitFor();
      await shot(page, `browser-dialog-add-project-${theme}.png`);
      await page.keyboard.press("Escape");
    });

    test("a destructive button reads at 4.5:1 or better", async () => {
      await page.locator("[data-project-switcher]").click();
      await page.getByRole("menuitem", { name: "Remove looks" }).click();
      const dialog = page.getByRole("dialog", { name: "Remove this repository?" });
      const remove = dialog.getByRole("button", { name: "Remove", exact: true });
      await remove.waitFor();
      await page.mouse.move(0, 0);
      const { ratio } = await remove.evaluate(contrastOf);
      assert.ok(ratio >= 4.5, `"Remove" measures ${ratio.toFixed(2)}:1`);
      await shot(page, `browser-dialog-remove-${theme}.png`);
      await dialog.getByRole("button", { name: "Cancel" }).click();
    });

    test("the narrow sheet over its backdrop", async () => {
      await page.setViewportSize({ width: 700, height: 700 });
      await sidebarOf(page).getByRole("button", { name: "Expand sidebar" }).click();
      await page.getByTestId("sidebar-backdrop").waitFor();
      await shot(page, `browser-overlay-${theme}.png`);
      await page.keyboard.press("Escape");
      await page.setViewportSize({ width: 1280, height: 760 });
    });

    test("an error toast reads at 4.5:1 or better and looks unlike a success", async (t) => {
      await page.locator("[data-project-switcher]").click();
      await page.getByRole("menuitem", { name: "Add project…" }).click();
      const add = page.getByRole("dialog", { name: "Add a project" });
      await add.getByRole("option").filter({ hasText: "other" }).click();
      const success = page.locator('[data-sonner-toast][data-type="success"]');
      await success.waitFor();
      await page.locator("[data-project-switcher]").click();
      await page.getByRole("menuitem", { name: "Add project…" }).click();
      const field = add.getByPlaceholder(/Paste a repository path/);
      await field.fill(join(home, "nowhere"));
      await field.press("Enter");
      const error = page.locator('[data-sonner-toast][data-type="error"]');
      await error.waitFor();
      await page.keyboard.press("Escape");
      await page.mouse.move(0, 0);

      const looks = (toast) =>
        toast.evaluate((el, measure) => {
          const contrast = new Function(`return (${measure})`)();
          const icon = getComputedStyle(el.querySelector("[data-icon]")).color;
          return { ...contrast(el.querySelector("[data-title]")), border: getComputedStyle(el).borderColor, icon };
        }, contrastOf.toString());
      const bad = await looks(error);
      const good = await looks(success);
      t.diagnostic(`${theme}: error toast text ${bad.ratio.toFixed(2)}:1, success ${good.ratio.toFixed(2)}:1`);
      assert.ok(bad.ratio >= 4.5, `error toast text measures ${bad.ratio.toFixed(2)}:1`);
      const distance = Math.hypot(...bad.background.map((c, i) => c - good.background[i]));
      assert.ok(distance > 12, `error and success backgrounds differ by only ${distance.toFixed(1)}`);
      assert.notEqual(bad.border, good.border);
      assert.notEqual(bad.icon, good.icon);
      // Under the pointer the stack opens, showing both.
      await error.hover();
      await page.waitForTimeout(500);
      await shot(page, `browser-toasts-${theme}.png`);
    });

  });
}
