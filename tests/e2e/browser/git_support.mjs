// What the git dialog suites share: a test host whose repositories have a bare origin beside them,
// a page on a thread of such a repository, and GitHub's side of the pull-request commands.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { appendFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before } from "node:test";

import { startGitHubFake } from "./github_fake.mjs";
import { catalog } from "./projects_support.mjs";
import {
  answerCommand,
  invokeOk,
  launchBrowser,
  openPage,
  reloadOnProject,
  scratch,
  startHost,
  threadRow,
} from "./support.mjs";

const identity = {
  GIT_AUTHOR_NAME: "T",
  GIT_AUTHOR_EMAIL: "t@e",
  GIT_COMMITTER_NAME: "T",
  GIT_COMMITTER_EMAIL: "t@e",
};

// Starts the host and browser for the suite. GitHub's API is the loopback fake, reached through
// its proxy; the host's shared HTTP client trusts only the fake's certificate.
export function gitSuite(prefix) {
  const suite = { browser: null };
  let host;
  let url;
  let repos = 0;
  let merges = 0;
  before(async () => {
    assert.ok(
      process.env.VORLIK_TESTHOST,
      "VORLIK_TESTHOST must name the test host",
    );
    suite.home = scratch(`vorlik-${prefix}-`);
    writeFileSync(
      join(suite.home, ".gitconfig"),
      "[user]\n\tname = T\n\temail = t@e\n",
    );
    suite.github = await startGitHubFake(suite.home, (...args) => suite.git(...args));
    const proxy = suite.github.proxy;
    const started = startHost(
      {
        HOME: suite.home,
        https_proxy: proxy,
        HTTPS_PROXY: proxy,
        no_proxy: "",
        NO_PROXY: "",
      },
      ["--http-ca", suite.github.certFile],
    );
    host = started.host;
    url = await started.url;
    suite.browser = await launchBrowser();
  });
  after(async () => {
    await suite.browser?.close();
    host?.kill();
    await suite.github?.close();
  });

  // Runs git in `dir` as set-up does, apart from the code under test; answers its trimmed output.
  suite.git = (dir, ...args) => {
    const r = spawnSync("git", ["-C", dir, ...args], {
      env: { ...process.env, HOME: suite.home, ...identity },
      encoding: "utf8",
    });
    if (r.status !== 0) throw new Error(`git ${args.join(" ")}: ${r.stderr}`);
    return r.stdout.trim();
  };

  // A clone of a fresh bare origin, both on "main" with one commit. With `github`, origin's
  // address is a GitHub one that git is told to find in the bare folder instead, and the fake
  // GitHub knows the repository as `github`.
  suite.repo = ({ github = false } = {}) => {
    const name = `${prefix}-${++repos}`;
    const origin = join(suite.home, `${name}.git`);
    const work = join(suite.home, name);
    suite.git(suite.home, "init", "-q", "--bare", "-b", "main", origin);
    suite.git(suite.home, "clone", "-q", origin, work);
    suite.git(work, "symbolic-ref", "HEAD", "refs/heads/main");
    suite.commit(work, "README.md", "# demo\n", "first");
    suite.git(work, "push", "-q", "-u", "origin", "main");
    suite.git(work, "remote", "set-head", "origin", "main");
    if (github) {
      const address = `https://github.com/acme/${name}.git`;
      appendFileSync(
        join(suite.home, ".gitconfig"),
        `[url "${origin}"]\n\tinsteadOf = ${address}\n`,
      );
      suite.git(work, "remote", "set-url", "origin", address);
      const github = suite.github.addRepo(
        `acme/${name}`,
        origin,
        (pr, method) =>
          suite.mergeOnOrigin(
            origin,
            pr.head.ref,
            method,
            `Merge pull request #${pr.number}`,
          ),
      );
      return { name, origin, work, github };
    }
    return { name, origin, work };
  };

  // What GitHub does on a merge: `branch` lands on origin's main, as a merge or one squashed commit.
  suite.mergeOnOrigin = (origin, branch, method, message) => {
    const clone = join(suite.home, `merge-${++merges}`);
    suite.git(suite.home, "clone", "-q", origin, clone);
    if (method === "squash") {
      suite.git(clone, "merge", "-q", "--squash", `origin/${branch}`);
      suite.git(clone, "commit", "-q", "-m", message);
    } else {
      suite.git(
        clone,
        "merge",
        "-q",
        "--no-ff",
        `origin/${branch}`,
        "-m",
        message,
      );
    }
    suite.git(clone, "push", "-q", "origin", "main");
    return suite.git(clone, "rev-parse", "HEAD");
  };

  suite.commit = (dir, file, text, message) => {
    writeFileSync(join(dir, file), text);
    suite.git(dir, "add", file);
    suite.git(dir, "commit", "-q", "-m", message);
    return suite.git(dir, "rev-parse", "HEAD");
  };

  // A page showing a new thread titled `title` of a project on `repoPath`, its git control drawn.
  suite.openThread = async (repoPath, title) => {
    const { page, calls, problems } = await openPage(suite.browser, url);
    await answerCommand(page, "list_models", () => ({ ok: catalog }));
    await answerCommand(page, "subscribe_run", () => ({ ok: false }));
    await page.waitForFunction(
      () => window.__VORLIK_IPC__ !== undefined,
      null,
      { timeout: 15_000 },
    );
    const ok = (name, args) => invokeOk(assert, page, name, args);
    const project = await ok("create_project", { input: { repoPath } });
    const thread = await ok("create_thread", {
      projectId: project.id,
      input: { title },
    });
    await reloadOnProject(page, project.id);
    await threadRow(page, title).click();
    await page.getByTestId("git-control").waitFor();
    return { page, calls, problems, project, thread };
  };
  return suite;
}

// Opens the dialog from the thread header's git control, as a person clicks it.
export async function openGitDialog(page) {
  await page.getByTestId("git-control").click();
  const dialog = page.getByRole("dialog", { name: "Git and GitHub" });
  await dialog.waitFor();
  return dialog;
}

export const card = (dialog, title) =>
  dialog.getByRole("region", { name: title, exact: true });

// Picks `option` of a select as a person does: open it, move with the arrows, confirm.
export async function choose(page, select, option) {
  await select.click();
  const options = await select.locator("option").allTextContents();
  const from = options.indexOf(
    await select.locator("option:checked").textContent(),
  );
  const to = options.indexOf(option);
  for (let i = from; i !== to; i += Math.sign(to - from)) {
    await page.keyboard.press(to > from ? "ArrowDown" : "ArrowUp");
  }
  await page.keyboard.press("Enter");
  assert.equal(await select.locator("option:checked").textContent(), option);
}
