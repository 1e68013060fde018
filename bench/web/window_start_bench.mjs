// Window benchmark: the real window's start under a virtual display, with 10,000 threads. From
// launch, when the page started, its first content (the page's own paint timing) and when the
// sidebar's rows were there (polled, so up to ~100 ms late); once with a login shell that answers
// at once and once with one that takes 0.6 s, as a profile that loads version managers does.
// Beside it, WebKit's MiniBrowser launched the same way and sent to a static page as soon as its
// session stands: what the engine takes to show anything. Medians of a few launches. Reports,
// never asserts. VORLIK_TESTHOST seeds the database, VORLIK_BINARY names the application.
import { realpathSync, writeFileSync } from "node:fs";
import { join } from "node:path";

import { scratch } from "../../tests/e2e/browser/support.mjs";
import { openSession, person, startDriver, until, webDriverCall } from "../../tests/e2e/webdriver/support.mjs";
import { machineLoad, miniBrowser, seedWindowDatabase, showStaticPage, sidebarDrawn } from "./bench_support.mjs";

const threadCount = Number(process.env.VORLIK_BENCH_THREADS ?? 10_000);
const launches = Number(process.env.VORLIK_BENCH_LAUNCHES ?? 3);
const goalMs = 800;
const binary = realpathSync(process.env.VORLIK_BINARY);

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// The page's start and first paint, on its own clock, as milliseconds after `launched`.
const pageTimes = (you, launched) =>
  you
    .run(
      "return [performance.timeOrigin, performance.getEntriesByName('first-contentful-paint')[0]?.startTime ?? NaN]",
    )
    .then(([origin, paint]) => ({ started: origin - launched, content: origin + paint - launched }));

// One launch through WebKitWebDriver: `ready` waits for what counts as shown.
async function launch({ browser, env = {}, profile = "", ready }) {
  const home = scratch("vorlik-start-bench-");
  writeFileSync(join(home, ".bash_profile"), profile);
  const { driver, base } = await startDriver(home, { SHELL: "/bin/bash", ...env });
  let session;
  try {
    const launched = Date.now();
    session = await openSession(base, browser);
    const you = person(base, session);
    await ready(you, (url) => webDriverCall(base, "POST", `/session/${session}/url`, { url }));
    const shownMs = Date.now() - launched;
    // A page whose paint timing never comes reports none rather than ending the suite.
    const times = await until("the first paint", async () => {
      const now = await pageTimes(you, launched);
      return Number.isNaN(now.content) ? null : now;
    }).catch(() => ({ started: NaN, content: NaN }));
    return { ...times, shownMs };
  } finally {
    if (session) await webDriverCall(base, "DELETE", `/session/${session}`).catch(() => {});
    driver.kill();
  }
}

async function medians(options) {
  const runs = [];
  for (let i = 0; i < launches; i++) runs.push(await launch(options));
  return {
    started: median(runs.map((r) => r.started)),
    content: median(runs.map((r) => r.content)),
    shownMs: median(runs.map((r) => r.shownMs)),
  };
}

const db = await seedWindowDatabase(threadCount);
console.log(`[bench] the window's start under Xvfb, median of ${launches} launches (${machineLoad()})`);
const raw = miniBrowser
  ? await medians({
      browser: miniBrowser,
      ready: showStaticPage("start"),
    })
  : null;
console.log(
  raw
    ? `[bench] WebKit's MiniBrowser on a static page: page started ${Math.round(raw.started)} ms, ` +
        `first content ${Math.round(raw.content)} ms after launch`
    : "[bench] WebKit's MiniBrowser: not installed",
);
for (const [label, profile] of [
  ["a login shell that answers at once", ""],
  ["a login shell that takes 0.6 s", "sleep 0.6\n"],
]) {
  const app = await medians({ browser: binary, env: { VORLIK_DB: db }, profile, ready: sidebarDrawn });
  console.log(
    `[bench] ${threadCount} threads, ${label}: page started ${Math.round(app.started)} ms, first content ` +
      `${Math.round(app.content)} ms, sidebar's rows by ${app.shownMs} ms after launch; goal ${goalMs} ms ` +
      `(ratio ${(app.content / goalMs).toFixed(2)}${raw ? `; ${(app.content / raw.content).toFixed(2)}× MiniBrowser` : ""}) ` +
      `(${machineLoad()})`,
  );
}
