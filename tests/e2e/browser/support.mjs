// Shared pieces of the browser suites: a test host on loopback and Debian's Chromium.
import { spawn, spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";

const require = createRequire(new URL("../../../web/package.json", import.meta.url));
export const { chromium } = require("playwright-core");

export const scratch = (prefix) => mkdtempSync(join(tmpdir(), prefix));

// Starts the test host with a fresh home and database unless `env` says otherwise.
export function startHost(env = {}, extraArgs = []) {
  const home = env.HOME ?? scratch("vorlik-host-");
  const host = spawn(process.env.VORLIK_TESTHOST, ["--port", "0", ...extraArgs], {
    stdio: ["ignore", "pipe", "inherit"],
    env: { ...process.env, HOME: home, VORLIK_DB: join(home, "vorlik.db"), ...env },
  });
  const url = new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error("the test host did not start")), 15_000);
    createInterface({ input: host.stdout }).once("line", (line) => {
      clearTimeout(timer);
      const match = /^listening (http:\/\/127\.0\.0\.1:\d+\/\?token=\S+)$/.exec(line);
      match ? resolve(match[1]) : reject(new Error(`unexpected first line: ${line}`));
    });
  });
  return { host, home, url };
}

export const browserOptions = {
  executablePath: "/usr/bin/chromium",
  headless: true,
  args: [
    "--no-sandbox",
    "--disable-gpu",
    "--disable-quic",
    "--no-first-run",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
  ],
};

export const launchBrowser = () => chromium.launch(browserOptions);

// The commands a page called, in order, read from its requests to the bridge.
export function recordCommands(page) {
  const calls = [];
  page.on("request", (request) => {
    const path = new URL(request.url()).pathname;
    if (path.startsWith("/ipc/")) {
      calls.push({
        name: decodeURIComponent(path.slice(5)),
        args: JSON.parse(request.postData() || "{}"),
      });
    }
  });
  return calls;
}

// Stores `projectId` as the project to show and reloads onto it. A page still starting stores the
// project it shows by itself (the first one when none is stored); should that land after this
// one, the page would come back on another project, so it is stored and reloaded again.
export async function reloadOnProject(page, projectId) {
  const wanted = JSON.stringify(projectId);
  for (let tries = 0; tries < 5; tries++) {
    await page.evaluate((text) => localStorage.setItem("kpw.activeProject", text), wanted);
    await page.reload();
    if ((await page.evaluate(() => localStorage.getItem("kpw.activeProject"))) === wanted) return;
  }
  throw new Error(`the page kept showing another project than ${projectId}`);
}

// A repository with one commit, as a user's project would be.
export function makeRepo(parent, name) {
  const dir = join(parent, name);
  mkdirSync(dir, { recursive: true });
  const git = (...args) => {
    const r = spawnSync("git", ["-C", dir, ...args], {
      env: {
        ...process.env,
        GIT_AUTHOR_NAME: "T",
        GIT_AUTHOR_EMAIL: "t@e",
        GIT_COMMITTER_NAME: "T",
        GIT_COMMITTER_EMAIL: "t@e",
      },
    });
    if (r.status !== 0) throw new Error(`git ${args.join(" ")}: ${r.stderr}`);
  };
  git("init", "-q", "-b", "main");
  writeFileSync(join(dir, "README.md"), "# demo\n");
  git("add", ".");
  git("commit", "-q", "-m", "first");
  return dir;
}

export const outDir = () => {
  const dir = process.env.VORLIK_E2E_OUT ?? scratch("vorlik-shots-");
  mkdirSync(dir, { recursive: true });
  return dir;
};

// Invokes a command from the page through its bridge; answers {ok: value} or {err: rejection}.
export const invokeFrom = (page, name, args) =>
  page.evaluate(
    ([n, a]) =>
      window.__VORLIK_IPC__.invoke(n, a).then(
        (value) => ({ ok: value }),
        (error) => ({ err: error }),
      ),
    [name, args],
  );

// The command's value; a rejection fails the test with the rejection's text.
export async function invokeOk(assert, page, name, args) {
  const answer = await invokeFrom(page, name, args);
  assert.ok("ok" in answer, `${name}: ${JSON.stringify(answer.err)}`);
  return answer.ok;
}

// A page of `url` with its failures and commands recorded.
export async function openPage(opener, url) {
  const page = await opener.newPage();
  const problems = [];
  page.on("pageerror", (e) => problems.push(e.message));
  const calls = recordCommands(page);
  await page.goto(url);
  return { page, calls, problems };
}

export const sidebarOf = (page) => page.getByRole("complementary", { name: "Sidebar" });
export const threadRow = (page, title) =>
  page.getByTestId("thread-row").filter({ hasText: title });

// The accessible name (or text) of the element that has the keyboard focus.
export const focused = (page) =>
  page.evaluate(() => {
    const el = document.activeElement;
    return el?.getAttribute("aria-label") || el?.getAttribute("placeholder") || el?.textContent?.trim() || el?.tagName;
  });

// Waits until the focus rests on `name`: a menu moves it to its first item a frame after it shows,
// and a person's next key lands only then.
export async function focusSettles(page, name) {
  await page.waitForFunction(
    (want) => {
      const el = document.activeElement;
      const seen = el?.getAttribute("aria-label") || el?.getAttribute("placeholder") || el?.textContent?.trim() || el?.tagName;
      return seen === want;
    },
    name,
    { timeout: 5000 },
  );
  await animationsSettle(page);
}

// Presses `key` until the focus reaches `name`; fails after `limit` presses.
export async function keyTo(page, key, name, limit = 30) {
  for (let i = 0; i < limit; i++) {
    await animationsSettle(page);
    if ((await focused(page)) === name) return;
    await page.keyboard.press(key);
  }
  throw new Error(`${key} never reached ${name}`);
}

// Waits until nothing on the page is animating: a menu that is still sliding in can drop a key.
export async function animationsSettle(page) {
  await page.waitForFunction(
    () => document.getAnimations().every((a) => a.playState !== "running"),
    null,
    { timeout: 5000 },
  );
}

// Answers a command with `answer(args)` ({ok} or {err}); null holds the call unanswered.
export async function answerCommand(page, name, answer) {
  await page.route(`**/ipc/${name}`, (route) => {
    const body = answer(JSON.parse(route.request().postData() || "{}"));
    if (body === null) return;
    return route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify(body) });
  });
}

// Answers a command with a rejection instead of running it, until the returned function is called.
export async function failCommand(page, name, message) {
  const pattern = `**/ipc/${name}`;
  const handler = (route) =>
    route.fulfill({
      status: 200,
      contentType: "application/json",
      body: JSON.stringify({ err: { status: 500, message } }),
    });
  await page.route(pattern, handler);
  return () => page.unroute(pattern, handler);
}

// WCAG contrast of an element's text against what is painted behind it, both read from the
// rendered page: colours resolved through a canvas, translucent backgrounds laid over their parents.
export function contrastOf(element) {
  const canvas = document.createElement("canvas");
  canvas.width = canvas.height = 1;
  const ctx = canvas.getContext("2d", { willReadFrequently: true });
  const rgba = (css) => {
    ctx.clearRect(0, 0, 1, 1);
    ctx.fillStyle = css;
    ctx.fillRect(0, 0, 1, 1);
    const [r, g, b, a] = ctx.getImageData(0, 0, 1, 1).data;
    return [r, g, b, a / 255];
  };
  const over = (top, bottom) => top.slice(0, 3).map((c, i) => c * top[3] + bottom[i] * (1 - top[3])).concat(1);
  const layers = [];
  for (let el = element; el; el = el.parentElement) {
    const bg = rgba(getComputedStyle(el).backgroundColor);
    if (bg[3] > 0) layers.push(bg);
    if (bg[3] === 1) break;
  }
  const background = layers.reduceRight((below, layer) => over(layer, below), [255, 255, 255, 1]);
  const text = over(rgba(getComputedStyle(element).color), background);
  const luminance = ([r, g, b]) => {
    const lin = (c) => ((c /= 255) <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4);
    return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
  };
  const [hi, lo] = [luminance(text), luminance(background)].sort((a, b) => b - a);
  return { ratio: (hi + 0.05) / (lo + 0.05), background: background.slice(0, 3), text: text.slice(0, 3) };
}

// Sends "Go" from the composer with its run held at admission until `admit()` is called; from
// then on the run is admitted and counts as live. Answers `admit`.
export async function sendHeldRun(page) {
  let admit;
  const admitted = new Promise((resolve) => (admit = resolve));
  let running = false;
  await page.unroute("**/ipc/run_agent");
  await page.route("**/ipc/run_agent", async (route) => {
    await admitted;
    running = true;
    await route.fulfill({ contentType: "application/json", body: JSON.stringify({ ok: "run_held" }) });
  });
  await page.route("**/ipc/is_running", (route) =>
    route.fulfill({ contentType: "application/json", body: JSON.stringify({ ok: running }) }),
  );
  await page.getByRole("textbox", { name: "Message" }).click();
  await page.keyboard.type("Go");
  await page.keyboard.press("Enter");
  return admit;
}

export const sent = (calls, name) => calls.filter((c) => c.name === name).map((c) => c.args);

// Waits for a toast with `text`; toasts stack and expire alone.
export const toastShows = (page, text) =>
  page.locator("[data-sonner-toast]").filter({ hasText: text }).first().waitFor();

// Replaces a field's text as a person does: click, select all, type.
export async function retype(page, field, text) {
  await field.click();
  await page.keyboard.press("Control+A");
  if (text === "") await page.keyboard.press("Backspace");
  else await page.keyboard.type(text);
}
