// Window benchmark: what the real window costs while nobody touches it. The app starts under a
// virtual display on a project without threads and on one with 10,000, draws its sidebar, is
// left alone for a few seconds and then watched for 60 s: the CPU its whole process tree (the
// app, WebKit's web and network processes, anything they start) spends, as a share of one core,
// and how often its threads wake. Beside it, WebKit's own MiniBrowser on a static page through
// the same driver: what the engine costs at rest by itself. Then the same watch over a window
// whose run waits on its model, which has sent its first words: what the loaders and the
// shimmer on screen cost, beside the window at rest. Reports, never asserts.
// VORLIK_TESTHOST seeds the databases, VORLIK_BINARY names the application; VORLIK_BENCH_REST_S
// shortens the watch.
import { spawnSync } from "node:child_process";
import { readFileSync, readdirSync, realpathSync } from "node:fs";
import { basename } from "node:path";

import { delta, lastWords, startFakeModel } from "../../tests/e2e/fake_model.mjs";
import { scratch } from "../../tests/e2e/browser/support.mjs";
import { openSession, person, startDriver, until, webDriverCall } from "../../tests/e2e/webdriver/support.mjs";
import { azureSession, exeOf, machineLoad, miniBrowser, pointAzureAt, processTree, seedWindowDatabase, showStaticPage, sidebarDrawn } from "./bench_support.mjs";

const threadCount = Number(process.env.VORLIK_BENCH_THREADS ?? 10_000);
const watchSeconds = Number(process.env.VORLIK_BENCH_REST_S ?? 60);
const quietSeconds = 10;
const goalPercent = 0.2;
const binary = realpathSync(process.env.VORLIK_BINARY);
const ticksPerSecond = Number(spawnSync("getconf", ["CLK_TCK"], { encoding: "utf8" }).stdout.trim() || 100);

const readProc = (path) => {
  try {
    return readFileSync(path, "utf8");
  } catch {
    return "";
  }
};

// Fields of a stat line after the command name, which may hold spaces and parentheses.
const statFields = (text) => text.slice(text.lastIndexOf(")") + 2).split(" ");
const commOf = (text) => text.slice(text.indexOf("(") + 1, text.lastIndexOf(")"));

// The process's own CPU ticks and those of its children it has reaped (a git a poll started,
// once gone, counts there).
function processTicks(pid) {
  const f = statFields(readProc(`/proc/${pid}/stat`));
  return f.length < 15 ? 0 : Number(f[11]) + Number(f[12]) + Number(f[13]) + Number(f[14]);
}

// Every thread of the process: its name, the nanoseconds it ran and how many times it was put
// on a core (each a wake-up or the rest of a preempted slice), exact where ticks are not.
function threadsOf(pid) {
  let tids = [];
  try {
    tids = readdirSync(`/proc/${pid}/task`);
  } catch {
    return [];
  }
  return tids.map((tid) => {
    const [ranNs = 0, , slices = 0] = readProc(`/proc/${pid}/task/${tid}/schedstat`).split(" ").map(Number);
    return { key: `${pid}/${tid}`, name: commOf(readProc(`/proc/${pid}/task/${tid}/stat`)), ranNs, slices };
  });
}

const processName = (pid, root) => (pid === root ? "app" : basename(exeOf(pid)) || String(pid));

function snapshot(root) {
  const pids = [root, ...processTree(root).filter((pid) => pid !== root)];
  return {
    processes: new Map(pids.map((pid) => [pid, { name: processName(pid, root), ticks: processTicks(pid) }])),
    threads: new Map(pids.flatMap((pid) => threadsOf(pid).map((t) => [t.key, { ...t, process: processName(pid, root) }]))),
  };
}

// CPU between two snapshots per process name, and the threads that ran longest.
function compare(before, after, seconds) {
  const byProcess = new Map();
  for (const [pid, now] of after.processes) {
    const spent = now.ticks - (before.processes.get(pid)?.ticks ?? 0);
    byProcess.set(now.name, (byProcess.get(now.name) ?? 0) + spent);
  }
  const threads = [...after.threads.values()]
    .map((t) => {
      const was = before.threads.get(t.key);
      return { ...t, ranNs: t.ranNs - (was?.ranNs ?? 0), slices: t.slices - (was?.slices ?? 0) };
    })
    .filter((t) => t.slices > 0);
  const percent = (ticks) => (100 * ticks) / ticksPerSecond / seconds;
  const total = [...byProcess.values()].reduce((a, b) => a + b, 0);
  return {
    percent: percent(total),
    byProcess: [...byProcess].map(([name, ticks]) => `${name} ${percent(ticks).toFixed(3)} %`).join(", "),
    threadPercent: threads.reduce((a, t) => a + t.ranNs, 0) / 1e7 / seconds,
    wakesPerSecond: threads.reduce((a, t) => a + t.slices, 0) / seconds,
    busiest: threads
      .sort((a, b) => b.ranNs - a.ranNs)
      .slice(0, 8)
      .map((t) => `${t.process}:${t.name} ${(t.ranNs / 1e6).toFixed(1)} ms in ${t.slices}`)
      .join(", "),
  };
}

// Starts `binary` through WebKitWebDriver, lets `ready(you, navigate)` bring it to its resting screen,
// then watches its process tree untouched.
async function watchAtRest(binary, env, ready) {
  const home = scratch("vorlik-rest-bench-");
  const { driver, base } = await startDriver(home, env);
  let session;
  try {
    session = await openSession(base, binary);
    await ready(person(base, session), (url) =>
      webDriverCall(base, "POST", `/session/${session}/url`, { url }),
    );
    const root = processTree(driver.pid).find((pid) => exeOf(pid) === binary);
    if (root === undefined) throw new Error(`${basename(binary)} was not found under the driver`);
    await new Promise((r) => setTimeout(r, quietSeconds * 1000));
    const before = snapshot(root);
    await new Promise((r) => setTimeout(r, watchSeconds * 1000));
    return compare(before, snapshot(root), watchSeconds);
  } finally {
    if (session) await webDriverCall(base, "DELETE", `/session/${session}`).catch(() => {});
    driver.kill();
  }
}

const describe = (m) =>
  `${m.percent.toFixed(3)} % of a core (${m.byProcess}; live threads' exact time ${m.threadPercent.toFixed(3)} %); ` +
  `${m.wakesPerSecond.toFixed(1)} thread wake-ups/s; ` +
  `threads that ran longest (time in wake-ups): ${m.busiest || "none"}`;

const big = await seedWindowDatabase(threadCount);
const empty = await seedWindowDatabase(0);
console.log(
  `[bench] the window at rest under Xvfb, ${watchSeconds} s after ${quietSeconds} s alone (${machineLoad()})`,
);
const raw = miniBrowser ? await watchAtRest(miniBrowser, {}, showStaticPage("rest")) : null;
console.log(
  `[bench] WebKit's MiniBrowser on a static page: ${raw ? describe(raw) : "MiniBrowser not installed"} (${machineLoad()})`,
);
// The new thread's text box holds the focus; WebKit draws its caret's every blink, so the same
// window with the focus taken off it shows what the caret costs.
const unfocused = async (you) => {
  await sidebarDrawn(you);
  await until("the text box's focus", () => you.run("return document.activeElement?.tagName === 'TEXTAREA'"));
  await you.run("document.activeElement.blur()");
};
let atRest = null;
for (const [label, db, ready] of [
  ["no threads", empty, sidebarDrawn],
  ["no threads, the text box's focus taken away", empty, unfocused],
  [`${threadCount} threads`, big, sidebarDrawn],
]) {
  const window = await watchAtRest(binary, { VORLIK_DB: db }, ready);
  atRest ??= window;
  console.log(
    `[bench] ${label}: ${describe(window)}; goal < ${goalPercent} % ` +
      `(ratio ${(window.percent / goalPercent).toFixed(2)}${raw ? `; ${(window.percent / raw.percent).toFixed(2)}× MiniBrowser, ${(window.percent - raw.percent).toFixed(3)} % over it` : ""}) ` +
      `(${machineLoad()})`,
  );
}

// The model sends its first words and then holds its stream open, as one that thinks at length
// does; the stream ends when the window does.
const waitingAsk = "Think it over at length.";
const model = await startFakeModel((body, res) => {
  if (!JSON.stringify(body.messages ?? []).includes(waitingAsk)) return res.end(lastWords("A title"));
  res.write(delta({ content: "Thinking it over." }));
});
try {
  const waiting = await seedWindowDatabase(0, async (ok, project) => {
    await pointAzureAt(ok, model.endpoint);
    const thread = await ok("create_thread", { projectId: project.id, input: { session: azureSession } });
    await ok("update_thread", { id: thread.id, input: { title: "Long thought" } });
  });
  const window = await watchAtRest(binary, { VORLIK_DB: waiting }, async (you) => {
    await sidebarDrawn(you);
    await you.click("//*[@data-testid='thread-row'][contains(., 'Long thought')]//button");
    await you.click("textarea[aria-label='Message']");
    await you.type(`${waitingAsk}{Enter}`);
    await until("the run's first words", () =>
      you.run("return document.querySelector('[data-testid=streaming-message]') !== null"),
    );
  });
  console.log(
    `[bench] a run waiting on its model: ${describe(window)} ` +
      `(${(window.percent / atRest.percent).toFixed(1)}× the window at rest with no threads` +
      `${raw ? `; ${(window.percent / raw.percent).toFixed(1)}× MiniBrowser at rest` : ""}) (${machineLoad()})`,
  );
} finally {
  model.server.closeAllConnections();
  model.server.close();
}
