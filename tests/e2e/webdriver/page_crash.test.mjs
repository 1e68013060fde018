// The page's process ending under the real window: run under a virtual display with
// VORLIK_BINARY naming the application.
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import { test } from "node:test";

import { appHome, until } from "./support.mjs";

const pause = (ms) => new Promise((r) => setTimeout(r, ms));

// The app's web processes, by their parent.
function webProcesses(app) {
  const listed = spawnSync("pgrep", ["-P", String(app.pid), "-x", "WebKitWebProces"], { encoding: "utf8" });
  return listed.stdout.split("\n").filter(Boolean);
}

// A web process of the app other than `earlier`, once it has run for a while: WebKit itself
// aborts the app when a web process dies while it is being started.
async function settledWebProcess(app, earlier) {
  const pid = await until("a page process", () => webProcesses(app).find((p) => p !== earlier));
  await pause(2000);
  assert.ok(webProcesses(app).includes(pid), "the page's process ended on its own");
  return pid;
}

test("a page whose process ends is loaded again, but not again within seconds", async (t) => {
  const { env } = appHome("page-crash");
  const app = spawn(process.env.VORLIK_BINARY, [], { env, stdio: ["ignore", "ignore", "pipe"] });
  t.after(() => app.kill());
  let log = "";
  app.stderr.on("data", (chunk) => (log += chunk));

  const first = await settledWebProcess(app);
  process.kill(Number(first), "SIGKILL");
  await until("the page loaded again", () => log.includes("crashed; loading the page again"));
  const second = await settledWebProcess(app, first);

  process.kill(Number(second), "SIGKILL");
  await until("the second end noted", () => log.includes("crashed again; the page is not loaded again"));
  await pause(1000);
  assert.deepEqual(webProcesses(app), [], "a page ending twice within seconds must not be loaded a third time");
  assert.equal(app.exitCode, null, "the app must outlive its page's process");
});
