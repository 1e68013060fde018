// Front-end benchmark: the page while the machine is busy. The benchmark keeps four cores busy
// itself (four spinning children, killed at the end whatever happens) and measures, with 2,000
// threads in the sidebar, what a person does while their build runs: the sidebar's load, Ctrl+B,
// a drag of the sidebar's edge, opening a thread and a streamed reply. Each figure beside the same
// steps on the machine as it is without the load, in Chromium through the test host and in the
// real window under Xvfb through WebDriver. Reports, never asserts.
// Two measures: Chromium's long tasks (over 50 ms) from its trace, with those that ran over 50 ms
// on a core apart (the rest waited for one), and for both browsers the main thread's stalls, the
// gaps over 50 ms in a 10 ms timer (WebKit reports no long tasks; a stall also counts the time the
// page waited for a core). VORLIK_BENCH_TRACE keeps Chromium's trace of each step. VORLIK_TESTHOST seeds and serves; VORLIK_BINARY names the application.
import { spawn } from "node:child_process";
import { realpathSync } from "node:fs";

import { makeRepo, scratch, startHost } from "../../tests/e2e/browser/support.mjs";
import { lastWords, startFakeModel } from "../../tests/e2e/fake_model.mjs";
import { elementKey, openSession, person, startDriver, until, webDriverCall } from "../../tests/e2e/webdriver/support.mjs";
import {
  azureSession,
  copyThread,
  dragSidebarEdge,
  machineLoad,
  markdownReply,
  paceReply,
  measuredPage,
  openThread,
  pointAzureAt,
  seedWindowDatabase,
  seedingPage,
  sendMessage,
  settle,
  sidebarDrawn,
  startTaskTrace,
  toggleSidebarFourTimes,
} from "./bench_support.mjs";

const threadCount = Number(process.env.VORLIK_BENCH_THREADS ?? 2_000);
const busyCores = 4;
const streamSeconds = 5;
const replyBytes = 64 << 10;
const streamAsk = "Write the report while the build runs.";
const binary = process.env.VORLIK_BINARY ? realpathSync(process.env.VORLIK_BINARY) : null;

// Four processes that spin until killed; every way out of this benchmark kills them.
function startLoad() {
  const spinners = Array.from({ length: busyCores }, () =>
    spawn(process.execPath, ["-e", "for (;;) {}"], { stdio: "ignore" }),
  );
  const stop = () => {
    for (const spinner of spinners) if (spinner.exitCode === null && spinner.signalCode === null) spinner.kill("SIGKILL");
  };
  process.once("exit", stop);
  for (const signal of ["SIGINT", "SIGTERM"])
    process.once(signal, () => {
      stop();
      process.exit(1);
    });
  return stop;
}

// The long ask streams a markdown reply evenly over a few seconds; a title gets a few words.
function answer(body, res) {
  if (!JSON.stringify(body.messages ?? []).includes(streamAsk)) return res.end(lastWords("A title"));
  paceReply(res, markdownReply(replyBytes), streamSeconds);
}

// Records, from the moment it runs, each gap over 50 ms in a timer asked for every 10 ms.
const stallProbe = `
  window.__stalls = [];
  let last = performance.now();
  const tick = () => {
    const now = performance.now();
    if (now - last - 10 > 50) window.__stalls.push(Math.round(now - last - 10));
    last = now;
    setTimeout(tick, 10);
  };
  setTimeout(tick, 10);`;
const takeStalls = "const taken = window.__stalls; window.__stalls = []; return taken;";

const streamEnded = () => document.querySelector("[data-testid=streaming-message]") === null;

// The steps in Chromium on `projectId`, the thread `title` opened and answered: each step's long
// tasks and stalls.
async function chromiumSteps(url, projectId, title) {
  const { page, close } = await measuredPage(async (context) => {
    await context.addInitScript((id) => localStorage.setItem("kpw.activeProject", JSON.stringify(id)), projectId);
    await context.addInitScript(stallProbe);
  });
  const steps = {};
  let trace = await startTaskTrace(page);
  const take = async (name) => {
    await settle(page);
    steps[name] = {
      tasks: await trace.stop(`${title} ${name}`),
      stalls: await page.evaluate(`(() => { ${takeStalls} })()`),
    };
    trace = await startTaskTrace(page);
  };
  try {
    const started = Date.now();
    await page.goto(url);
    await page.getByTestId("thread-row").first().waitFor({ timeout: 60_000 });
    const loadMs = Date.now() - started;
    await take("the sidebar's load");
    await toggleSidebarFourTimes(page);
    await take("Ctrl+B four times");
    await dragSidebarEdge(page);
    await take("a drag of the sidebar's edge");
    await openThread(page, title);
    await take("opening a thread");
    await sendMessage(page, streamAsk);
    await page.getByTestId("streaming-message").waitFor({ timeout: 30_000 });
    await page.waitForFunction(streamEnded, null, { timeout: 60_000 });
    await take("a streamed reply");
    return { loadMs, steps };
  } finally {
    await close();
  }
}

// The same steps in the real window on the database `db`, as WebDriver actions. The probe starts
// once the sidebar has drawn, so the load counts what follows the first row.
async function windowSteps(db, title) {
  const { driver, base } = await startDriver(scratch("vorlik-busy-bench-"), { VORLIK_DB: db });
  let id;
  try {
    const launched = Date.now();
    id = await openSession(base, binary);
    const you = person(base, id);
    await sidebarDrawn(you);
    const loadMs = Date.now() - launched;
    await you.run(stallProbe);
    const longTasksSeen = await you.run(
      "return (PerformanceObserver.supportedEntryTypes ?? []).includes('longtask')",
    );
    const act = (actions) =>
      webDriverCall(base, "POST", `/session/${id}/actions`, { actions }).then(() =>
        webDriverCall(base, "DELETE", `/session/${id}/actions`),
      );
    const steps = {};
    const take = async (name) => {
      await new Promise((r) => setTimeout(r, 400));
      steps[name] = { stalls: await you.run(takeStalls) };
    };
    await new Promise((r) => setTimeout(r, 1000));
    await take("the sidebar's load");

    const ctrlB = [
      { type: "keyDown", value: "\uE009" },
      { type: "keyDown", value: "b" },
      { type: "keyUp", value: "b" },
      { type: "keyUp", value: "\uE009" },
      { type: "pause", duration: 150 },
    ];
    await act([{ type: "key", id: "keyboard", actions: Array.from({ length: 4 }, () => ctrlB).flat() }]);
    await take("Ctrl+B four times");

    const edge = await you.find("[role=separator][aria-label='Resize sidebar']");
    const moves = (dx, count) =>
      Array.from({ length: count }, () => ({ type: "pointerMove", duration: 16, origin: "pointer", x: dx, y: 0 }));
    await act([
      {
        type: "pointer",
        id: "mouse",
        parameters: { pointerType: "mouse" },
        actions: [
          { type: "pointerMove", duration: 0, origin: { [elementKey]: edge }, x: 0, y: 0 },
          { type: "pointerDown", button: 0 },
          ...moves(4, 32),
          ...moves(-4, 32),
          { type: "pointerUp", button: 0 },
        ],
      },
    ]);
    await take("a drag of the sidebar's edge");

    await you.click(`//*[@data-testid='thread-row'][contains(., '${title}')]//button`);
    await until("the thread", () =>
      you.run(`return document.querySelector('[data-testid=thread-title]')?.textContent.includes('${title}')`),
    );
    await take("opening a thread");

    await you.click("textarea[aria-label='Message']");
    await you.type(`${streamAsk}{Enter}`);
    await until("the streamed reply", () =>
      you.run("return document.querySelector('[data-testid=streaming-message]') !== null"),
    );
    await until("the reply's end", () => you.run(`return (${streamEnded})()`), 60_000);
    await take("a streamed reply");
    return { loadMs, steps, longTasksSeen };
  } finally {
    if (id) await webDriverCall(base, "DELETE", `/session/${id}`).catch(() => {});
    driver.kill();
  }
}

const longest = (values) => (values.length ? Math.max(...values) : 0);
const ratio = (busy, quiet) => (quiet > 0 ? ` (ratio ${(busy / quiet).toFixed(1)})` : "");
const stallSummary = (stalls) =>
  `${stalls.length} stall(s)${stalls.length ? `, longest ${longest(stalls)} ms` : ""}`;

const taskSummary = (tasks) => {
  const working = tasks.filter((task) => task.cpuMs > 50).map((task) => task.cpuMs);
  return (
    `${tasks.length}${tasks.length ? `, longest ${longest(tasks.map((task) => task.ms))} ms` : ""} ` +
    `(${working.length} over 50 ms on a core${working.length ? `, longest ${longest(working)} ms` : ""})`
  );
};

function report(where, quiet, busy) {
  console.log(
    `[bench] ${where}: sidebar drawn ${busy.loadMs} ms busy vs ${quiet.loadMs} ms quiet${ratio(busy.loadMs, quiet.loadMs)}`,
  );
  for (const [step, b] of Object.entries(busy.steps)) {
    const q = quiet.steps[step];
    const tasks = b.tasks ? `long tasks ${taskSummary(b.tasks)} busy vs ${taskSummary(q.tasks)} quiet; ` : "";
    console.log(
      `[bench] ${where}, ${step}: ${tasks}stalls ${stallSummary(b.stalls)} busy vs ${stallSummary(q.stalls)} quiet` +
        `${ratio(longest(b.stalls), longest(q.stalls))} (goal: none over 50 ms busy)`,
    );
  }
}

// Measured once quiet and once under the load, each time on a thread of its own.
async function quietAndBusy(measure) {
  const quiet = await measure("Quiet talk");
  const quietLoad = machineLoad();
  const stop = startLoad();
  try {
    // The load average trails the load; a few seconds let it show.
    await new Promise((r) => setTimeout(r, 3000));
    const busy = await measure("Busy talk");
    return { quiet, busy, quietLoad, busyLoad: machineLoad() };
  } finally {
    stop();
  }
}

// Two threads for the talks, made after the copies so they head the list.
const talkThreads = async (ok, project) => {
  for (const title of ["Quiet talk", "Busy talk"]) {
    const thread = await ok("create_thread", { projectId: project.id, input: { session: azureSession } });
    await ok("update_thread", { id: thread.id, input: { title } });
  }
};

const model = await startFakeModel(answer);
try {
  const started = startHost();
  try {
    const url = await started.url;
    const { browser, ok } = await seedingPage(url);
    await pointAzureAt(ok, model.endpoint);
    const project = await ok("create_project", { input: { repoPath: makeRepo(scratch("vorlik-bench-"), "busy") } });
    const template = await ok("create_thread", { projectId: project.id, input: {} });
    copyThread(started.home, template.id, threadCount);
    await talkThreads(ok, project);
    await browser.close();
    const chromium = await quietAndBusy((title) => chromiumSteps(url, project.id, title));
    console.log(
      `[bench] busy machine, ${threadCount} threads, ${busyCores} spinning processes; Chromium through the test host ` +
        `(quiet: ${chromium.quietLoad}; busy: ${chromium.busyLoad})`,
    );
    report("Chromium", chromium.quiet, chromium.busy);
  } finally {
    started.host.kill();
  }

  if (binary) {
    const db = await seedWindowDatabase(threadCount, async (ok, project) => {
      await pointAzureAt(ok, model.endpoint);
      await talkThreads(ok, project);
    });
    const window = await quietAndBusy((title) => windowSteps(db, title));
    console.log(
      `[bench] busy machine, the real window under Xvfb (WebKit ${window.busy.longTasksSeen ? "reports" : "reports no"} long tasks; ` +
        `stalls only; quiet: ${window.quietLoad}; busy: ${window.busyLoad})`,
    );
    report("window", window.quiet, window.busy);
  } else {
    console.log("[bench] busy machine, the real window: VORLIK_BINARY not set, skipped");
  }
} finally {
  model.server.close();
}
