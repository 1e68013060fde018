// Every command the front end calls declares its arguments natively and is built or stands on the
// generated list of commands not built yet, and the test host agrees with both lists.
import assert from "node:assert/strict";
import { readdirSync, readFileSync } from "node:fs";
import { createServer } from "node:net";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { fileURLToPath } from "node:url";

import { startHost } from "./support.mjs";

const webSource = fileURLToPath(new URL("../../../web/src/", import.meta.url));

function sources(dir) {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) return sources(path);
    return /\.tsx?$/.test(entry.name) && !/\.test\.tsx?$/.test(entry.name) ? [path] : [];
  });
}

// The first argument of every `invoke("…"` in the shipped front end.
function calledCommands() {
  const names = new Set();
  for (const file of sources(webSource)) {
    for (const match of readFileSync(file, "utf8").matchAll(/\binvoke\(\s*"([a-z_]+)"/g)) {
      names.add(match[1]);
    }
  }
  return names;
}

function contract() {
  const text = readFileSync(join(webSource, "api/contract.ts"), "utf8");
  const block = (start, end) => text.slice(text.indexOf(start), text.indexOf(end, text.indexOf(start)));
  const answers = block("export interface CommandAnswers {", "}");
  const args = block("export interface CommandArgs {", "\n}\n");
  const notBuilt = block("export const commandsNotBuilt = [", "]");
  const members = (text) => new Set([...text.matchAll(/^ {2}([a-z_]+):/gm)].map((m) => m[1]));
  return {
    built: members(answers),
    declared: members(args),
    notBuilt: new Set([...notBuilt.matchAll(/"([a-z_]+)"/g)].map((m) => m[1])),
  };
}

let host;
let url;

// Holds the port the ChatGPT sign-in would listen on, so that command refuses at once instead of
// opening a browser and waiting for it.
let signInPort;

before(async () => {
  assert.ok(process.env.VORLIK_TESTHOST, "VORLIK_TESTHOST must name the test host");
  signInPort = createServer();
  await new Promise((resolve) => signInPort.listen(0, "127.0.0.1", resolve));
  const started = startHost({}, ["--chatgpt-callback-port", String(signInPort.address().port)]);
  host = started.host;
  url = new URL(await started.url);
});

after(() => {
  host?.kill();
  signInPort?.close();
});

// The rejection as text, or null when the command answered; called without arguments, so a
// built command mostly rejects them, which is enough to show that it exists.
async function rejection(name) {
  const response = await fetch(new URL(`/ipc/${encodeURIComponent(name)}`, url), {
    method: "POST",
    headers: { "Content-Type": "application/json", "X-Vorlik-Token": url.searchParams.get("token") },
    body: "{}",
  });
  assert.equal(response.status, 200, name);
  const body = await response.json();
  return "ok" in body ? null : JSON.stringify(body.err);
}

test("every command the front end calls is built or listed as not built, never both", () => {
  const { built, notBuilt } = contract();
  // Every command is built now, so the list of those not built may be empty; the answers may not.
  assert.ok(built.size > 0);
  for (const name of built) assert.ok(!notBuilt.has(name), `${name} is on both lists`);
  const unknown = [...calledCommands()].filter((name) => !built.has(name) && !notBuilt.has(name));
  assert.deepEqual(unknown, []);
});

test("every command the front end calls declares its arguments", () => {
  const { declared } = contract();
  const undeclared = [...calledCommands()].filter((name) => !declared.has(name));
  assert.deepEqual(undeclared, []);
});

test("the test host finds every built command and none of those not built", async () => {
  const { built, notBuilt } = contract();
  for (const name of built) {
    assert.doesNotMatch((await rejection(name)) ?? "", /not found/, name);
  }
  for (const name of notBuilt) {
    assert.match((await rejection(name)) ?? "", new RegExp(`Command ${name} not found`), name);
  }
});
