// The git dialog on real repositories: branch, commit, push, pull, and the pause while a run works.
import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";

import { card, choose, gitSuite, openGitDialog } from "./git_support.mjs";
import { retype, sendHeldRun, sent, toastShows } from "./support.mjs";

const suite = gitSuite("git");

test("a thread's title names a new branch that takes the dirty files, and the branch is pushed", async () => {
  const { work, origin } = suite.repo();
  writeFileSync(join(work, "login.ts"), "export const login = 1;\n");
  const { page, calls, problems, project, thread } = await suite.openThread(
    work,
    "Fix: Login page — SSO!",
  );
  const dialog = await openGitDialog(page);

  // On the default branch both proposals follow the title.
  const branch = card(dialog, "Create branch").getByRole("textbox", { name: "Branch name", exact: true });
  assert.equal(await branch.inputValue(), "feat/fix-login-page-sso");
  const commitCard = card(dialog, "Commit local changes");
  await commitCard
    .getByText("Commit all dirty files on main, or create a new branch first.")
    .waitFor();
  await choose(page, commitCard.getByRole("combobox", { name: "Target" }), "New branch");
  assert.equal(
    await commitCard.getByRole("textbox", { name: "New branch", exact: true }).inputValue(),
    "feat/fix-login-page-sso",
  );
  await retype(page, commitCard.getByRole("textbox", { name: "Commit message", exact: true }), "Add SSO login");
  await commitCard.getByRole("button", { name: "Commit changes" }).click();
  await toastShows(page, "Committed changes");

  assert.equal(
    suite.git(work, "branch", "--show-current"),
    "feat/fix-login-page-sso",
  );
  assert.equal(suite.git(work, "log", "-1", "--format=%s"), "Add SSO login");
  assert.equal(
    suite.git(work, "show", "--name-only", "--format=", "HEAD"),
    "login.ts",
  );
  assert.deepEqual(sent(calls, "git_commit"), [
    {
      projectId: project.id,
      message: "Add SSO login",
      branchName: "feat/fix-login-page-sso",
    },
  ]);
  assert.deepEqual(sent(calls, "update_thread"), [
    { id: thread.id, input: { branchName: "feat/fix-login-page-sso" } },
  ]);

  // A branch origin lacks is offered for pushing; a remote elsewhere offers no pull request.
  const push = card(dialog, "Push to origin");
  await push
    .getByText(
      "feat/fix-login-page-sso has not been pushed to origin yet. This does not open a PR.",
    )
    .waitFor();
  await card(dialog, "Pull request")
    .getByText("The origin remote is not a supported GitHub remote", {
      exact: false,
    })
    .waitFor();
  await push.getByRole("button", { name: "Push to origin" }).click();
  await toastShows(page, "Pushed to origin");
  assert.equal(
    suite.git(origin, "rev-parse", "feat/fix-login-page-sso"),
    suite.git(work, "rev-parse", "HEAD"),
  );
  await push.waitFor({ state: "detached" });
  await dialog.getByText("published", { exact: true }).waitFor();
  assert.deepEqual(problems, []);
  await page.close();
});

test("a branch is made from the default branch under a typed name, and pull waits for a clean tree", async () => {
  const { work, origin } = suite.repo();
  // Origin moves on while the project sits on main.
  const other = join(suite.home, "other-clone");
  suite.git(suite.home, "clone", "-q", origin, other);
  const upstream = suite.commit(other, "NEWS.md", "news\n", "news");
  suite.git(other, "push", "-q", "origin", "main");
  writeFileSync(join(work, "scratch.txt"), "unsaved\n");
  const { page, calls, problems, project, thread } = await suite.openThread(
    work,
    "?!",
  );
  const dialog = await openGitDialog(page);

  const pull = card(dialog, "Pull from origin");
  await pull
    .getByText("main is 1 commit behind origin/main. Fast-forward to catch up.")
    .waitFor();
  await pull
    .getByText("Commit or discard local changes before pulling.")
    .waitFor();
  assert.equal(
    await pull.getByRole("button", { name: "Pull latest" }).isDisabled(),
    true,
  );
  suite.git(work, "clean", "-qf");
  await dialog.getByRole("button", { name: "Close" }).click();
  await openGitDialog(page);
  await pull.getByRole("button", { name: "Pull latest" }).click();
  await toastShows(page, "Pulled latest");
  assert.equal(suite.git(work, "rev-parse", "HEAD"), upstream);
  await pull.waitFor({ state: "detached" });

  const create = card(dialog, "Create branch");
  // A title of punctuation alone still proposes a usable name.
  assert.equal(
    await create.getByRole("textbox", { name: "Branch name", exact: true }).inputValue(),
    "feat/new-branch",
  );
  await retype(page, create.getByRole("textbox", { name: "Branch name", exact: true }), "feat/search");
  await create.getByRole("button", { name: "Create branch" }).click();
  await toastShows(page, "Branch created");
  assert.equal(suite.git(work, "branch", "--show-current"), "feat/search");
  assert.deepEqual(sent(calls, "git_create_branch"), [
    { projectId: project.id, name: "feat/search" },
  ]);
  assert.deepEqual(sent(calls, "update_thread"), [
    { id: thread.id, input: { branchName: "feat/search" } },
  ]);
  // Off the default branch the branch card gives way to the pull request's.
  await create.waitFor({ state: "detached" });
  await card(dialog, "Pull request").waitFor();
  assert.deepEqual(problems, []);
  await page.close();
});

test("while a run works in the project the open dialog refuses changes but still suggests", async () => {
  const { work } = suite.repo();
  writeFileSync(join(work, "draft.txt"), "draft\n");
  const { page, calls } = await suite.openThread(work, "Paused work");
  // The run is admitted only when the test says so, and counts as running from then on.
  const admit = await sendHeldRun(page);
  // The watchdog lets go of a run not yet admitted, which frees the git control.
  await page.waitForFunction(
    () =>
      document.querySelector('[data-testid="git-control"]')?.disabled === false,
    null,
    { timeout: 15_000 },
  );
  const dialog = await openGitDialog(page);
  admit();
  await dialog
    .getByText(
      "Git and GitHub mutations are paused until active agent runs in this repository stop.",
    )
    .waitFor({ timeout: 15_000 });

  const commitCard = card(dialog, "Commit local changes");
  await retype(page, commitCard.getByRole("textbox", { name: "Commit message", exact: true }), "Save the draft");
  await commitCard.getByRole("button", { name: "Commit changes" }).click();
  await toastShows(
    page,
    "Stop active agent runs in this repository before changing Git state.",
  );
  await card(dialog, "Create branch")
    .getByRole("button", { name: "Create branch" })
    .click();
  await commitCard
    .getByRole("button", { name: "Suggest commit message" })
    .click();
  // The suggestion is asked for all the same.
  while (sent(calls, "git_suggest_commit").length === 0)
    await page.waitForTimeout(20);
  assert.deepEqual(sent(calls, "git_commit"), []);
  assert.deepEqual(sent(calls, "git_create_branch"), []);
  assert.equal(suite.git(work, "status", "--porcelain"), "?? draft.txt");

  await dialog.getByRole("button", { name: "Close" }).click();
  assert.equal(await page.getByTestId("git-control").isDisabled(), true);
  await page.close();
});
