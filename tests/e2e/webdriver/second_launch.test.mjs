// A second launch hands itself to the running copy and leaves: run under a virtual display
// with VORLIK_BINARY naming the application.
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import { existsSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";

import { appHome } from "./support.mjs";

test("a second launch leaves the first copy as the only one", async (t) => {
  const { home, env } = appHome("second");
  const first = spawn(process.env.VORLIK_BINARY, [], { env, stdio: "ignore" });
  t.after(() => first.kill());
  const socket = join(home, "run", "vorlik", "instance.sock");
  const deadline = Date.now() + 20_000;
  while (!existsSync(socket) && Date.now() < deadline) await new Promise((r) => setTimeout(r, 100));
  assert.ok(existsSync(socket), "the first copy did not start listening");

  const second = spawnSync(process.env.VORLIK_BINARY, ["--from-second"], { env, timeout: 20_000 });
  assert.equal(second.status, 0);
  assert.equal(first.exitCode, null, "the first copy must keep running");
});
