// The conversation of a thread in Chromium through the test host: the composer's files, the
// reply's markup, a refused send and a first message that survives a reload. Commands the
// native side does not answer yet are answered by the page's routes.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import { flowRun } from "./runStates.mjs";
import {
  answerCommand,
  invokeFrom,
  launchBrowser,
  makeRepo,
  openPage,
  reloadOnProject,
  startHost,
  threadRow,
} from "./support.mjs";

let host;
let browser;
let url;
let home;

before(async () => {
  assert.ok(process.env.VORLIK_TESTHOST, "VORLIK_TESTHOST must name the test host");
  const started = startHost();
  host = started.host;
  home = started.home;
  url = await started.url;
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  host?.kill();
});

let projects = 0;
// A page showing a fresh thread of a fresh project, its run commands answered by `routes`.
async function openThread(routes = {}) {
  const { page, calls, problems } = await openPage(browser, url);
  await answerCommand(page, "subscribe_run", () => ({ ok: false }));
  await answerCommand(page, "list_models", () => ({ ok: [] }));
  for (const [name, answer] of Object.entries(routes)) await answerCommand(page, name, answer);
  await page.waitForFunction(() => window.__VORLIK_IPC__ !== undefined);
  const call = async (name, args) => (await invokeFrom(page, name, args)).ok;
  const project = await call("create_project", {
    input: { repoPath: makeRepo(home, `conversation-${++projects}`) },
  });
  const thread = await call("create_thread", { projectId: project.id });
  await reloadOnProject(page, project.id);
  await threadRow(page, "New thread").click();
  await page.getByTestId("thread-title").waitFor();
  return { page, calls, problems, project, thread };
}

const file = (name, size) => ({ name, mimeType: "text/plain", buffer: Buffer.alloc(size, 97) });

async function choose(page, files) {
  const chooser = page.waitForEvent("filechooser");
  await page.getByRole("button", { name: "Attach files" }).click();
  await (await chooser).setFiles(files);
}

test("twelve chosen files stage ten; 10 MB is the largest file taken", async () => {
  const { page } = await openThread();
  await choose(page, Array.from({ length: 12 }, (_, i) => file(`note-${i + 1}.md`, 10)));
  const staged = page.getByTestId("staged-files").locator("li");
  await page.getByTestId("composer-error").first().waitFor();
  assert.equal(await staged.count(), 10);
  assert.deepEqual(await page.getByTestId("composer-error").allTextContents(), [
    'Cannot add "note-11.md": you can attach at most 10 files.',
    'Cannot add "note-12.md": you can attach at most 10 files.',
  ]);
  for (let i = 10; i >= 1; i--) await page.getByRole("button", { name: `Remove note-${i}.md` }).click();

  await choose(page, [file("exact.md", 10_485_760), file("over.md", 10_485_761)]);
  await page.getByTestId("composer-error").first().waitFor();
  assert.deepEqual(await staged.allTextContents(), ["exact.md (10.0 MB)"]);
  assert.deepEqual(await page.getByTestId("composer-error").allTextContents(), [
    'Cannot add "over.md": file exceeds the 10 MB limit.',
  ]);
  await page.close();
});

test("markup in a reply never runs and javascript: never becomes a link", async () => {
  let threadId = "";
  const { page, problems } = await openThread({
    list_thread_messages: (args) => {
      threadId = args.id;
      return {
        ok: [
          {
            id: "a1",
            threadId,
            role: "assistant",
            content:
              'Hi <img src="x" onerror="window.__owned=1"> <script>window.__owned=2</script>\n\n[run](javascript:window.__owned=3) <a href="javascript:window.__owned=4">raw</a> [site](https://example.com/docs)',
            runId: null,
            createdAt: "2026-01-01T00:00:00Z",
          },
        ],
      };
    },
  });
  const reply = page.getByTestId("assistant-message");
  await reply.waitFor();
  await reply.getByText("run", { exact: true }).click();
  await reply.getByText("raw", { exact: true }).click();
  assert.equal(await page.evaluate(() => window.__owned), undefined);
  assert.equal(await reply.locator("script, [onerror]").count(), 0);
  assert.deepEqual(
    await reply.locator("a").evaluateAll((links) => links.map((a) => a.getAttribute("href"))),
    ["https://example.com/docs"],
  );
  assert.deepEqual(problems, []);
  await page.close();
});

test("a long thread opens at its end without drawing its beginning, which the wheel still reaches", async () => {
  const exchange = Array.from({ length: 400 }, (_, i) => ({
    id: `m${i}`,
    threadId: "",
    role: i % 2 ? "assistant" : "user",
    content: `line ${i}.`,
    runId: null,
    createdAt: new Date(Date.UTC(2026, 0, 1, 0, i)).toISOString(),
  }));
  const { page } = await openThread({ list_thread_messages: () => ({ ok: exchange }) });
  // Opened again on a fresh page, whose every drawing is watched from the start.
  await page.addInitScript(() => {
    window.__drewFirst = false;
    new MutationObserver((changes) => {
      for (const change of changes)
        for (const node of change.addedNodes)
          if (/\bline 0\./.test(node.textContent ?? "")) window.__drewFirst = true;
    }).observe(document, { childList: true, subtree: true });
  });
  await page.reload();
  await threadRow(page, "New thread").click();
  await page.getByText("line 399.").waitFor();
  assert.equal(await page.evaluate(() => window.__drewFirst), false);

  const list = await page.getByTestId("message-list").boundingBox();
  await page.mouse.move(list.x + list.width / 2, list.y + list.height / 2);
  const first = page.getByText("line 0.", { exact: true });
  for (let i = 0; i < 100 && !(await first.isVisible()); i++) await page.mouse.wheel(0, -2000);
  assert.ok(await first.isVisible());
  await page.close();
});

test("a refused send puts the text back and shows the run banner", async () => {
  const { page, calls } = await openThread({
    run_agent: () => ({ err: { status: 409, message: "Another thread's run is using this repository" } }),
  });
  const box = page.getByRole("textbox", { name: "Message" });
  await box.click();
  await page.keyboard.type("Fix the build");
  await page.keyboard.press("Enter");
  const banner = page.getByRole("alert");
  await banner.getByText("Agent run failed").waitFor();
  await banner.getByText("Another thread's run is using this repository").waitFor();
  assert.equal(await box.inputValue(), "Fix the build");
  assert.equal(await page.getByTestId("user-message").count(), 0);
  const sent = calls.find((c) => c.name === "run_agent");
  assert.equal(sent.args.prompt, "Fix the build");
  assert.match(sent.args.messageId, /^[0-9a-f-]{36}$/);
  await page.close();
});

test("a refusal names the other thread by its title; Settings is offered only where it mends, on that provider's card", async () => {
  let refusal = null;
  const { page, project } = await openThread({ run_agent: () => refusal });
  const other = (await invokeFrom(page, "create_thread", { projectId: project.id })).ok;
  await invokeFrom(page, "update_thread", { id: other.id, input: { title: "Fix the login" } });
  await page.reload();
  await threadRow(page, "New thread").click();
  const box = page.getByRole("textbox", { name: "Message" });
  const banner = page.getByRole("alert");
  const send = async (text, message) => {
    refusal = { err: { status: 409, message } };
    await box.click();
    await page.keyboard.press("Control+A");
    await page.keyboard.type(text);
    await page.keyboard.press("Enter");
    await banner.getByText("Agent run failed").waitFor();
  };

  await send(
    "Fix the build",
    `Another agent is already running in this repository (thread ${other.id}). Stop it before starting this run.`,
  );
  await banner
    .getByText(
      "Another agent is already running in this repository (thread “Fix the login”). Stop it before starting this run.",
    )
    .waitFor();
  assert.equal(await banner.getByRole("button", { name: "Open Settings" }).count(), 0);
  await banner.getByRole("button", { name: "Dismiss" }).click();

  await send("Again", 'Azure OpenAI 401 Unauthorized: {"error":{"code":"401","message":"Access denied."}}');
  await banner.getByText("Azure OpenAI 401 Unauthorized: Access denied.", { exact: true }).waitFor();
  await banner.getByRole("button", { name: "Open Settings" }).click();
  await page.waitForFunction(() => document.activeElement?.id === "provider-azure-azureBaseUrl");
  await page.close();
});

test("a first message not admitted before a reload is sent again with the same id", async () => {
  const { page, calls } = await openPage(browser, url);
  await answerCommand(page, "subscribe_run", () => ({ ok: false }));
  await answerCommand(page, "list_models", () => ({ ok: [] }));
  await answerCommand(page, "run_agent", () => null);
  await page.waitForFunction(() => window.__VORLIK_IPC__ !== undefined);
  const project = (
    await invokeFrom(page, "create_project", { input: { repoPath: makeRepo(home, "launch") } })
  ).ok;
  await reloadOnProject(page, project.id);
  const first = page.getByRole("textbox", { name: "First message" });
  await first.click();
  await page.keyboard.type("Add a health check");
  await page.getByRole("button", { name: "Start thread" }).click();
  await page.getByTestId("user-message").getByText("Add a health check").waitFor();
  while (!calls.some((c) => c.name === "run_agent")) await page.waitForTimeout(50);

  await page.reload();
  await threadRow(page, "New thread").click();
  await page.getByTestId("user-message").getByText("Add a health check").waitFor();
  while (calls.filter((c) => c.name === "run_agent").length < 2) await page.waitForTimeout(50);
  const [one, two] = calls.filter((c) => c.name === "run_agent").map((c) => c.args);
  assert.equal(one.messageId, two.messageId);
  assert.equal(two.prompt, "Add a health check");
  await page.close();
});

// Pushes run events into the channel of the page's latest subscription, as the native side
// would; `from` is the index of the first event on that channel.
async function pushRunEvents(page, calls, events, from = 0) {
  const channel = calls.findLast((c) => c.name === "subscribe_run").args.channel;
  await page.evaluate(
    ([id, list, start]) => window.__VORLIK_IPC__.deliver(list.map((e, i) => [id, start + i, e])),
    [channel, events, from],
  );
}

test("going from thread to thread takes the thread list from the sidebar's read, however old", async () => {
  const { page, calls } = await openPage(browser, url);
  await answerCommand(page, "subscribe_run", () => ({ ok: false }));
  await page.waitForFunction(() => window.__VORLIK_IPC__ !== undefined);
  const call = async (name, args) => (await invokeFrom(page, name, args)).ok;
  const project = await call("create_project", {
    input: { repoPath: makeRepo(home, `conversation-${++projects}`) },
  });
  // Titled threads: one still waiting for its title would have the sidebar poll the list.
  for (const title of ["First", "Second"]) {
    const thread = await call("create_thread", { projectId: project.id });
    await call("update_thread", { id: thread.id, input: { title } });
  }
  await reloadOnProject(page, project.id);
  const show = async (title) => {
    await threadRow(page, title).click();
    await page.getByTestId("thread-title").getByText(title).waitFor();
  };
  await show("First");
  // The reads of the first screen grow stale after five seconds.
  await new Promise((r) => setTimeout(r, 5_500));
  const since = calls.length;
  await show("Second");
  await show("First");
  await new Promise((r) => setTimeout(r, 500));
  const lists = calls.slice(since).filter((c) => c.name === "list_threads" || c.name === "list_projects");
  assert.deepEqual(lists, []);
  await page.close();
});

test("the header renames the thread in place; Escape and a blank title keep the old one", async () => {
  const { page } = await openThread();
  const title = page.getByTestId("thread-title");
  // Types `text` over the whole title, then leaves the field with `key`.
  const rename = async (text, key) => {
    await title.click();
    const field = page.getByRole("textbox", { name: "Thread title" });
    await field.waitFor();
    await page.keyboard.press("Control+A");
    await page.keyboard.press("Backspace");
    await page.keyboard.type(text);
    await page.keyboard.press(key);
    await field.waitFor({ state: "detached" });
  };
  await title.hover();
  await page.getByRole("tooltip", { name: "Click to rename" }).waitFor();
  await rename("Fix the login page", "Enter");
  await page.getByTestId("thread-title").getByText("Fix the login page").waitFor();
  await threadRow(page, "Fix the login page").waitFor();

  await rename("Something else", "Escape");
  assert.equal(await page.getByTestId("thread-title").textContent(), "Fix the login page");
  await rename("  ", "Tab");
  assert.equal(await page.getByTestId("thread-title").textContent(), "Fix the login page");
  await page.close();
});

test("a repeated assistant message adds nothing; a run that saved artifacts opens the panel on them", async () => {
  let threadId = "";
  const { page, calls, problems } = await openThread({
    subscribe_run: (args) => {
      threadId = args.threadId;
      return { ok: true };
    },
    list_artifacts: (args) => ({
      ok: [
        {
          id: "art-1",
          projectId: args.id,
          threadId: null,
          runId: "run-1",
          kind: "memo",
          slug: "login-findings",
          title: "Login findings",
          createdAt: "2026-01-05T09:31:00Z",
          updatedAt: "2026-01-05T09:31:00Z",
        },
      ],
    }),
  });
  await page.getByRole("button", { name: "Stop" }).waitFor({ state: "detached" });
  const live = flowRun({ threadId, live: true });
  const reply = { type: "assistantMessage", threadId, runId: "run-1", messageId: "m-1", text: "Swapped the checks." };
  await pushRunEvents(page, calls, [
    { type: "runStarted", threadId, runId: "run-1" },
    { type: "stateSnapshot", snapshot: live },
    reply,
    reply,
  ]);
  await page.getByTestId("run-card").waitFor();
  await page.getByTestId("assistant-message").getByText("Swapped the checks.").waitFor();
  assert.equal(await page.getByTestId("assistant-message").count(), 1);

  const done = {
    ...flowRun({ threadId }),
    artifacts: [{ kind: "memo", slug: "login-findings", title: "Login findings" }],
  };
  await pushRunEvents(
    page,
    calls,
    [reply, { type: "stateSnapshot", snapshot: done }, { type: "runFinished", threadId, runId: "run-1" }],
    4,
  );
  const panel = page.getByRole("complementary", { name: "Workspace" });
  await panel.getByRole("tab", { name: "Artifacts" }).waitFor();
  await panel.getByRole("button", { name: "Open Login findings" }).waitFor();
  await panel.getByRole("button", { name: "Hide workspace panel" }).click();
  await page.getByRole("button", { name: "Show workspace panel" }).click();
  await panel.getByRole("button", { name: "Open Login findings" }).waitFor();
  assert.deepEqual(problems, []);
  await page.close();
});

test("the git control names the branch and opens the repository's state", async () => {
  const status = {
    isGit: true,
    branch: "feat/login",
    defaultBranch: "main",
    headSha: "0123456789abcdef0123",
    remoteHeadSha: null,
    dirty: true,
    ahead: 2,
    behind: 0,
    upstream: null,
    published: false,
    refreshedAt: null,
    remoteFetchedAt: null,
    remoteFetchError: null,
    remote: { url: "git@github.com:acme/app.git", isGitHub: true },
    pullRequest: null,
    github: null,
  };
  const { page } = await openThread({ git_status: () => ({ ok: status }) });
  const control = page.getByTestId("git-control");
  await control.getByText("feat/login").waitFor();
  await control.getByText("Open PR").waitFor();
  await control.getByRole("img", { name: "Dirty worktree" }).waitFor();
  await control.hover();
  await page.getByRole("tooltip", { name: "feat/login — dirty worktree" }).waitFor();
  await control.click();
  const dialog = page.getByRole("dialog", { name: "Git and GitHub" });
  await dialog.getByText("unpublished").waitFor();
  await dialog.getByText("Head 0123456789ab").waitFor();
  await page.keyboard.press("Escape");
  await dialog.waitFor({ state: "detached" });
  await page.close();
});

test("an empty founder thread suggests its next step and asks for a provider", async () => {
  const { page } = await openPage(browser, url);
  await answerCommand(page, "subscribe_run", () => ({ ok: false }));
  await answerCommand(page, "list_models", () => ({ ok: [] }));
  await answerCommand(page, "venture_next_steps", () => ({
    ok: [
      {
        label: "Interview five customers",
        detail: "No evidence yet",
        prefill: "Help me plan five customer interviews.",
        kind: "test",
      },
    ],
  }));
  await page.waitForFunction(() => window.__VORLIK_IPC__ !== undefined);
  const call = async (name, args) => (await invokeFrom(page, name, args)).ok;
  const project = await call("create_project", { input: { kind: "venture", name: "Bakery" } });
  await call("create_thread", {
    projectId: project.id,
    input: { kind: "founder", flowId: "flow_founder_phase_3" },
  });
  await reloadOnProject(page, project.id);
  await threadRow(page, "New thread").click();
  await page.getByText("Connect a provider in Settings to start the interview").waitFor();
  const suggestion = page.getByRole("button", { name: /Interview five customers/ });
  await suggestion.click();
  const box = page.getByRole("textbox", { name: "Message" });
  assert.equal(await box.inputValue(), "Help me plan five customer interviews.");
  assert.equal(await page.evaluate(() => document.activeElement?.getAttribute("aria-label")), "Message");
  await suggestion.waitFor({ state: "detached" });
  await page.close();
});
