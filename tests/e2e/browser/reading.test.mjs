// How a conversation reads in both themes: a code block scrolls sideways inside the column in
// readable colours, lists keep their markers, a quote is set apart, an image that cannot load is
// named by its alt text and a long unbroken token wraps. Screenshots beside the suite's others.
import assert from "node:assert/strict";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";

import {
  answerCommand,
  contrastOf,
  invokeOk,
  launchBrowser,
  makeRepo,
  openPage,
  outDir,
  startHost,
  threadRow,
} from "./support.mjs";

let browser;
let host;
let url;
let project;

const longLine = `const answer = ${JSON.stringify("forty-two ".repeat(40))};`;
const reply = [
  "Here is the change:",
  "",
  "```ts",
  longLine,
  "export default answer;",
  "```",
  "",
  "1. Read the file",
  "2. Change the line",
  "   - keep the old name",
  "   - add the new one",
  "3. Run the tests",
  "",
  "- [x] written",
  "- [ ] reviewed",
  "",
  "> Measure before you change it.",
  "",
  // Loopback's discard port refuses at once, so the image never loads.
  "![diagram of the flow](http://127.0.0.1:9/diagram.png)",
].join("\n");
const token = "x".repeat(51_000);

before(async () => {
  assert.ok(
    process.env.VORLIK_TESTHOST,
    "VORLIK_TESTHOST must name the test host",
  );
  const started = startHost();
  host = started.host;
  url = await started.url;
  browser = await launchBrowser();
  const { page } = await openPage(browser, url);
  await page.waitForFunction(() => window.__VORLIK_IPC__ !== undefined, null, {
    timeout: 15_000,
  });
  const ok = (name, args) => invokeOk(assert, page, name, args);
  project = await ok("create_project", {
    input: { repoPath: makeRepo(started.home, "reading") },
  });
  await ok("create_thread", { projectId: project.id, input: {} });
  await page.close();
});

after(async () => {
  await browser?.close();
  host?.kill();
});

const message = (id, role, content, minute) => ({
  id,
  threadId: "",
  role,
  content,
  runId: null,
  createdAt: `2026-01-01T00:0${minute}:00Z`,
});

// The colour pairs a conversation draws its text in: [text, background].
const tokenPairs = [
  ["--foreground", "--background"],
  ["--muted-foreground", "--background"],
  ["--kpw-link", "--background"],
  ["--kpw-code-ink", "--kpw-code-bg"],
  ["--foreground", "--kpw-intent-soft"],
];

for (const theme of ["light", "dark"]) {
  describe(`reading in the ${theme} theme`, () => {
    let context;
    let page;
    before(async () => {
      context = await browser.newContext({
        viewport: { width: 1100, height: 900 },
      });
      await context.addInitScript(
        ([t, id]) => {
          localStorage.setItem("vorlik-theme", t);
          localStorage.setItem("kpw.activeProject", JSON.stringify(id));
        },
        [theme, project.id],
      );
      ({ page } = await openPage(context, url));
      await answerCommand(page, "subscribe_run", () => ({ ok: false }));
      await answerCommand(page, "list_thread_messages", () => ({
        ok: [
          message("u1", "user", token, 1),
          message("a1", "assistant", reply, 2),
        ],
      }));
      await threadRow(page, "New thread").click();
      await page
        .getByTestId("assistant-message")
        .locator("ol")
        .waitFor({ timeout: 15_000 });
      await page.mouse.move(0, 0);
      await page.screenshot({
        path: join(outDir(), `browser-reading-${theme}.png`),
      });
    });
    after(() => context?.close());

    test("the conversation's colour pairs read at 4.5:1 or better", async () => {
      const ratios = await page.evaluate(
        ([pairs, measure]) => {
          const contrast = new Function(`return (${measure})`)();
          return pairs.map(([ink, paper]) => {
            const probe = document.createElement("div");
            probe.style.background = "var(--background)";
            probe.innerHTML = `<div style="background: var(${paper})"><span style="color: var(${ink})">Aa</span></div>`;
            document.body.append(probe);
            const { ratio } = contrast(probe.querySelector("span"));
            probe.remove();
            return `${ink} on ${paper}: ${ratio.toFixed(2)}`;
          });
        },
        [tokenPairs, contrastOf.toString()],
      );
      for (const line of ratios)
        assert.ok(Number(line.split(": ")[1]) >= 4.5, line);
    });

    test("a code block reads in its colours and scrolls sideways inside the column", async () => {
      const code = page.getByTestId("assistant-message").locator("pre code");
      const { ratio } = await code.evaluate(contrastOf);
      assert.ok(ratio >= 4.5, `code measures ${ratio.toFixed(2)}:1`);
      const column = await page
        .getByTestId("message-list")
        .locator("> div")
        .boundingBox();
      const pre = page.getByTestId("assistant-message").locator("pre");
      const box = await pre.boundingBox();
      assert.ok(
        box.x + box.width <= column.x + column.width,
        "the block stays in the column",
      );
      assert.ok(await pre.evaluate((el) => el.scrollWidth > el.clientWidth));
      await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
      await page.mouse.wheel(300, 0);
      await page.waitForFunction(
        (el) => el.scrollLeft > 0,
        await pre.elementHandle(),
      );
    });

    test("lists keep their markers, task lists their boxes, and a quote is set apart", async () => {
      const reply = page.getByTestId("assistant-message");
      const style = (selector, property) =>
        reply
          .locator(selector)
          .first()
          .evaluate((el, p) => getComputedStyle(el)[p], property);
      assert.equal(await style("ol", "listStyleType"), "decimal");
      assert.equal(await style("ol ul", "listStyleType"), "circle");
      assert.ok(parseFloat(await style("ol", "paddingLeft")) > 0);
      assert.ok(parseFloat(await style("ol ul", "paddingLeft")) > 0);
      assert.equal(
        await style("ul.contains-task-list", "listStyleType"),
        "none",
      );
      const boxes = reply.getByRole("checkbox");
      assert.equal(await boxes.count(), 2);
      assert.equal(await boxes.first().isChecked(), true);
      assert.equal(await boxes.last().isChecked(), false);
      const quote = reply.locator("blockquote");
      assert.ok(parseFloat(await style("blockquote", "borderLeftWidth")) >= 2);
      const { ratio } = await quote.evaluate(contrastOf);
      assert.ok(ratio >= 4.5, `the quote measures ${ratio.toFixed(2)}:1`);
    });

    test("an image that cannot load shows its alt text", async () => {
      const image = page
        .getByTestId("assistant-message")
        .getByRole("img", { name: "diagram of the flow" });
      await image.waitFor();
      assert.equal(await image.textContent(), "diagram of the flow");
      assert.equal(
        await page.getByTestId("assistant-message").locator("img").count(),
        0,
      );
    });

    test("a long unbroken token wraps inside the user's bubble", async () => {
      const column = await page
        .getByTestId("message-list")
        .locator("> div")
        .boundingBox();
      const bubble = page.getByTestId("user-message").locator("> div").first();
      const box = await bubble.boundingBox();
      assert.ok(box.x >= column.x, "the token's start lies in the column");
      assert.ok(
        box.x + box.width <= column.x + column.width,
        `the bubble is ${box.width}px wide`,
      );
    });
  });
}
