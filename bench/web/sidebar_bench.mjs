// Front-end benchmark: the sidebar with 10,000 threads in Chromium against the test host.
// Reports, never asserts: long tasks (over 50 ms) while loading, scrolling, resizing, pressing
// Ctrl+B and choosing a thread, and the renderer's memory, each beside what it competes with (the
// raw `list_threads` read; the same page with an empty project). VORLIK_TESTHOST names the host.
import { spawnSync } from "node:child_process";
import { readFileSync, readdirSync } from "node:fs";
import { join } from "node:path";

import {
  browserOptions,
  chromium,
  invokeOk,
  launchBrowser,
  makeRepo,
  scratch,
  startHost,
} from "../../tests/e2e/browser/support.mjs";

const threadCount = Number(process.env.VORLIK_BENCH_THREADS ?? 10_000);
const assert = {
  ok: (value, message) => {
    if (!value) throw new Error(message);
  },
};

// Collects long tasks from the first moment of every page.
function watchLongTasks() {
  window.__longTasks = [];
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) window.__longTasks.push(Math.round(entry.duration));
  }).observe({ type: "longtask", buffered: true });
}

const takeLongTasks = (page) =>
  page.evaluate(() => window.__longTasks.splice(0, window.__longTasks.length));
const settle = (page) => page.evaluate(() => new Promise((r) => setTimeout(r, 400)));

// Sum of the proportional set sizes of the page renderers under `root`, in MiB.
function rendererMemory(root) {
  const read = (path) => {
    try {
      return readFileSync(path, "utf8");
    } catch {
      return "";
    }
  };
  const parent = (pid) => Number(/PPid:\s+(\d+)/.exec(read(`/proc/${pid}/status`))?.[1] ?? 0);
  const descends = (pid) => {
    for (let p = pid, hops = 0; p > 1 && hops < 8; p = parent(p), hops++) if (p === root) return true;
    return false;
  };
  let kib = 0;
  for (const pid of readdirSync("/proc").filter((d) => /^\d+$/.test(d)).map(Number)) {
    // Renderers rewrite their command line into one string; the browser's own UI is not the page.
    const cmdline = read(`/proc/${pid}/cmdline`);
    if (!cmdline.includes("--type=renderer") || cmdline.includes("--top-chrome-webui")) continue;
    if (!descends(pid)) continue;
    kib += Number(/^Pss:\s+(\d+)/m.exec(read(`/proc/${pid}/smaps_rollup`))?.[1] ?? 0);
  }
  return kib / 1024;
}

const summary = (tasks) =>
  `${tasks.length} long task(s)${tasks.length ? `, longest ${Math.max(...tasks)} ms, ${tasks.reduce((a, b) => a + b, 0)} ms in all` : ""}`;

async function measurePage(url, projectId) {
  // A browser server, so its process tree can be read for memory.
  const server = await chromium.launchServer(browserOptions);
  const browser = await chromium.connect(server.wsEndpoint());
  try {
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    await context.addInitScript(watchLongTasks);
    await context.addInitScript((id) => localStorage.setItem("kpw.activeProject", JSON.stringify(id)), projectId);
    const page = await context.newPage();
    const started = Date.now();
    await page.goto(url);
    await page.getByTestId("thread-row").first().waitFor({ timeout: 60_000 }).catch(() => null);
    const loadMs = Date.now() - started;
    await settle(page);
    const phases = { load: await takeLongTasks(page) };

    const list = page.locator("[data-thread-scroller]");
    if ((await list.count()) > 0) {
      const box = await list.boundingBox();
      await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
      for (let i = 0; i < 40; i++) {
        await page.mouse.wheel(0, 900);
        await page.waitForTimeout(16);
      }
      await settle(page);
      phases.scrolling = await takeLongTasks(page);

      const handle = page.getByRole("separator", { name: "Resize sidebar" });
      const h = await handle.boundingBox();
      await page.mouse.move(h.x + h.width / 2, h.y + 200);
      await page.mouse.down();
      await page.mouse.move(400, h.y + 220, { steps: 38 });
      await page.mouse.move(230, h.y + 240, { steps: 38 });
      await page.mouse.up();
      await settle(page);
      phases.resizing = await takeLongTasks(page);

      for (let i = 0; i < 4; i++) {
        await page.keyboard.press("Control+b");
        await page.waitForTimeout(150);
      }
      await settle(page);
      phases["Ctrl+B"] = await takeLongTasks(page);

      const row = page.getByTestId("thread-row").nth(3);
      const chose = Date.now();
      await row.locator("button").first().click();
      await page.getByTestId("thread-title").waitFor();
      phases["choosing a thread"] = await takeLongTasks(page);
      phases["choosing a thread"].ms = Date.now() - chose;
    }
    const memory = rendererMemory(server.process().pid);
    const listMs = await page.evaluate(async (id) => {
      const t = performance.now();
      await window.__VORLIK_IPC__.invoke("list_threads", { projectId: id, includeArchived: false });
      return Math.round(performance.now() - t);
    }, projectId);
    return { loadMs, phases, memory, listMs };
  } finally {
    await browser.close();
    await server.close();
  }
}

const started = startHost();
try {
  const url = await started.url;
  const browser = await launchBrowser();
  const page = await browser.newPage();
  await page.goto(url);
  await page.waitForFunction(() => window.__VORLIK_IPC__ !== undefined, null, { timeout: 15_000 });
  const ok = (name, args) => invokeOk(assert, page, name, args);
  const home = scratch("vorlik-bench-");
  const big = await ok("create_project", { input: { repoPath: makeRepo(home, "big") } });
  const empty = await ok("create_project", { input: { repoPath: makeRepo(home, "empty") } });
  const seeded = Date.now();
  // One thread made by the app, copied in one statement: the app's own path would take minutes.
  const template = await ok("create_thread", { projectId: big.id, input: {} });
  const copies = `
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${threadCount})
    INSERT INTO threads (id, project_id, title, archived, flow_id, created_at, updated_at, session,
        auto_title_generated_at, title_manually_edited, kind, branch_name, folder_id)
      SELECT lower(hex(randomblob(16))), project_id, 'Thread ' || i, 0, flow_id, created_at,
        strftime('%Y-%m-%dT%H:%M:%fZ', 'now', '-' || i || ' seconds'), session,
        auto_title_generated_at, 1, kind, branch_name, folder_id
      FROM threads, n WHERE threads.id = '${template.id}';
    DELETE FROM threads WHERE id = '${template.id}';`;
  const sql = spawnSync("sqlite3", ["-cmd", ".timeout 10000", join(started.home, "vorlik.db"), copies], {
    encoding: "utf8",
  });
  if (sql.status !== 0) throw new Error(`seeding failed: ${sql.stderr}`);
  console.log(`[bench] seeded ${threadCount} threads in ${Date.now() - seeded} ms`);
  await browser.close();

  const baseline = await measurePage(url, empty.id);
  const result = await measurePage(url, big.id);
  console.log(`[bench] sidebar with ${threadCount} threads, Chromium through the test host`);
  console.log(
    `[bench] load: first row after ${result.loadMs} ms vs raw list_threads ${result.listMs} ms ` +
      `(ratio ${(result.loadMs / Math.max(1, result.listMs)).toFixed(1)}); ${summary(result.phases.load)}`,
  );
  for (const [phase, tasks] of Object.entries(result.phases)) {
    if (phase === "load") continue;
    console.log(`[bench] ${phase}: ${summary(tasks)}${tasks.ms ? ` (${tasks.ms} ms to the thread view)` : ""}`);
  }
  console.log(
    `[bench] renderer memory ${result.memory.toFixed(1)} MiB vs ${baseline.memory.toFixed(1)} MiB ` +
      `with an empty project (ratio ${(result.memory / baseline.memory).toFixed(2)})`,
  );
} finally {
  started.host.kill();
}
