// Front-end benchmark: the sidebar with 10,000 threads in Chromium against the test host.
// Reports, never asserts: the first content and the first row, long tasks (over 50 ms) while
// loading, scrolling, resizing, pressing Ctrl+B and choosing a thread, and the renderer's memory,
// each beside what it competes with (the main script's arrival; the raw `list_threads` read, warm
// and first in a fresh host and page; the same page with an empty project). VORLIK_BENCH_TRACE
// records the load's trace. VORLIK_TESTHOST names the host.
import { makeRepo, scratch, startHost } from "../../tests/e2e/browser/support.mjs";
import { copyThread, dragSidebarEdge, drawnAfter, freshInvoke, machineLoad, measuredPage, seedingPage, settle, startTrace, stopHost, summary, takeLongTasks, timedInvoke, toggleSidebarFourTimes, watchDrawn } from "./bench_support.mjs";

const threadCount = Number(process.env.VORLIK_BENCH_THREADS ?? 10_000);

async function measurePage(url, projectId) {
  const { page, memory, close } = await measuredPage(async (context) => {
    await context.addInitScript((id) => localStorage.setItem("kpw.activeProject", JSON.stringify(id)), projectId);
    await context.addInitScript(watchDrawn, { selector: "[data-testid=thread-row]" });
  });
  try {
    const trace = await startTrace(page);
    await page.goto(url);
    // From the page's start to the frame that draws the first row, on the page's own clock.
    const loadMs = await drawnAfter(page).catch(() => NaN);
    const firstRow = Number.isNaN(loadMs) ? null : loadMs;
    await settle(page);
    await trace.stop(`sidebar load ${projectId}`);
    const phases = { "before the first row": await takeLongTasks(page, firstRow) };
    // The page's first content against the moment its main script had arrived, from navigation.
    const paint = await page.evaluate(() => ({
      content: performance.getEntriesByName("first-contentful-paint")[0]?.startTime ?? NaN,
      script:
        performance.getEntriesByType("resource").find((r) => r.name.includes("/assets/index-"))
          ?.responseEnd ?? NaN,
    }));
    phases["after the first row"] = await takeLongTasks(page);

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

      await dragSidebarEdge(page);
      await settle(page);
      phases.resizing = await takeLongTasks(page);

      await toggleSidebarFourTimes(page);
      await settle(page);
      phases["Ctrl+B"] = await takeLongTasks(page);

      const row = page.getByTestId("thread-row").nth(3);
      const chose = Date.now();
      await row.locator("button").first().click();
      await page.getByTestId("thread-title").waitFor();
      phases["choosing a thread"] = await takeLongTasks(page);
      phases["choosing a thread"].ms = Date.now() - chose;
    }
    const listMs = await timedInvoke(page, "list_threads", { projectId, includeArchived: false });
    return { loadMs, phases, memory: memory(), listMs, paint };
  } finally {
    await close();
  }
}

const started = startHost();
try {
  const url = await started.url;
  const { browser, ok } = await seedingPage(url);
  const home = scratch("vorlik-bench-");
  const big = await ok("create_project", { input: { repoPath: makeRepo(home, "big") } });
  const empty = await ok("create_project", { input: { repoPath: makeRepo(home, "empty") } });
  const seeded = Date.now();
  const template = await ok("create_thread", { projectId: big.id, input: {} });
  copyThread(started.home, template.id, threadCount);
  console.log(`[bench] seeded ${threadCount} threads in ${Date.now() - seeded} ms`);
  await browser.close();

  const baseline = await measurePage(url, empty.id);
  const result = await measurePage(url, big.id);
  await stopHost(started);
  const freshMs = await freshInvoke(started.home, "list_threads", { projectId: big.id, includeArchived: false });
  const ratio = (ms) => (result.loadMs / Math.max(1, ms)).toFixed(1);
  console.log(`[bench] sidebar with ${threadCount} threads, Chromium through the test host (${machineLoad()})`);
  console.log(
    `[bench] load: first row after ${result.loadMs} ms vs raw list_threads ${result.listMs} ms ` +
      `(ratio ${ratio(result.listMs)}); the same read first in a fresh host and page ${freshMs} ms ` +
      `(ratio ${ratio(freshMs)})`,
  );
  for (const [name, { paint }] of [
    ["an empty project", baseline],
    [`${threadCount} threads`, result],
  ])
    console.log(
      `[bench] first content with ${name} ${Math.round(paint.content)} ms after navigation vs its ` +
        `main script arrived at ${Math.round(paint.script)} ms (ratio ${(paint.content / paint.script).toFixed(1)})`,
    );
  for (const [phase, tasks] of Object.entries(result.phases)) {
    console.log(`[bench] ${phase}: ${summary(tasks)}${tasks.ms ? ` (${tasks.ms} ms to the thread view)` : ""}`);
  }
  console.log(
    `[bench] renderer memory ${result.memory.toFixed(1)} MiB vs ${baseline.memory.toFixed(1)} MiB ` +
      `with an empty project (ratio ${(result.memory / baseline.memory).toFixed(2)})`,
  );
} finally {
  started.host.kill();
}
