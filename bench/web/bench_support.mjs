// What the front-end benchmarks share: long tasks seen by the page, the renderer's memory read
// from /proc, and a browser whose process tree can be read.
import { spawnSync } from "node:child_process";
import { existsSync, readFileSync, readdirSync, readlinkSync, writeFileSync } from "node:fs";
import { loadavg } from "node:os";
import { join } from "node:path";

import { browserOptions, chromium, invokeOk, launchBrowser, makeRepo, startHost, threadRow } from "../../tests/e2e/browser/support.mjs";
import { delta, done } from "../../tests/e2e/fake_model.mjs";
import { until } from "../../tests/e2e/webdriver/support.mjs";

// Benchmarks report; a failed precondition still stops them with its reason.
const assert = {
  ok: (value, message) => {
    if (!value) throw new Error(message);
  },
};

// Collects long tasks from the first moment of every page.
function watchLongTasks() {
  window.__longTasks = [];
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries())
      window.__longTasks.push({ start: entry.startTime, ms: Math.round(entry.duration) });
  }).observe({ type: "longtask", buffered: true });
}

// The durations of the long tasks seen so far that began before the page's moment `until`
// (all of them without it); those are forgotten, the later ones kept.
export const takeLongTasks = (page, until = null) =>
  page.evaluate((end) => {
    const taken = window.__longTasks.filter((task) => end === null || task.start < end);
    window.__longTasks = window.__longTasks.filter((task) => !taken.includes(task));
    return taken.map((task) => task.ms);
  }, until);

// Watches, in the page, for the frame that first draws `selector`: a wait from outside polls at
// growing intervals (up to half a second) and would add its own latency to the figure. The time
// counts from the page's start, or with `fromClick` from the next click. Run in the page, as an
// init script or before the step it times; `drawnAfter` reads it.
export function watchDrawn({ selector, fromClick = false }) {
  window.__drawn = new Promise((resolve) => {
    let since = fromClick ? null : 0;
    if (fromClick) addEventListener("click", (event) => (since = event.timeStamp), { capture: true, once: true });
    const observer = new MutationObserver(() => {
      if (since === null || !document.querySelector(selector)) return;
      observer.disconnect();
      requestAnimationFrame(() => setTimeout(() => resolve(Math.round(performance.now() - since))));
    });
    observer.observe(document, { childList: true, subtree: true });
  });
}

// Milliseconds to the frame `watchDrawn` waits for; rejects when nothing is drawn within a minute.
export const drawnAfter = (page) =>
  page.evaluate(() =>
    Promise.race([
      window.__drawn,
      new Promise((_, reject) => setTimeout(() => reject(new Error("nothing drawn within a minute")), 60_000)),
    ]),
  );

// What a person does on the page: presses Ctrl+B four times, drags the sidebar's edge out and back
// with the pointer, opens a thread from the sidebar and sends a message in the thread shown.
export async function toggleSidebarFourTimes(page) {
  for (let i = 0; i < 4; i++) {
    await page.keyboard.press("Control+b");
    await page.waitForTimeout(150);
  }
}

export async function dragSidebarEdge(page) {
  const handle = page.getByRole("separator", { name: "Resize sidebar" });
  const h = await handle.boundingBox();
  await page.mouse.move(h.x + h.width / 2, h.y + 200);
  await page.mouse.down();
  await page.mouse.move(400, h.y + 220, { steps: 38 });
  await page.mouse.move(230, h.y + 240, { steps: 38 });
  await page.mouse.up();
}

export async function openThread(page, title) {
  await threadRow(page, title).locator("button").first().click();
  await page.getByTestId("thread-title").filter({ hasText: title }).waitFor();
}

export async function sendMessage(page, text) {
  await page.getByRole("button", { name: "Send" }).waitFor({ state: "attached" });
  await page.getByRole("textbox", { name: "Message" }).click();
  await page.keyboard.type(text);
  await page.keyboard.press("Enter");
}
export const settle = (page) => page.evaluate(() => new Promise((r) => setTimeout(r, 400)));

export const summary = (tasks) =>
  `${tasks.length} long task(s)${tasks.length ? `, longest ${Math.max(...tasks)} ms, ${tasks.reduce((a, b) => a + b, 0)} ms in all` : ""}`;

// Markdown as a model writes it: headings, paragraphs, lists, a table and fenced code.
export function markdownReply(bytes) {
  const section = (i) =>
    `## Part ${i}\n\nThe module **${i}** reads its input, checks it against the rules and writes ` +
    `what it found to the log; nothing here is _urgent_, but see [the notes](https://example.org/${i}).\n\n` +
    `- first finding of part ${i}\n- second finding with \`code_${i}()\`\n  - a nested point\n\n` +
    `| name | value |\n|---|---|\n| part | ${i} |\n| status | ok |\n\n` +
    "```ts\n" +
    `export function part${i}(input: string): number {\n  return input.length * ${i};\n}\n` +
    "```\n\n";
  let text = "";
  for (let i = 1; text.length < bytes; i++) text += section(i);
  return text.slice(0, bytes);
}

// Streams `text` to a model's response evenly over `seconds`, a piece every 50 ms, then ends it.
export function paceReply(res, text, seconds) {
  const size = Math.ceil(text.length / ((seconds * 1000) / 50));
  let at = 0;
  const timer = setInterval(() => {
    if (at >= text.length) {
      clearInterval(timer);
      res.end(delta({}, "stop") + done);
      return;
    }
    res.write(delta({ content: text.slice(at, at + size) }));
    at += size;
  }, 50);
  res.on("close", () => clearInterval(timer));
}

// The machine is shared: its load belongs beside every figure.
export const machineLoad = () =>
  `load average ${loadavg()
    .map((l) => l.toFixed(2))
    .join(" ")}`;

const readProc = (path) => {
  try {
    return readFileSync(path, "utf8");
  } catch {
    return "";
  }
};
const parentOf = (pid) => Number(/PPid:\s+(\d+)/.exec(readProc(`/proc/${pid}/status`))?.[1] ?? 0);
const rollupKiB = (rollup, field) => Number(new RegExp(`^${field}:\\s+(\\d+)`, "m").exec(rollup)?.[1] ?? 0);

// `root` and every process below it, however deep (sandbox helpers sit between some of them).
export function processTree(root) {
  const all = readdirSync("/proc")
    .filter((d) => /^\d+$/.test(d))
    .map(Number);
  const below = (pid) => {
    for (let p = pid, hops = 0; p > 1 && hops < 16; p = parentOf(p), hops++) if (p === root) return true;
    return false;
  };
  return all.filter(below);
}

// The executable a process runs, or "" once it is gone.
export const exeOf = (pid) => {
  try {
    return readlinkSync(`/proc/${pid}/exe`);
  } catch {
    return "";
  }
};

// Each process's proportional set size and its private memory (what it alone holds) in MiB,
// keyed by pid: PSS moves with whatever else shares its libraries, private memory does not.
export const memoryMiB = (pids) =>
  new Map(
    pids.map((pid) => {
      const rollup = readProc(`/proc/${pid}/smaps_rollup`);
      const privateKiB = rollupKiB(rollup, "Private_Clean") + rollupKiB(rollup, "Private_Dirty");
      return [pid, { pss: rollupKiB(rollup, "Pss") / 1024, private: privateKiB / 1024 }];
    }),
  );

// Sum of the proportional set sizes of the page renderers under `root`, in MiB.
function rendererMemory(root) {
  // Renderers rewrite their command line into one string; the browser's own UI is not the page.
  const renderers = processTree(root).filter((pid) => {
    const cmdline = readProc(`/proc/${pid}/cmdline`);
    return cmdline.includes("--type=renderer") && !cmdline.includes("--top-chrome-webui");
  });
  return [...memoryMiB(renderers).values()].reduce((a, b) => a + b.pss, 0);
}

// A browser started as a server, so its renderers can be found, with a page that watches long
// tasks; `prepare(context)` runs before the page opens.
export async function measuredPage(prepare = async () => {}) {
  const server = await chromium.launchServer(browserOptions);
  const browser = await chromium.connect(server.wsEndpoint());
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  await context.addInitScript(watchLongTasks);
  await prepare(context);
  const page = await context.newPage();
  return {
    page,
    memory: () => rendererMemory(server.process().pid),
    close: async () => {
      await browser.close();
      await server.close();
    },
  };
}

// Milliseconds the page waits for one command, the raw read a drawing competes with: the median
// of three reads, since one read on a shared machine may land beside another's burst.
export const timedInvoke = (page, name, args) =>
  page.evaluate(
    async ([n, a]) => {
      const times = [];
      for (let i = 0; i < 3; i++) {
        const t = performance.now();
        await window.__VORLIK_IPC__.invoke(n, a);
        times.push(performance.now() - t);
      }
      return Math.round(times.sort((x, y) => x - y)[1]);
    },
    [name, args],
  );

// Runs SQL against the test host's database beside it: the app's own paths would take minutes
// to make thousands of rows.
export function seedDatabase(home, sql) {
  const run = spawnSync("sqlite3", ["-cmd", ".timeout 10000", join(home, "vorlik.db"), sql], {
    encoding: "utf8",
  });
  if (run.status !== 0) throw new Error(`seeding failed: ${run.stderr}`);
}

// Makes `count` copies of the thread `templateId` in one statement, each updated a second
// before the last, and drops the template: the app's own path would take minutes.
export function copyThread(home, templateId, count) {
  seedDatabase(
    home,
    `
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${count})
    INSERT INTO threads (id, project_id, title, archived, flow_id, created_at, updated_at, session,
        auto_title_generated_at, title_manually_edited, kind, branch_name, folder_id)
      SELECT lower(hex(randomblob(16))), project_id, 'Thread ' || i, 0, flow_id, created_at,
        strftime('%Y-%m-%dT%H:%M:%fZ', 'now', '-' || i || ' seconds'), session,
        auto_title_generated_at, 1, kind, branch_name, folder_id
      FROM threads, n WHERE threads.id = '${templateId}';
    DELETE FROM threads WHERE id = '${templateId}';`,
  );
}

// The session a benchmark's threads run with: Azure OpenAI, whose endpoint `pointAzureAt` sets to
// a loopback model, as a user would.
export const azureSession = { provider: "azure", model: "", effort: null, fast: false, role: "coder" };
export const pointAzureAt = (ok, endpoint) =>
  ok("update_provider_config", { input: { azureApiKey: "bench-key", azureBaseUrl: endpoint } });

// A plain page of the host whose `ok(name, args)` calls commands to set the scene. With `appCode`
// false the app's code is kept off the page, which then makes no call of its own.
export async function seedingPage(url, { appCode = true } = {}) {
  const browser = await launchBrowser();
  const page = await browser.newPage();
  if (!appCode) await page.route((u) => u.pathname.startsWith("/assets/"), (route) => route.abort());
  await page.goto(url);
  await page.waitForFunction(() => window.__VORLIK_IPC__ !== undefined, null, { timeout: 15_000 });
  return { browser, page, ok: (name, args) => invokeOk(assert, page, name, args) };
}

// Milliseconds the first call of the command `name` takes in a test host started afresh on `home`,
// from a page that has called nothing but health: the read as a fresh page's first load makes it
// on a host that has not yet made a long answer, where `timedInvoke` times it warm. The app's code
// is kept off the page, which would otherwise make the read itself. Call it once the benchmark's
// own host has gone.
export async function freshInvoke(home, name, args) {
  const started = startHost({ HOME: home });
  try {
    const { browser, page } = await seedingPage(await started.url, { appCode: false });
    try {
      return await page.evaluate(
        async ([n, a]) => {
          await window.__VORLIK_IPC__.invoke("health", {});
          const t = performance.now();
          await window.__VORLIK_IPC__.invoke(n, a);
          return Math.round(performance.now() - t);
        },
        [name, args],
      );
    } finally {
      await browser.close();
    }
  } finally {
    await stopHost(started);
  }
}

// Stops the test host `started` and waits for it to end.
export async function stopHost(started) {
  if (started.host.exitCode !== null || started.host.signalCode !== null) return;
  const ended = new Promise((resolve) => started.host.once("exit", resolve));
  started.host.kill();
  await ended;
}

// With VORLIK_BENCH_TRACE naming a directory, the page's timeline and JS samples from now until
// `stop(name)` are written there as a trace file the browser's performance panel opens.
export async function startTrace(page) {
  const dir = process.env.VORLIK_BENCH_TRACE;
  if (!dir) return { stop: async () => {} };
  const cdp = await page.context().newCDPSession(page);
  const events = [];
  cdp.on("Tracing.dataCollected", ({ value }) => events.push(...value));
  await cdp.send("Tracing.start", {
    categories: "devtools.timeline,disabled-by-default-devtools.timeline,v8.execute,disabled-by-default-v8.cpu_profiler,blink.user_timing",
  });
  return {
    stop: async (name) => {
      const complete = new Promise((resolve) => cdp.once("Tracing.tracingComplete", resolve));
      await cdp.send("Tracing.end");
      await complete;
      writeFileSync(join(dir, `${name.replace(/\W+/g, "-")}.json`), JSON.stringify({ traceEvents: events }));
    },
  };
}

// The page's main-thread tasks over 50 ms from now until `stop(name)`, each with the time it
// ran on a core: on a busy machine a task may last long while the page waits for a core, which
// no change to the page removes. With VORLIK_BENCH_TRACE naming a directory, the timeline is
// written there too (without JS samples, whose start would itself make a long task).
export async function startTaskTrace(page) {
  const cdp = await page.context().newCDPSession(page);
  const events = [];
  cdp.on("Tracing.dataCollected", ({ value }) => events.push(...value));
  await cdp.send("Tracing.start", { categories: "devtools.timeline,disabled-by-default-devtools.timeline" });
  return {
    stop: async (name) => {
      const complete = new Promise((resolve) => cdp.once("Tracing.tracingComplete", resolve));
      await cdp.send("Tracing.end");
      await complete;
      await cdp.detach();
      const dir = process.env.VORLIK_BENCH_TRACE;
      if (dir) writeFileSync(join(dir, `${name.replace(/\W+/g, "-")}.json`), JSON.stringify({ traceEvents: events }));
      const mains = new Set(
        events
          .filter((e) => e.name === "thread_name" && e.args?.name === "CrRendererMain")
          .map((e) => `${e.pid}/${e.tid}`),
      );
      return events
        .filter((e) => e.ph === "X" && (e.name === "RunTask" || e.name === "ThreadControllerImpl::RunTask") && e.dur > 50_000)
        .filter((e) => mains.has(`${e.pid}/${e.tid}`))
        .map((e) => ({ ms: Math.round(e.dur / 1000), cpuMs: Math.round((e.tdur ?? e.dur) / 1000) }));
    },
  };
}

// A database for the window with one project and `count` threads in it, made by the test host;
// answers its path. `prepare(ok, project)` sets more of the scene through the host's commands
// once the threads are in.
export async function seedWindowDatabase(count, prepare = async () => {}) {
  const started = startHost();
  try {
    const { browser, ok } = await seedingPage(await started.url);
    const project = await ok("create_project", { input: { repoPath: makeRepo(started.home, "repo") } });
    if (count > 0) {
      const template = await ok("create_thread", { projectId: project.id, input: {} });
      copyThread(started.home, template.id, count);
    }
    await prepare(ok, project);
    await browser.close();
  } finally {
    await stopHost(started);
  }
  return join(started.home, "vorlik.db");
}

// WebKit's own browser, from the same WebKitGTK the app links: what the engine costs by itself,
// the raw counterpart of the window's figures. Undefined when it is not installed.
export const miniBrowser = ["/usr/lib/x86_64-linux-gnu", "/usr/lib/aarch64-linux-gnu", "/usr/lib"]
  .map((dir) => `${dir}/webkit2gtk-4.1/MiniBrowser`)
  .find((path) => existsSync(path));

// Brings a browser driven as `you` to a static page titled `title`, left alone there: what the
// engine shows when nothing of the app runs.
export const showStaticPage = (title) => async (you, navigate) => {
  await navigate(`data:text/html,<!doctype html><title>${title}</title><p>A static page, left alone.</p>`);
  await until("the static page", () => you.run(`return document.title === '${title}'`));
};

// Waits until the window, driven as `you`, has drawn its sidebar: a thread's row or the empty
// list's words.
export const sidebarDrawn = (you) =>
  until(
    "the sidebar",
    () =>
      you.run(
        "return document.querySelector('[data-testid=thread-row]') !== null || " +
          "document.body.innerText.includes('No threads yet.')",
      ),
    60_000,
  );
