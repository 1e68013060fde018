// The workspace panel's frames in the real window under WebKitWebDriver: previews show in the
// app's page only inside frames that run no script, and the prototype viewer's history follows
// links although the frame is of another origin. Run under a virtual display with VORLIK_BINARY
// naming the application.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";

import { openSession, person, startDriver, until, webDriverCall } from "./support.mjs";

const binary = process.env.VORLIK_BINARY;
const outDir = process.env.VORLIK_E2E_OUT ?? tmpdir();
const home = mkdtempSync(join(tmpdir(), "vorlik-workspace-window-"));
const designs = join(home, "designs");

let driver;
let base;
let session;
let me;
let project;

const wd = (method, path, body) => webDriverCall(base, method, `/session/${session}${path}`, body);
const elementKey = "element-6066-11e4-a52e-4f735466cecf";

async function invoke(name, args) {
  const text = await wd("POST", "/execute/async", {
    script:
      "const done = arguments[arguments.length - 1];" +
      "window.__VORLIK_IPC__.invoke(arguments[0], arguments[1]).then(" +
      "v => done(JSON.stringify({ ok: v })), e => done(JSON.stringify({ err: e })));",
    args: [name, args],
  });
  const answer = JSON.parse(text);
  assert.ok("ok" in answer, `${name}: ${JSON.stringify(answer.err)}`);
  return answer.ok;
}

const write = (path, text) => {
  mkdirSync(join(path, ".."), { recursive: true });
  writeFileSync(path, text);
};

// A one-page PDF that says `text`, written out by hand with its cross-reference table.
function onePagePdf(text) {
  const objects = [
    "<< /Type /Catalog /Pages 2 0 R >>",
    "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
    null,
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
  ];
  const stream = `BT /F1 24 Tf 40 100 Td (${text}) Tj ET`;
  objects[3] = `<< /Length ${stream.length} >>\nstream\n${stream}\nendstream`;
  let out = "%PDF-1.4\n";
  const offsets = objects.map((body, i) => {
    const at = out.length;
    out += `${i + 1} 0 obj\n${body}\nendobj\n`;
    return at;
  });
  const xref = out.length;
  out += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const at of offsets) out += `${String(at).padStart(10, "0")} 00000 n \n`;
  out += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return out;
}

const page = (title, links) =>
  `<!doctype html><title>${title}</title><h1>${title}</h1>${links
    .map((l) => `<p><a href="${l}">${l}</a></p>`)
    .join("")}<script>document.body.dataset.ran = "yes"</script>`;

const location = () =>
  me.run("return document.querySelector('[data-testid=prototype-location]')?.textContent ?? ''");
const disabled = (label) =>
  me.run(`return document.querySelector('button[aria-label="${label}"]')?.disabled ?? null`);
const intoFrame = async () => {
  const frame = await me.find("aside iframe");
  await wd("POST", "/frame", { id: { [elementKey]: frame } });
};
const outOfFrame = () => wd("POST", "/frame/parent", {});

before(async () => {
  assert.ok(binary, "VORLIK_BINARY must name the application");
  ({ driver, base } = await startDriver(home, { VORLIK_DESIGNS_DIR: designs }));
  session = await openSession(base, binary);
  me = person(base, session);
  await until("the bridge", () => me.run("return !!window.__VORLIK_IPC__"));
  const repo = join(home, "demo");
  mkdirSync(repo);
  assert.equal(spawnSync("git", ["-C", repo, "init", "-q"]).status, 0);
  project = await invoke("create_project", { input: { repoPath: repo } });
  const root = join(designs, project.id);
  write(join(root, "site", "index.html"), page("Home", ["about.html", "team.html"]));
  write(join(root, "site", "about.html"), page("About", ["index.html", "team.html"]));
  write(join(root, "site", "team.html"), page("Team", ["index.html"]));
  write(join(root, "files", "deck.pdf"), onePagePdf("Deck page one"));
  await invoke("create_thread", { projectId: project.id, input: {} });
  await me.run(
    `localStorage.setItem("kpw.activeProject", JSON.stringify(arguments[0]));
     localStorage.setItem("kpw.workspace.tab", JSON.stringify("design"));
     localStorage.setItem("kpw.workspace.open", "true");
     return null`,
    [project.id],
  );
  await me.reload();
  await me.click("[data-testid=thread-row] button");
});

after(async () => {
  if (session) await webDriverCall(base, "DELETE", `/session/${session}`).catch(() => {});
  driver?.kill();
});

test("a prototype shows in a frame that runs no script", async () => {
  await me.click("[aria-label='Open Home']");
  await until("the viewer", async () => (await location()).includes("index.html"));
  assert.equal(await me.run("return document.querySelector('aside iframe').getAttribute('sandbox')"), "allow-same-origin");
  await intoFrame();
  await until("the home page", async () => (await me.run("return document.title")) === "Home");
  assert.equal(await me.run("return document.body.dataset.ran ?? null"), null);
  await outOfFrame();
  const shot = join(outDir, "window-workspace-prototype.png");
  assert.equal(spawnSync("import", ["-window", "root", shot], { timeout: 20_000 }).status, 0);
});

test("Link, Back, then a new link leaves Forward disabled", async () => {
  assert.equal(await disabled("Back"), true);
  await intoFrame();
  await me.click("//a[normalize-space()='about.html']");
  await outOfFrame();
  await until("the about page in the history", async () => (await location()).includes("about.html"));
  assert.equal(await disabled("Back"), false);
  await me.click("button[aria-label='Back']");
  await until("back home", async () => (await location()).includes("index.html"));
  assert.equal(await disabled("Forward"), false);
  await intoFrame();
  await until("the home page", async () => (await me.run("return document.title")) === "Home");
  await me.click("//a[normalize-space()='team.html']");
  await outOfFrame();
  await until("the team page in the history", async () => (await location()).includes("team.html"));
  assert.equal(await disabled("Forward"), true);
  assert.equal(await disabled("Back"), false);
});

test("a saved PDF, which the window's script-less frame cannot draw, offers to reveal itself", async () => {
  await me.click("//button[normalize-space()='All artifacts']");
  await me.click("[aria-label='Open deck.pdf']");
  await until("the viewer", async () => (await location()).includes("deck.pdf"));
  await me.find("//button[normalize-space()='Reveal deck.pdf']");
  assert.equal(await me.run("return document.querySelectorAll('aside iframe').length"), 0);
});

test("the app's page itself never turns into a preview", async () => {
  await me.run(`window.location.href = arguments[0]; return null`, [
    `vorlik-preview://localhost/artifact/${project.id}/site/`,
  ]);
  await new Promise((resolve) => setTimeout(resolve, 1000));
  assert.equal(await wd("GET", "/url"), "vorlik://app/index.html");
});
