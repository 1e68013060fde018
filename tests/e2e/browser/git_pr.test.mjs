// The git dialog's pull-request path against the loopback GitHub: open, merge under its guard,
// clean up; the repository work is real git on a bare origin.
import assert from "node:assert/strict";
import { rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";

import { card, choose, gitSuite, openGitDialog } from "./git_support.mjs";
import { sent, toastShows } from "./support.mjs";

const suite = gitSuite("gitpr");
const branch = "feat/add_user-search";
const cleanupSteps = [
  "git_checkout_default",
  "git_pull_default",
  "git_delete_branch",
];
const cleanupCalls = (calls) =>
  calls.map((c) => c.name).filter((n) => cleanupSteps.includes(n));

// A GitHub repository with `branch` checked out, one commit ahead of main and pushed.
function featureRepo() {
  const repo = suite.repo({ github: true });
  suite.git(repo.work, "switch", "-q", "-c", branch);
  repo.head = suite.commit(
    repo.work,
    "search.ts",
    "export const search = 1;\n",
    "Search users",
  );
  suite.git(repo.work, "push", "-q", "-u", "origin", branch);
  return repo;
}

const githubCalls = (repo, method, tail) =>
  suite.github.requests.filter(
    (r) => r.method === method && r.path === `/repos/acme/${repo.name}${tail}`,
  );

test("a pull request is opened, merged once confirmed, and its branch cleaned up", async () => {
  const repo = featureRepo();
  repo.github.checks.push({
    id: 7,
    name: "build",
    status: "completed",
    conclusion: "success",
    html_url: "https://github.com/acme/app/runs/7",
    details_url: "https://ci.example/runs/7",
    started_at: "2026-01-01T09:00:00Z",
    completed_at: "2026-01-01T09:03:00Z",
    output: { title: "Build passed", summary: "" },
  });
  const { page, calls, problems, project, thread } = await suite.openThread(
    repo.work,
    "Users",
  );
  const dialog = await openGitDialog(page);

  const open = card(dialog, "Open PR");
  // The title proposed is the branch read as a sentence; a blank body is left to the template.
  assert.equal(await open.getByRole("textbox", { name: "Title", exact: true }).inputValue(), "Add user search");
  await open.getByRole("button", { name: "Open PR" }).click();
  await toastShows(page, "Pull request opened");
  assert.deepEqual(sent(calls, "github_create_pr"), [
    { projectId: project.id, title: "Add user search" },
  ]);
  assert.deepEqual(
    githubCalls(repo, "POST", "/pulls").map((r) => r.body),
    [
      {
        title: "Add user search",
        body: "",
        head: branch,
        base: "main",
        draft: false,
      },
    ],
  );
  assert.deepEqual(sent(calls, "update_thread"), [
    { id: thread.id, input: { branchName: branch } },
  ]);

  const head = card(dialog, "PR #12");
  await head.getByRole("link", { name: "Add user search" }).waitFor();
  await head
    .getByText(`${branch} → main · ${repo.head.slice(0, 12)}`)
    .waitFor();
  await card(dialog, "CI statuses")
    .getByRole("link", { name: /build/ })
    .waitFor();
  await card(dialog, "Reviews").getByText("No reviews yet.").waitFor();
  await card(dialog, "Comments").getByText("No comments yet.").waitFor();

  const merge = card(dialog, "Merge");
  await merge
    .getByText("Ready to merge with the expected head SHA guard.")
    .waitFor();
  // GitHub's preferred method is proposed; the user picks another the repository allows.
  assert.equal(await merge.getByRole("combobox", { name: "Method" }).inputValue(), "squash");
  await choose(page, merge.getByRole("combobox", { name: "Method" }), "merge");
  const mergeButton = merge.getByRole("button", { name: "Merge PR" });
  assert.equal(await mergeButton.isDisabled(), true);
  await merge.getByRole("checkbox", { name: "Confirm merge" }).click();
  await mergeButton.click();
  await toastShows(page, "Pull request merged");
  assert.deepEqual(sent(calls, "github_merge_pr"), [
    {
      projectId: project.id,
      number: 12,
      confirm: true,
      method: "merge",
      expectedHeadSha: repo.head,
    },
  ]);
  assert.deepEqual(
    githubCalls(repo, "PUT", "/pulls/12/merge").map((r) => r.body),
    [{ merge_method: "merge", sha: repo.head }],
  );
  await merge
    .getByRole("checkbox", { name: "Confirm merge" })
    .and(page.locator(":not(:checked)"))
    .waitFor();

  const cleanup = card(dialog, "After merge cleanup");
  await cleanup
    .getByText(`One click: checkout main, pull latest, then delete ${branch}.`)
    .waitFor();
  await cleanup.getByRole("button", { name: "Clean up" }).click();
  await toastShows(page, "Cleanup complete");
  const done = cleanup.getByRole("button", { name: "Cleaned up" });
  await done.waitFor();
  assert.equal(await done.isDisabled(), true);
  assert.equal(suite.git(repo.work, "branch", "--show-current"), "main");
  assert.equal(
    suite.git(repo.work, "rev-parse", "HEAD"),
    suite.git(repo.origin, "rev-parse", "main"),
  );
  assert.equal(suite.git(repo.work, "branch", "--list", branch), "");
  assert.deepEqual(cleanupCalls(calls), cleanupSteps);
  assert.deepEqual(problems, []);
  await page.close();
});

test("clean-up waits for a clean tree and stops at the first step that fails", async () => {
  const repo = featureRepo();
  // The branch's pull request was merged on GitHub before the dialog opened.
  repo.github.pulls.push({
    number: 5,
    html_url: `https://github.com/acme/${repo.name}/pull/5`,
    state: "closed",
    title: "Add user search",
    draft: false,
    merged_at: "2026-01-02T10:00:00Z",
    mergeable: null,
    mergeable_state: "unknown",
    user: { login: "octo" },
    head: { ref: branch, sha: repo.head },
    base: { ref: "main" },
  });
  suite.mergeOnOrigin(repo.origin, branch, "squash", "Add user search (#5)");
  // Local main holds a commit origin lacks, so it cannot be fast-forwarded.
  const tree = suite.git(repo.work, "rev-parse", "main^{tree}");
  const local = suite.git(
    repo.work,
    "commit-tree",
    tree,
    "-p",
    "main",
    "-m",
    "local only",
  );
  suite.git(repo.work, "update-ref", "refs/heads/main", local);
  writeFileSync(join(repo.work, "notes.txt"), "unsaved\n");
  const { page, calls } = await suite.openThread(repo.work, "Users");
  const dialog = await openGitDialog(page);

  await card(dialog, "PR #5").getByText("merged", { exact: true }).waitFor();
  const cleanup = card(dialog, "After merge cleanup");
  await cleanup
    .getByText("Commit or discard local changes before cleaning up.")
    .waitFor();
  assert.equal(
    await cleanup.getByRole("button", { name: "Clean up" }).isDisabled(),
    true,
  );
  rmSync(join(repo.work, "notes.txt"));
  await dialog.getByRole("button", { name: "Close" }).click();
  await openGitDialog(page);
  await cleanup.getByRole("button", { name: "Clean up" }).click();

  const steps = cleanup.getByRole("listitem");
  await cleanup.locator("li[data-status=error]").waitFor();
  assert.deepEqual(
    await steps.evaluateAll((items) =>
      items.map((item) => item.dataset.status),
    ),
    ["done", "error", "pending"],
  );
  const [checkout, pull, remove] = await steps.allTextContents();
  assert.equal(checkout, "Checkout main");
  // The failed step carries git's own refusal.
  assert.match(pull, /^Pull latest.+/);
  assert.equal(remove, `Delete ${branch}`);
  assert.deepEqual(cleanupCalls(calls), [
    "git_checkout_default",
    "git_pull_default",
  ]);
  assert.equal(suite.git(repo.work, "branch", "--show-current"), "main");
  assert.equal(suite.git(repo.work, "rev-parse", "main"), local);
  assert.notEqual(suite.git(repo.work, "branch", "--list", branch), "");
  // The sequence can be tried again once the cause is mended.
  assert.equal(
    await cleanup.getByRole("button", { name: "Clean up" }).isDisabled(),
    false,
  );
  await page.close();
});
