// Benchmark: a run's reply as the page receives it, read from the run's channel on the test host,
// beside `curl` of the same stream from the same loopback model. Reports, never asserts:
// - first words: the first snapshot carrying the reply's text, after the model's first byte;
// - last words: the first snapshot carrying the reply's end, after the model's last byte;
// - the end: `runFinished`, after the model's last byte (the run's changes are recorded first);
// - a whole run of a model that sends many events per packet (100,000 tokens), from the model
//   receiving the request to `runFinished`, against curl's whole transfer of the same stream.
// Each figure is the median of several runs with its range, and the machine's load beside it.
// VORLIK_TESTHOST names the host.
import { execFile } from "node:child_process";
import { promisify } from "node:util";
import { randomUUID } from "node:crypto";
import { performance } from "node:perf_hooks";

import { delta, done, lastWords, startFakeModel } from "../../tests/e2e/fake_model.mjs";
import { makeRepo, scratch, startHost } from "../../tests/e2e/browser/support.mjs";
import { azureSession, machineLoad, pointAzureAt } from "./bench_support.mjs";

const rounds = Number(process.env.VORLIK_BENCH_ROUNDS ?? 7);
const packedTokens = Number(process.env.VORLIK_BENCH_TOKENS ?? 100_000);
const pauseMs = 400;
const lastText = " Last words.";
const marker = { paced: "Answer slowly.", packed: "Answer at once." };

const packedStream = (() => {
  const events = [];
  for (let i = 0; i < packedTokens; i++) events.push(delta({ content: `w${i % 10} ` }));
  return events.join("") + delta({}, "stop") + done;
})();

// When the model answered the latest request: the request, its first byte and its last byte.
let served = {};

// The paced reply sends its first words, pauses, then ends; the packed one sends its whole
// stream in one write. Any other request (a title) gets a few words.
function answer(body, res) {
  const asked = JSON.stringify(body.messages ?? []);
  const at = { request: performance.now() };
  if (asked.includes(marker.paced)) {
    at.first = performance.now();
    res.write(delta({ content: "First words." }));
    setTimeout(() => {
      at.last = performance.now();
      res.end(lastWords(lastText));
      served = at;
    }, pauseMs);
    return;
  }
  if (asked.includes(marker.packed)) {
    at.first = performance.now();
    res.end(packedStream, () => {
      at.last = performance.now();
      served = at;
    });
    return;
  }
  res.end(lastWords("A title"));
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const figure = (values) =>
  `${median(values).toFixed(1)} ms (${Math.min(...values).toFixed(1)}–${Math.max(...values).toFixed(1)})`;

function client(url) {
  const { origin, searchParams } = new URL(url);
  const token = searchParams.get("token");
  const ok = async (name, args) => {
    const reply = await fetch(`${origin}/ipc/${name}`, {
      method: "POST",
      headers: { "X-Vorlik-Token": token, "Content-Type": "application/json" },
      body: JSON.stringify(args),
    });
    const answer = await reply.json();
    if (!("ok" in answer)) throw new Error(`${name} failed: ${JSON.stringify(answer)}`);
    return answer.ok;
  };
  // Calls `seen(message, now)` for each message of the channel until it answers true.
  const follow = async (channel, seen) => {
    const reply = await fetch(`${origin}/channel/${channel}?token=${token}`);
    const decoder = new TextDecoder();
    let buffer = "";
    for await (const part of reply.body) {
      const now = performance.now();
      buffer += decoder.decode(part, { stream: true });
      for (let end = buffer.indexOf("\n\n"); end >= 0; end = buffer.indexOf("\n\n")) {
        const event = buffer.slice(0, end);
        buffer = buffer.slice(end + 2);
        // Leaving the loop cancels the body.
        if (event.startsWith("data: ") && seen(event.slice(6), now)) return;
      }
    }
  };
  return { ok, follow };
}

// One run in a thread of its own: when the reply's text first showed and when the run ended.
async function timedRun({ ok, follow }, projectId, prompt) {
  const thread = await ok("create_thread", { projectId, input: {} });
  const channel = `ch-${randomUUID().replaceAll("-", "")}`;
  await ok("run_agent", {
    threadId: thread.id,
    prompt,
    attachments: [],
    session: azureSession,
    channel,
  });
  const at = {};
  await follow(channel, (data, now) => {
    if (at.lastWords === undefined && data.startsWith('{"type":"stateSnapshot"')) {
      const outputs = JSON.parse(data).snapshot.steps.map((step) => step.output);
      if (at.words === undefined && outputs.some((output) => output.length > 0)) at.words = now;
      if (outputs.some((output) => output.endsWith(lastText))) at.lastWords = now;
    }
    if (data.startsWith('{"type":"runError"')) throw new Error(`the run failed: ${data}`);
    if (data.startsWith('{"type":"runFinished"')) at.end = now;
    return at.end !== undefined;
  });
  return { ...at, model: served };
}

// curl of the packed stream: its whole transfer in milliseconds. The model answers from this
// process, so curl is waited for without blocking it.
async function curlMs(endpoint) {
  const { stdout } = await promisify(execFile)("curl", [
    "-sS", "-o", "/dev/null", "-w", "%{time_total}", "-H", "content-type: application/json",
    "--data", JSON.stringify({ messages: [{ role: "user", content: marker.packed }] }),
    `${endpoint}/chat/completions`,
  ]);
  return Number(stdout) * 1000;
}

const model = await startFakeModel(answer);
const started = startHost();
try {
  const host = client(await started.url);
  await pointAzureAt(host.ok, model.endpoint);
  const project = await host.ok("create_project", { input: { repoPath: makeRepo(scratch("vorlik-bench-"), "stream") } });

  const words = [];
  const last = [];
  const ends = [];
  for (let i = 0; i < rounds; i++) {
    const run = await timedRun(host, project.id, marker.paced);
    words.push(run.words - run.model.first);
    last.push(run.lastWords - run.model.last);
    ends.push(run.end - run.model.last);
  }
  console.log(`[bench] run stream, the test host's channel (${machineLoad()})`);
  console.log(`[bench] first words on the channel ${figure(words)} after the model's first byte (goal 20 ms)`);
  console.log(`[bench] last words on the channel ${figure(last)} after the model's last byte (goal 20 ms)`);
  console.log(`[bench] runFinished on the channel ${figure(ends)} after the model's last byte (goal 20 ms)`);

  const ours = [];
  const raw = [];
  for (let i = 0; i < rounds; i++) {
    const run = await timedRun(host, project.id, marker.packed);
    ours.push(run.end - run.model.request);
    raw.push(await curlMs(model.endpoint));
  }
  const kib = Math.round(packedStream.length / 1024);
  console.log(
    `[bench] ${packedTokens} tokens in one write (${kib} KiB): the run ${figure(ours)} from the model's request to ` +
      `runFinished vs curl of the same stream ${figure(raw)} (ratio ${(median(ours) / median(raw)).toFixed(2)}, ` +
      `goal 1.2; ${machineLoad()})`,
  );
} finally {
  started.host.kill();
  model.server.close();
}
