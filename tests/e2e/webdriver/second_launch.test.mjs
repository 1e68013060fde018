// A second launch hands itself to the running copy and leaves: run under a virtual display
// with VORLIK_BINARY naming the application.
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";

test("a second launch leaves the first copy as the only one", async (t) => {
  const home = mkdtempSync(join(tmpdir(), "vorlik-second-"));
  mkdirSync(join(home, "run"), { mode: 0o700 });
  const env = {
    ...process.env,
    HOME: home,
    XDG_RUNTIME_DIR: join(home, "run"),
    VORLIK_DB: join(home, "vorlik.db"),
  };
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
