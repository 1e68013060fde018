// Window benchmark: the real window's whole process tree (the app and WebKit's web and network
// processes) with 10,000 threads open, under a virtual display. Reports, never asserts: the
// tree's proportional set size beside the goal and beside the same window on a project without
// threads, once with WebKit's renderer as the app chooses it and once with the DMA-BUF renderer
// asked for; beside them, WebKit's MiniBrowser on a static page through the same driver: what the
// engine holds by itself. VORLIK_TESTHOST seeds the databases, VORLIK_BINARY names the application.
import { readFileSync, realpathSync } from "node:fs";
import { basename } from "node:path";

import { scratch } from "../../tests/e2e/browser/support.mjs";
import { openSession, person, startDriver, webDriverCall } from "../../tests/e2e/webdriver/support.mjs";
import { exeOf, machineLoad, memoryMiB, miniBrowser, processTree, seedWindowDatabase, showStaticPage, sidebarDrawn } from "./bench_support.mjs";

const threadCount = Number(process.env.VORLIK_BENCH_THREADS ?? 10_000);
const goalMiB = 200;
const binary = realpathSync(process.env.VORLIK_BINARY);

// Whether the process has Mesa's software rasteriser mapped: the GL that WebKit's accelerated
// renderer falls back to on a display without a GPU.
const softwareGl = (pid) => {
  try {
    return /libgallium|swrast_dri|libLLVM/.test(readFileSync(`/proc/${pid}/maps`, "utf8"));
  } catch {
    return false;
  }
};

// `browser` started by WebDriver, measured once `ready(you, navigate)` has brought it to its
// screen: its process tree's peak PSS over a few seconds of rest, each process's share and
// private memory, and the time to that screen.
async function measureTree(browser, env, ready) {
  const home = scratch("vorlik-window-bench-");
  const { driver, base } = await startDriver(home, env);
  let session;
  try {
    const launched = Date.now();
    session = await openSession(base, browser);
    await ready(person(base, session), (url) =>
      webDriverCall(base, "POST", `/session/${session}/url`, { url }),
    );
    const shownMs = Date.now() - launched;
    const app = processTree(driver.pid).find((pid) => exeOf(pid) === browser);
    if (app === undefined) throw new Error(`${basename(browser)} was not found under the driver`);
    let peak = { total: 0, parts: new Map() };
    for (let i = 0; i < 5; i++) {
      await new Promise((r) => setTimeout(r, 1000));
      const parts = memoryMiB(processTree(app));
      const total = [...parts.values()].reduce((a, b) => a + b.pss, 0);
      if (total > peak.total) peak = { total, parts };
    }
    const byName = new Map();
    const gl = new Set();
    for (const [pid, mib] of peak.parts) {
      const name = pid === app ? "app" : basename(exeOf(pid)) || String(pid);
      const sum = byName.get(name) ?? { pss: 0, private: 0 };
      byName.set(name, { pss: sum.pss + mib.pss, private: sum.private + mib.private });
      if (softwareGl(pid)) gl.add(name);
    }
    const privateTotal = [...byName.values()].reduce((a, b) => a + b.private, 0);
    return { shownMs, total: peak.total, privateTotal, byName, gl };
  } finally {
    if (session) await webDriverCall(base, "DELETE", `/session/${session}`).catch(() => {});
    driver.kill();
  }
}

const measureWindow = (db, env) => measureTree(binary, { VORLIK_DB: db, ...env }, sidebarDrawn);

const describe = (m, shown = "sidebar drawn") =>
  `${m.total.toFixed(1)} MiB PSS, ${m.privateTotal.toFixed(1)} MiB private (` +
  [...m.byName].map(([name, mib]) => `${name} ${mib.pss.toFixed(1)}/${mib.private.toFixed(1)}`).join(", ") +
  `; Mesa's software GL ${m.gl.size ? `in ${[...m.gl].join(", ")}` : "not loaded"}; ` +
  `${shown} ${m.shownMs} ms after launch)`;

const big = await seedWindowDatabase(threadCount);
const empty = await seedWindowDatabase(0);
console.log(`[bench] the window's process tree under Xvfb (${machineLoad()})`);
const raw = miniBrowser ? await measureTree(miniBrowser, {}, showStaticPage("memory")) : null;
console.log(
  `[bench] WebKit's MiniBrowser on a static page: ${raw ? describe(raw, "page shown") : "MiniBrowser not installed"}`,
);
const besideRaw = (m) =>
  raw
    ? `; ${(m.total / raw.total).toFixed(2)}× MiniBrowser's PSS, ${(m.total - raw.total).toFixed(1)} MiB over it; ` +
      `${(m.privateTotal / raw.privateTotal).toFixed(2)}× its private memory`
    : "";
for (const [label, env] of [
  ["renderer as the app chooses it", {}],
  ["DMA-BUF renderer asked for", { WEBKIT_DISABLE_DMABUF_RENDERER: "0" }],
]) {
  const full = await measureWindow(big, env);
  const bare = await measureWindow(empty, env);
  console.log(
    `[bench] ${label}: ${threadCount} threads ${describe(full)}; goal ${goalMiB} MiB ` +
      `(ratio ${(full.total / goalMiB).toFixed(2)}${besideRaw(full)})`,
  );
  console.log(
    `[bench] ${label}: no threads ${describe(bare)}; ${threadCount} threads cost ` +
      `${(full.total - bare.total).toFixed(1)} MiB more (ratio ${(full.total / bare.total).toFixed(2)})`,
  );
}
