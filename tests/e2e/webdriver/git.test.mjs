// The git dialog's main path in the real window under WebKitWebDriver: a branch from the thread's
// title, a commit of the dirty files and a push to a bare origin, each through the pointer and
// keys. Run under a virtual display with VORLIK_BINARY naming the application.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";

import {
  openSession,
  person,
  startDriver,
  until,
  webDriverCall,
} from "./support.mjs";

const binary = process.env.VORLIK_BINARY;
const home = mkdtempSync(join(tmpdir(), "vorlik-git-window-"));
const origin = join(home, "origin.git");
const work = join(home, "work");

let driver;
let base;
let session;
let me;

const git = (dir, ...args) => {
  const r = spawnSync("git", ["-C", dir, ...args], {
    encoding: "utf8",
    env: {
      ...process.env,
      HOME: home,
      GIT_AUTHOR_NAME: "T",
      GIT_AUTHOR_EMAIL: "t@e",
      GIT_COMMITTER_NAME: "T",
      GIT_COMMITTER_EMAIL: "t@e",
    },
  });
  if (r.status !== 0) throw new Error(`git ${args.join(" ")}: ${r.stderr}`);
  return r.stdout.trim();
};

async function invoke(name, args) {
  const text = await webDriverCall(
    base,
    "POST",
    `/session/${session}/execute/async`,
    {
      script:
        "const done = arguments[arguments.length - 1];" +
        "window.__VORLIK_IPC__.invoke(arguments[0], arguments[1]).then(" +
        "v => done(JSON.stringify({ ok: v })), e => done(JSON.stringify({ err: e })));",
      args: [name, args],
    },
  );
  const answer = JSON.parse(text);
  assert.ok("ok" in answer, `${name}: ${JSON.stringify(answer.err)}`);
  return answer.ok;
}

// The dialog's button of `name` inside its card titled `card`.
const inCard = (card, name) =>
  `//section[@aria-label='${card}']//button[normalize-space()='${name}']`;

before(async () => {
  assert.ok(binary, "VORLIK_BINARY must name the application");
  writeFileSync(
    join(home, ".gitconfig"),
    "[user]\n\tname = T\n\temail = t@e\n",
  );
  git(home, "init", "-q", "--bare", "-b", "main", origin);
  git(home, "clone", "-q", origin, work);
  git(work, "symbolic-ref", "HEAD", "refs/heads/main");
  writeFileSync(join(work, "README.md"), "# demo\n");
  git(work, "add", "README.md");
  git(work, "commit", "-q", "-m", "first");
  git(work, "push", "-q", "-u", "origin", "main");
  git(work, "remote", "set-head", "origin", "main");
  ({ driver, base } = await startDriver(home));
  session = await openSession(base, binary);
  me = person(base, session);
  await until("the bridge", () => me.run("return !!window.__VORLIK_IPC__"));
  const project = await invoke("create_project", { input: { repoPath: work } });
  await invoke("create_thread", {
    projectId: project.id,
    input: { title: "Search page" },
  });
  await me.run(
    `localStorage.setItem("kpw.activeProject", JSON.stringify(arguments[0]));
     return null`,
    [project.id],
  );
  await me.reload();
  await me.click("[data-testid=thread-row] button");
});

after(async () => {
  if (session)
    await webDriverCall(base, "DELETE", `/session/${session}`).catch(() => {});
  driver?.kill();
});

test("a branch named from the thread takes a commit of the dirty files and is pushed", async () => {
  await me.click("[data-testid=git-control]");
  await me.sees(
    "Create and switch to a feature branch from the default branch.",
  );
  await me.click(inCard("Create branch", "Create branch"));
  await me.sees("Branch created");
  assert.equal(git(work, "branch", "--show-current"), "feat/search-page");

  writeFileSync(join(work, "search.ts"), "export const search = 1;\n");
  // The dialog reads the repository again on each opening.
  await me.click("//button[normalize-space()='Close']");
  await me.click("[data-testid=git-control]");
  await me.click(
    "//section[@aria-label='Commit local changes']//label[.//span[normalize-space()='Commit message']]//input",
  );
  // The message proposed from the thread's title gives way to the person's own.
  await me.type(`${"\uE003".repeat(40)}Add the search page`);
  await me.click(inCard("Commit local changes", "Commit changes"));
  await me.sees("Committed changes");
  assert.equal(git(work, "log", "-1", "--format=%s"), "Add the search page");
  assert.equal(git(work, "status", "--porcelain"), "");

  await me.sees("feat/search-page has not been pushed to origin yet.");
  await me.click(inCard("Push to origin", "Push to origin"));
  await me.sees("Pushed to origin");
  assert.equal(
    git(origin, "rev-parse", "feat/search-page"),
    git(work, "rev-parse", "HEAD"),
  );
});
