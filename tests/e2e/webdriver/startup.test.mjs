// Start-up of the real application under a virtual display; VORLIK_BINARY names it.
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import { existsSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";

import { appHome } from "./support.mjs";

test("a second launch hands over without opening a database", async (t) => {
  const { home, env: homeEnv } = appHome("startup");
  const env = { ...homeEnv, VORLIK_DB: join(home, "first", "vorlik.db") };
  const first = spawn(process.env.VORLIK_BINARY, [], { env, stdio: "ignore" });
  t.after(() => first.kill());
  const socket = join(home, "run", "vorlik", "instance.sock");
  const firstDb = join(home, "first", "vorlik.db");
  const deadline = Date.now() + 20_000;
  const ready = () => existsSync(socket) && existsSync(firstDb);
  while (!ready() && Date.now() < deadline) await new Promise((r) => setTimeout(r, 100));
  assert.ok(existsSync(socket), "the first copy did not start listening");
  assert.ok(existsSync(firstDb), "the first copy did not open its database");

  // Opening it would run the recovery of interrupted runs under the running copy's live runs.
  const secondDb = join(home, "second", "vorlik.db");
  const second = spawnSync(process.env.VORLIK_BINARY, [], {
    env: { ...env, VORLIK_DB: secondDb },
    timeout: 20_000,
  });
  assert.equal(second.status, 0);
  assert.equal(existsSync(join(home, "second")), false, "the second launch created its data folder");
  assert.equal(first.exitCode, null, "the first copy must keep running");
});
