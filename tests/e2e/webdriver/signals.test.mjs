// SIGTERM and SIGINT end the application by the road a closed window takes: run under a virtual
// display with VORLIK_BINARY naming the application.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";

import { until } from "./support.mjs";

for (const signal of ["SIGTERM", "SIGINT"]) {
  test(`${signal} closes the window and leaves the database checkpointed`, async (t) => {
    const home = mkdtempSync(join(tmpdir(), "vorlik-signal-"));
    mkdirSync(join(home, "run"), { mode: 0o700 });
    const database = join(home, "vorlik.db");
    const app = spawn(process.env.VORLIK_BINARY, [], {
      env: { ...process.env, HOME: home, XDG_RUNTIME_DIR: join(home, "run"), VORLIK_DB: database },
      stdio: "ignore",
    });
    t.after(() => app.kill("SIGKILL"));
    // The database is open once its write-ahead log exists.
    await until("the application's start", () => existsSync(`${database}-wal`));
    const ended = new Promise((resolve) => app.once("exit", (code, by) => resolve({ code, by })));
    app.kill(signal);
    assert.deepEqual(await ended, { code: 0, by: null });
    assert.equal(statSync(`${database}-wal`, { throwIfNoEntry: false })?.size ?? 0, 0);
  });
}
