// The first frames of a launch, read off the virtual screen: until the page has painted, the
// window may show nothing but its theme's background (never the toolkit's grey). VORLIK_BINARY
// names the application and VORLIK_SAMPLER the screen sampler.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { createInterface } from "node:readline";
import { test } from "node:test";

import { appHome, freePort, until, webDriverCall } from "./support.mjs";

const binary = process.env.VORLIK_BINARY;
const sampler = process.env.VORLIK_SAMPLER;

// Samples the window's area (it opens at the screen's corner, 1440 by 900) from before the
// launch until the first frame with page content; answers every frame seen.
async function sampleLaunch(env) {
  const watcher = spawn(sampler, ["0", "0", "1440", "900", "8", "40"], {
    stdio: ["ignore", "pipe", "inherit"],
  });
  const frames = [];
  let app;
  try {
    const lines = createInterface({ input: watcher.stdout });
    const painted = new Promise((resolve, reject) => {
      lines.on("line", (line) => {
        if (line === "ready") {
          app = spawn(binary, [], { env, stdio: "ignore" });
          return;
        }
        const [ms, changed, ...colours] = line.split(" ");
        const frame = {
          ms: Number(ms),
          changed: Number(changed),
          colours: colours.map((c) => {
            const [hex, count] = c.split(":");
            return { hex, count: Number(count) };
          }),
        };
        frames.push(frame);
        // Page content: most of the window in one colour and something else drawn on it.
        if (frame.colours.length > 1 && frame.colours[0].count > frame.changed / 2) resolve();
      });
      watcher.on("exit", () => reject(new Error("the window never showed a painted page")));
    });
    await painted;
    return frames;
  } finally {
    watcher.kill();
    app?.kill();
    await new Promise((r) => (app && app.exitCode === null ? app.once("exit", r) : r()));
  }
}

// Frames before the first painted page hold only that page's background.
function checkFrames(t, frames) {
  const page = frames.at(-1);
  const background = page.colours[0].hex;
  const before = frames.slice(0, -1).filter((f) => f.changed > 0);
  t.diagnostic(
    `window first drawn at ${before[0]?.ms ?? page.ms} ms, page painted at ${page.ms} ms, ` +
      `${before.length} frame(s) before it, background ${background}`,
  );
  for (const frame of before) {
    const foreign = frame.colours.filter((c) => c.hex !== background);
    assert.deepEqual(foreign, [], `at ${frame.ms} ms the window showed ${JSON.stringify(foreign)}`);
  }
  return background;
}

const luminance = (hex) => {
  const [r, g, b] = [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16) / 255);
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
};

// Stores the theme setting in the app's own page storage, through a WebDriver session.
async function storeTheme(env, theme) {
  const port = await freePort();
  const base = `http://127.0.0.1:${port}`;
  const driver = spawn("WebKitWebDriver", [`--port=${port}`], { stdio: "ignore", env });
  try {
    await until("WebKitWebDriver", async () => (await fetch(`${base}/status`)).ok);
    const wd = (method, path, body) => webDriverCall(base, method, path, body);
    const { sessionId } = await wd("POST", "/session", {
      capabilities: {
        alwaysMatch: { "webkitgtk:browserOptions": { binary, args: ["--automation"] } },
      },
    });
    const run = (script) => wd("POST", `/session/${sessionId}/execute/sync`, { script, args: [] });
    await until("the page", async () => (await run("return document.body.innerText")).includes("Welcome"));
    await run(`localStorage.setItem("vorlik-theme", ${JSON.stringify(theme)}); return null`);
    await wd("DELETE", `/session/${sessionId}`);
  } finally {
    driver.kill();
  }
}

test("a launch shows the dark background, then the page, and nothing else", async (t) => {
  assert.ok(binary && sampler, "VORLIK_BINARY and VORLIK_SAMPLER must name the programs");
  const background = checkFrames(t, await sampleLaunch(appHome("launch").env));
  assert.equal(background, "#0f1720");
});

test("with the light theme stored, the first frames are already light", async (t) => {
  const { env } = appHome("launch");
  await storeTheme(env, "light");
  const background = checkFrames(t, await sampleLaunch(env));
  assert.ok(luminance(background) > 0.9, `the page's background ${background} is not light`);
});
