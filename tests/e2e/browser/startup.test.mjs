// The test host takes the window's start-up road: here, a database file that fails its
// integrity check. VORLIK_TESTHOST names the test host.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { test } from "node:test";

// Two pages: a schema naming one table whose root page is all zeros, so the file opens and
// its schema reads, but the quick check finds the broken tree.
function writeCorruptDatabase(path) {
  const page = 4096;
  const bytes = Buffer.alloc(2 * page);
  bytes.write("SQLite format 3\0", 0, "latin1");
  bytes.writeUInt16BE(page, 16);
  Object.assign(bytes, { 18: 1, 19: 1, 21: 64, 22: 32, 23: 32 });
  bytes.writeUInt32BE(1, 24); // change counter
  bytes.writeUInt32BE(2, 28); // pages
  bytes.writeUInt32BE(1, 40); // schema cookie
  bytes.writeUInt32BE(4, 44); // schema format
  bytes.writeUInt32BE(1, 56); // UTF-8
  bytes.writeUInt32BE(1, 92); // the page count is valid for this change counter
  bytes.writeUInt32BE(3040001, 96);
  const sql = "CREATE TABLE t(x)";
  const record = Buffer.concat([
    Buffer.from([6, 13 + 2 * 5, 15, 15, 1, 13 + 2 * sql.length]),
    Buffer.from("tablett", "latin1"),
    Buffer.from([2]),
    Buffer.from(sql, "latin1"),
  ]);
  const cell = Buffer.concat([Buffer.from([record.length, 1]), record]);
  const at = page - cell.length;
  bytes[100] = 0x0d; // leaf table page
  bytes.writeUInt16BE(1, 103);
  bytes.writeUInt16BE(at, 105);
  bytes.writeUInt16BE(at, 108);
  cell.copy(bytes, at);
  writeFileSync(path, bytes);
  return bytes;
}

function startHost(env) {
  const host = spawn(process.env.VORLIK_TESTHOST, ["--port", "0"], {
    stdio: ["ignore", "pipe", "pipe"],
    env: { ...process.env, ...env },
  });
  let stderr = "";
  host.stderr.on("data", (chunk) => (stderr += chunk));
  const listening = new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error("the test host did not start")), 20_000);
    createInterface({ input: host.stdout }).once("line", (line) => {
      clearTimeout(timer);
      const match = /^listening (http:\/\/127\.0\.0\.1:\d+\/)\?token=(\S+)$/.exec(line);
      match ? resolve({ base: match[1], token: match[2] }) : reject(new Error(line));
    });
  });
  return { host, listening, stderr: () => stderr };
}

async function invoke({ base, token }, name, args = {}) {
  const response = await fetch(`${base}ipc/${name}`, {
    method: "POST",
    headers: { "X-Vorlik-Token": token, "Content-Type": "application/json" },
    body: JSON.stringify(args),
  });
  assert.equal(response.status, 200);
  return response.json();
}

test("a database that fails its integrity check is left alone and the app runs on memory", async (t) => {
  const home = mkdtempSync(join(tmpdir(), "vorlik-startup-"));
  const dbPath = join(home, "vorlik.db");
  const before = writeCorruptDatabase(dbPath);
  const { host, listening, stderr } = startHost({ HOME: home, VORLIK_DB: dbPath });
  t.after(() => host.kill());
  const api = await listening;

  const prefix = `Vorlik could not safely open its database at ${dbPath}: The Vorlik database failed its integrity check: `;
  const health = await invoke(api, "health");
  assert.equal(health.ok.ok, false);
  assert.equal(health.ok.dbPath, dbPath);
  assert.ok(health.ok.startupError.startsWith(prefix), health.ok.startupError);
  assert.ok(health.ok.startupError.endsWith(`The original database was left untouched at ${dbPath}.`));
  assert.equal(stderr(), `${health.ok.startupError}\n`);

  // Work goes on in memory; the file keeps every byte and gets no log beside it.
  const project = await invoke(api, "create_project", { input: { name: "Scratch", repoPath: home } });
  assert.equal(project.ok.name, "Scratch");
  assert.deepEqual((await invoke(api, "list_projects")).ok.map((p) => p.id), [project.ok.id]);
  assert.ok(readFileSync(dbPath).equals(before), "the refused database file was changed");
  assert.equal(existsSync(`${dbPath}-wal`), false);
});
