// Front-end benchmark: the conversation in Chromium against the test host, with Azure OpenAI
// pointed at a loopback model. Reports, never asserts: long tasks (over 50 ms) while a 1 MiB reply
// streams for a minute and while its stored form is drawn; long tasks while a thread of 5,000
// messages and 200 runs opens and scrolls; the renderer's memory with that thread open. Each
// beside what it competes with (the raw reads of the thread; a thread of one exchange).
// VORLIK_TESTHOST names the host.
import { hasToolResult, lastWords, startFakeModel, toolCall } from "../../tests/e2e/fake_model.mjs";
import { makeRepo, scratch, startHost, threadRow } from "../../tests/e2e/browser/support.mjs";
import {
  azureSession,
  drawnAfter,
  machineLoad,
  markdownReply,
  paceReply,
  measuredPage,
  pointAzureAt,
  openThread,
  seedDatabase,
  seedingPage,
  sendMessage,
  settle,
  startTrace,
  summary,
  takeLongTasks,
  timedInvoke,
  watchDrawn,
} from "./bench_support.mjs";

const replyBytes = Number(process.env.VORLIK_BENCH_REPLY_BYTES ?? 1 << 20);
const streamSeconds = Number(process.env.VORLIK_BENCH_STREAM_SECONDS ?? 60);
const pairs = 2_500;
const runs = 200;
const runEvery = 12;
const streamAsk = "Write the long report.";
// "thread" measures only the big thread, for work on its opening; "stream" only the long reply.
const onlyThread = process.env.VORLIK_BENCH_ONLY === "thread";
const onlyStream = process.env.VORLIK_BENCH_ONLY === "stream";

// The long ask streams its reply evenly over the minute; any other asks for the readme first and
// then answers in a few lines.
function answer(body, res) {
  if (JSON.stringify(body.messages ?? []).includes(streamAsk)) {
    paceReply(res, markdownReply(replyBytes), streamSeconds);
    return;
  }
  if (!hasToolResult(body)) return res.end(toolCall("read_file", { path: "README.md" }));
  res.end(lastWords(markdownReply(900)));
}

// Copies of the template thread's exchange and run: 2,500 exchanges a minute apart, every
// twelfth of the first 2,400 with its run.
const copies = (threadId) => `
  WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${pairs})
  INSERT INTO messages (id, thread_id, role, content, run_id, created_at)
    SELECT printf('bench-%s-%05d', role, i), thread_id, role, content || ' (' || i || ')',
      CASE WHEN run_id IS NOT NULL AND i % ${runEvery} = 0 AND i <= ${runs * runEvery} THEN printf('bench-run-%05d', i) END,
      strftime('%Y-%m-%dT%H:%M:%fZ', 'now', '-' || ((${pairs} - i) * 60 + (role = 'user') * 30) || ' seconds')
    FROM messages, n WHERE thread_id = '${threadId}';
  WITH RECURSIVE n(i) AS (SELECT ${runEvery} UNION ALL SELECT i + ${runEvery} FROM n WHERE i < ${runs * runEvery})
  INSERT INTO agent_runs (id, thread_id, message_id, flow_id, status, state, created_at)
    SELECT printf('bench-run-%05d', i), r.thread_id,
      (SELECT printf('bench-%s-%05d', role, i) FROM messages WHERE id = r.message_id),
      r.flow_id, r.status, json_set(r.state, '$.runId', printf('bench-run-%05d', i)),
      strftime('%Y-%m-%dT%H:%M:%fZ', 'now', '-' || ((${pairs} - i) * 60 + 20) || ' seconds')
    FROM agent_runs r, n WHERE r.thread_id = '${threadId}' AND r.id NOT LIKE 'bench-%';
  DELETE FROM agent_runs WHERE thread_id = '${threadId}' AND id NOT LIKE 'bench-%';
  DELETE FROM messages WHERE thread_id = '${threadId}' AND id NOT LIKE 'bench-%';`;

// The long reply streamed into its thread, then drawn from the stored message.
async function measureStream(url, projectId) {
  const { page, memory, close } = await measuredPage(activeProject(projectId));
  try {
    await page.goto(url);
    await openThread(page, "Long reply");
    await sendMessage(page, streamAsk);
    await page.getByTestId("streaming-message").waitFor({ timeout: 30_000 });
    await takeLongTasks(page);
    const began = Date.now();
    // Sampled once a second: how far the streamed text grew before it ended.
    await page.waitForFunction(
      () => {
        const streaming = document.querySelector("[data-testid=streaming-message]");
        if (streaming) window.__streamed = Math.max(window.__streamed ?? 0, streaming.textContent.length);
        return streaming === null;
      },
      null,
      { timeout: (streamSeconds + 60) * 1000, polling: 1000 },
    );
    const streamedMs = Date.now() - began;
    const streamTasks = await takeLongTasks(page);
    const streamedChars = await page.evaluate(() => window.__streamed);
    const drawStart = Date.now();
    await page.waitForFunction(
      (bytes) => {
        const replies = document.querySelectorAll("[data-testid=assistant-message]");
        return (replies[replies.length - 1]?.textContent?.length ?? 0) > bytes / 2;
      },
      replyBytes,
      { timeout: 60_000 },
    );
    const drawMs = Date.now() - drawStart;
    await settle(page);
    const drawTasks = await takeLongTasks(page);
    return { streamedMs, streamTasks, streamedChars, drawMs, drawTasks, memory: memory() };
  } finally {
    await close();
  }
}

const activeProject = (projectId) => (context) =>
  context.addInitScript((id) => localStorage.setItem("kpw.activeProject", JSON.stringify(id)), projectId);

// A thread opened from the sidebar, then scrolled up and back down with the wheel.
async function measureThread(url, projectId, title, threadId) {
  const { page, memory, close } = await measuredPage(activeProject(projectId));
  try {
    await page.goto(url);
    await threadRow(page, title).waitFor({ timeout: 60_000 });
    await settle(page);
    await takeLongTasks(page);
    const trace = await startTrace(page);
    await page.evaluate(watchDrawn, { selector: "[data-testid=assistant-message]", fromClick: true });
    await openThread(page, title);
    const openMs = await drawnAfter(page);
    await settle(page);
    const phases = { opening: await takeLongTasks(page) };
    const list = await page.getByTestId("message-list").boundingBox();
    await page.mouse.move(list.x + list.width / 2, list.y + list.height / 2);
    for (const [name, dy] of [
      ["scrolling up", -900],
      ["scrolling down", 900],
    ]) {
      for (let i = 0; i < 60; i++) {
        await page.mouse.wheel(0, dy);
        await page.waitForTimeout(16);
      }
      await settle(page);
      phases[name] = await takeLongTasks(page);
    }
    await trace.stop(`${title}`);
    const readMs =
      (await timedInvoke(page, "list_thread_messages", { id: threadId })) +
      (await timedInvoke(page, "list_thread_runs", { id: threadId }));
    return { openMs, phases, readMs, memory: memory() };
  } finally {
    await close();
  }
}

const model = await startFakeModel(answer);
const started = startHost();
try {
  const url = await started.url;
  const { browser, page, ok } = await seedingPage(url);
  await pointAzureAt(ok, model.endpoint);
  const project = await ok("create_project", { input: { repoPath: makeRepo(scratch("vorlik-bench-"), "talk") } });
  const threads = {};
  for (const title of ["Big thread", "One exchange", "Long reply"]) {
    const thread = await ok("create_thread", { projectId: project.id, input: { session: azureSession } });
    await ok("update_thread", { id: thread.id, input: { title } });
    threads[title] = thread.id;
  }
  // One exchange made by the app in two threads, then copied in the big one.
  await page.evaluate((id) => localStorage.setItem("kpw.activeProject", JSON.stringify(id)), project.id);
  await page.reload();
  for (const title of ["Big thread", "One exchange"]) {
    await openThread(page, title);
    await sendMessage(page, "What does the readme say?");
    await page.locator("[data-testid=run-card][data-status=done]").waitFor({ timeout: 60_000 });
    await page.getByTestId("assistant-message").waitFor({ timeout: 30_000 });
  }
  await browser.close();
  const seeded = Date.now();
  seedDatabase(started.home, copies(threads["Big thread"]));
  console.log(`[bench] seeded ${pairs * 2} messages and ${runs} runs in ${Date.now() - seeded} ms`);

  console.log(`[bench] conversation, Chromium through the test host (${machineLoad()})`);
  if (!onlyThread) {
    const stream = await measureStream(url, project.id);
    const kib = Math.round(replyBytes / 1024);
    console.log(
      `[bench] a ${kib} KiB reply streamed for ${(stream.streamedMs / 1000).toFixed(1)} s, snapshots every 150 ms ` +
        `(the live text reached ${Math.round(stream.streamedChars / 1024)} Ki characters): ${summary(stream.streamTasks)}`,
    );
    console.log(
      `[bench] its stored reply drawn as markdown in ${stream.drawMs} ms: ${summary(stream.drawTasks)}; ` +
        `renderer memory ${stream.memory.toFixed(1)} MiB (${machineLoad()})`,
    );
  }

  if (!onlyStream) {
    const small = await measureThread(url, project.id, "One exchange", threads["One exchange"]);
    const big = await measureThread(url, project.id, "Big thread", threads["Big thread"]);
    console.log(
      `[bench] a thread of ${pairs * 2} messages and ${runs} runs opened in ${big.openMs} ms vs the raw ` +
        `list_thread_messages + list_thread_runs ${big.readMs} ms (ratio ${(big.openMs / Math.max(1, big.readMs)).toFixed(1)})`,
    );
    for (const [phase, tasks] of Object.entries(big.phases)) console.log(`[bench] ${phase}: ${summary(tasks)}`);
    console.log(
      `[bench] renderer memory with it open ${big.memory.toFixed(1)} MiB vs ${small.memory.toFixed(1)} MiB ` +
        `with a thread of one exchange (ratio ${(big.memory / small.memory).toFixed(2)}; ${machineLoad()})`,
    );
  }
} finally {
  started.host.kill();
  model.server.close();
}
