// The settings screen in Chromium against the test host: the provider fields and what a saved
// key leaves on the page, a ChatGPT sign-in through a fake sign-in service, the appearance
// choices across a reload, the about rows, and a picture of each section in both themes beside
// the suite's other screenshots.
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import {
  chmodSync,
  existsSync,
  mkdirSync,
  readFileSync,
  writeFileSync,
} from "node:fs";
import { createServer } from "node:http";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";

import {
  answerCommand,
  failCommand,
  invokeOk,
  launchBrowser,
  openPage,
  outDir,
  scratch,
  sidebarOf,
  startHost,
} from "./support.mjs";

let browser;
let host;
let url;
let home;
let service;
let opened;

const providers = [
  ["claude", "Claude Code"],
  ["codex", "Codex"],
  ["chatgpt", "ChatGPT"],
  ["anthropic", "Anthropic"],
  ["openai", "OpenAI"],
  ["azure", "Azure OpenAI"],
  ["grok", "Grok"],
  ["ollama", "Ollama Cloud"],
  ["openrouter", "OpenRouter"],
  ["huggingface", "Hugging Face"],
  ["cerebras", "Cerebras"],
];

// Provider statuses for the one test whose stored key would have the real command list that
// provider's models over the network.
const statuses = providers.map(([provider, label], i) => ({
  provider,
  label,
  available: i % 3 === 0,
  detail:
    i % 3 === 0 ? `${label} at its default address` : "No API key configured",
  models:
    i % 3 === 0
      ? ["model-a", "model-b", "model-c", "model-d", "model-e", "model-f"]
      : [],
  fastModels: [],
  hiddenModels: [],
  configHint: i % 3 === 0 ? null : `Add your ${label} API key in Settings.`,
}));

async function serveStatuses(page) {
  await page.route("**/ipc/provider_statuses", (route) =>
    route.fulfill({
      status: 200,
      contentType: "application/json",
      body: JSON.stringify({ ok: statuses }),
    }),
  );
}

const secretFields = [
  ["anthropic", "anthropicApiKey", "Anthropic API key"],
  ["openai", "openaiApiKey", "OpenAI API key"],
  ["azure", "azureApiKey", "Azure OpenAI API key"],
  ["grok", "grokApiKey", "xAI API key"],
  ["ollama", "ollamaApiKey", "Ollama Cloud API key"],
  ["openrouter", "openrouterApiKey", "OpenRouter API key"],
  ["huggingface", "huggingfaceApiKey", "Hugging Face access token"],
  ["cerebras", "cerebrasApiKey", "Cerebras API key"],
];

const base64url = (text) => Buffer.from(text).toString("base64url");

// The ChatGPT sign-in service: its authorization page sends the browser straight back with a
// code, and its token endpoint answers the exchange with an account; both record what came.
async function startSignInService() {
  const seen = { authorize: [], token: [] };
  const idToken = [
    base64url('{"alg":"none"}'),
    base64url(
      JSON.stringify({
        email: "ada@example.com",
        "https://api.openai.com/auth": { chatgpt_plan_type: "plus" },
      }),
    ),
    "sig",
  ].join(".");
  const server = createServer((req, res) => {
    const at = new URL(req.url, "http://127.0.0.1");
    if (req.method === "GET" && at.pathname === "/oauth/authorize") {
      seen.authorize.push(at.searchParams);
      const back = new URL(at.searchParams.get("redirect_uri"));
      back.searchParams.set("code", "e2e-code");
      back.searchParams.set("state", at.searchParams.get("state"));
      res.writeHead(302, { Location: back.href }).end();
    } else if (req.method === "POST" && at.pathname === "/oauth/token") {
      let body = "";
      req.on("data", (chunk) => (body += chunk));
      req.on("end", () => {
        seen.token.push(new URLSearchParams(body));
        res.writeHead(200, { "Content-Type": "application/json" });
        res.end(
          JSON.stringify({
            access_token: "e2e-access-token",
            refresh_token: "e2e-refresh-token",
            expires_in: 3600,
            id_token: idToken,
          }),
        );
      });
    } else {
      res.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return { server, seen, url: `http://127.0.0.1:${server.address().port}` };
}

// Stands in for xdg-open: the host "opens" the sign-in page by writing its address here, and
// the test's own browser goes there, as the user's would.
function fakeOpener(dir) {
  const bin = join(dir, "bin");
  mkdirSync(bin, { recursive: true });
  const log = join(dir, "opened.txt");
  const script = join(bin, "xdg-open");
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${log}'\n`);
  chmodSync(script, 0o755);
  return {
    bin,
    urls: () =>
      existsSync(log)
        ? readFileSync(log, "utf8").split("\n").filter(Boolean)
        : [],
  };
}

// A Claude CLI that lists two models of its own beside the built-in four.
function fakeClaude(dir) {
  const script = join(dir, "claude");
  writeFileSync(
    script,
    `#!/bin/sh\necho '{"models":["claude-e2e-a","claude-e2e-b"]}'\n`,
  );
  chmodSync(script, 0o755);
  return script;
}

before(async () => {
  assert.ok(
    process.env.VORLIK_TESTHOST,
    "VORLIK_TESTHOST must name the test host",
  );
  home = scratch("vorlik-settings-");
  service = await startSignInService();
  opened = fakeOpener(home);
  // No provider key from the machine: the statuses never list models over the network.
  const noKeys = Object.fromEntries(
    [
      "VORLIK_OLLAMA_API_KEY",
      "OLLAMA_API_KEY",
      "VORLIK_OPENROUTER_API_KEY",
      "OPENROUTER_API_KEY",
      "VORLIK_HF_TOKEN",
      "HF_TOKEN",
      "VORLIK_CEREBRAS_API_KEY",
      "CEREBRAS_API_KEY",
    ].map((name) => [name, ""]),
  );
  const started = startHost(
    {
      ...noKeys,
      HOME: home,
      VORLIK_REPO_ROOTS: join(home, "code"),
      VORLIK_CLAUDE_BIN: fakeClaude(home),
      PATH: `${opened.bin}:${process.env.PATH}`,
    },
    ["--chatgpt-auth-url", service.url, "--chatgpt-callback-port", "0"],
  );
  host = started.host;
  url = await started.url;
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  host?.kill();
  service?.server.close();
});

// A page with the settings screen opened from the sidebar, as a person opens it.
async function openSettings(
  context,
  section = "Providers",
  { stubStatuses = false } = {},
) {
  const shown = await openPage(context, url);
  if (stubStatuses) await serveStatuses(shown.page);
  await sidebarOf(shown.page).getByRole("button", { name: "Settings" }).click();
  const nav = shown.page.getByRole("complementary", {
    name: "Settings sections",
  });
  await nav.getByRole("button", { name: section }).click();
  await shown.page.getByRole("heading", { level: 1, name: section }).waitFor();
  return { ...shown, nav };
}

const input = (page, provider, key) =>
  page.locator(`#provider-${provider}-${key}`);

describe("the providers section", () => {
  let context;
  before(async () => {
    context = await browser.newContext({
      viewport: { width: 1280, height: 900 },
    });
  });
  after(() => context?.close());

  test("shows every field with its label and placeholder", async () => {
    const { page, problems } = await openSettings(context);
    const config = await invokeOk(assert, page, "get_provider_config", {});
    // A path is called auto-detected only where the card does not say its CLI was not found.
    const detected = async (provider, path) => {
      const card = page.getByTestId(`provider-card-${provider}`);
      await card.waitFor();
      return (await card.textContent()).includes("CLI not found")
        ? `not found at ${path}`
        : `auto-detected: ${path}`;
    };
    const expected = [
      [
        "claude",
        "claudeBinPath",
        "Claude Code CLI path",
        await detected("claude", config.claudeBinPath),
      ],
      [
        "codex",
        "codexBinPath",
        "Codex CLI path",
        await detected("codex", config.codexBinPath),
      ],
      [
        "anthropic",
        "anthropicBaseUrl",
        "Base URL (optional)",
        "default: https://api.anthropic.com",
      ],
      [
        "azure",
        "azureBaseUrl",
        "Endpoint URL",
        config.azureBaseUrl ||
          "https://your-resource.openai.azure.com/openai/v1",
      ],
      ...secretFields.map(([p, k, label]) => [p, k, label, "not set"]),
    ];
    for (const [provider, key, label, placeholder] of expected) {
      const card = page.getByTestId(`provider-card-${provider}`);
      const field = card.getByLabel(label, { exact: true });
      assert.equal(
        await field.getAttribute("id"),
        `provider-${provider}-${key}`,
      );
      assert.equal(await field.getAttribute("placeholder"), placeholder, label);
      assert.equal(
        await field.getAttribute("type"),
        key.endsWith("Key") ? "password" : "text",
      );
      assert.equal(await field.inputValue(), "");
    }
    assert.equal(await page.getByTestId(/^provider-card-/).count(), 11);
    await page.getByRole("button", { name: "Sign in with ChatGPT" }).waitFor();
    // Six models: four badges, then the rest counted.
    await page
      .getByTestId("provider-card-claude")
      .getByText("+2 more")
      .waitFor();
    assert.deepEqual(problems, []);
    await page.close();
  });

  test("a saved key shows as configured and never comes back to the page", async () => {
    const { page, calls } = await openSettings(context, "Providers", {
      stubStatuses: true,
    });
    const secret = "sk-settings-secret-4711";
    const field = input(page, "openai", "openaiApiKey");
    const save = page
      .getByTestId("provider-card-openai")
      .getByRole("button", { name: "Save" });
    assert.ok(await save.isDisabled(), "Save waits for a typed key");
    await field.click();
    await page.keyboard.type(`  ${secret} `);
    await save.click();
    await page.getByText("OpenAI configuration saved").waitFor();
    await page.waitForFunction(
      () =>
        document.querySelector("#provider-openai-openaiApiKey")?.placeholder ===
        "configured — enter a new key to replace",
    );
    assert.equal(await field.inputValue(), "");
    assert.ok(await save.isDisabled());
    const sent = calls.filter((c) => c.name === "update_provider_config");
    assert.deepEqual(
      sent.map((c) => c.args),
      [{ input: { openaiApiKey: secret } }],
    );
    await page
      .getByTestId("provider-card-openai")
      .getByRole("button", { name: "Remove" })
      .waitFor();
    assert.ok(!(await page.content()).includes(secret));

    // Nor after a reload, whatever the page reads.
    const answers = [];
    page.on("response", async (response) => {
      if (new URL(response.url()).pathname.startsWith("/ipc/"))
        answers.push(await response.text());
    });
    await page.reload();
    await serveStatuses(page);
    await sidebarOf(page).getByRole("button", { name: "Settings" }).click();
    await page.waitForFunction(
      () =>
        document.querySelector("#provider-openai-openaiApiKey")?.placeholder ===
        "configured — enter a new key to replace",
    );
    assert.equal(await field.inputValue(), "");
    assert.ok(!(await page.content()).includes(secret));
    assert.ok(
      answers.length > 0 && answers.every((text) => !text.includes(secret)),
    );

    await page
      .getByTestId("provider-card-openai")
      .getByRole("button", { name: "Remove" })
      .click();
    await page.getByText("OpenAI key removed").waitFor();
    await page.waitForFunction(
      () =>
        document.querySelector("#provider-openai-openaiApiKey")?.placeholder ===
        "not set",
    );
    await page.close();
  });

  test("a path saved shows in its field, and saving it empty goes back to the detected one", async () => {
    const { page, calls } = await openSettings(context);
    const field = input(page, "claude", "claudeBinPath");
    const card = page.getByTestId("provider-card-claude");
    const detected = await field.getAttribute("placeholder");
    await field.click();
    await page.keyboard.type("/opt/tools/claude");
    await card.getByRole("button", { name: "Save" }).click();
    await page.getByText("Claude Code configuration saved").waitFor();
    await card.getByRole("button", { name: "Remove" }).waitFor();
    assert.equal(await field.inputValue(), "/opt/tools/claude");
    assert.equal(await field.getAttribute("placeholder"), "");

    await field.click();
    await page.keyboard.press("ControlOrMeta+A");
    await page.keyboard.press("Backspace");
    await card.getByRole("button", { name: "Save" }).click();
    await page.waitForFunction(
      (want) =>
        document.querySelector("#provider-claude-claudeBinPath")
          ?.placeholder === want,
      detected,
    );
    assert.equal(await card.getByRole("button", { name: "Remove" }).count(), 0);
    const sent = calls
      .filter((c) => c.name === "update_provider_config")
      .map((c) => c.args.input);
    assert.deepEqual(sent, [
      { claudeBinPath: "/opt/tools/claude" },
      { claudeBinPath: null },
    ]);
    await page.close();
  });

  test("a sign-in waits for the browser and can be cancelled; a signed-in account signs out", async () => {
    const { page, calls } = await openSettings(context);
    const card = page.getByTestId("provider-card-chatgpt");
    const signIn = card.getByRole("button", { name: "Sign in with ChatGPT" });
    const pagesOpened = async (count) => {
      for (let i = 0; i < 100 && opened.urls().length < count; ++i)
        await page.waitForTimeout(50);
      assert.equal(opened.urls().length, count);
      return opened.urls()[count - 1];
    };

    await signIn.click();
    assert.ok(
      await card
        .getByRole("button", { name: "Waiting for browser…" })
        .isDisabled(),
    );
    await pagesOpened(1);
    const restoreCancel = await failCommand(
      page,
      "chatgpt_login_cancel",
      "Cancel went wrong",
    );
    await card.getByRole("button", { name: "Cancel" }).click();
    await page.getByText("Cancel went wrong").waitFor();
    await restoreCancel();
    await card.getByRole("button", { name: "Cancel" }).click();
    await page.getByText("ChatGPT sign-in cancelled").waitFor();
    await signIn.waitFor();
    assert.deepEqual(
      calls.map((c) => c.name).filter((n) => n.startsWith("chatgpt_")),
      ["chatgpt_login", "chatgpt_login_cancel", "chatgpt_login_cancel"],
    );

    // Signed in through the service: the browser comes back to the app's page, and the card
    // shows the plan, the address and a way out.
    await signIn.click();
    const authorize = await pagesOpened(2);
    assert.ok(authorize.startsWith(`${service.url}/oauth/authorize?`));
    const tab = await page.context().newPage();
    await tab.goto(authorize);
    await tab.getByRole("heading", { name: "Signed in" }).waitFor();
    await tab.close();
    await page
      .getByText("Signed in as ada@example.com", { exact: true })
      .waitFor();
    // The status line comes from the account as the native side now holds it.
    await card.getByText("Signed in as ada@example.com · plus").waitFor();
    await card.getByText("ada@example.com", { exact: true }).waitFor();
    await card.getByText("plus", { exact: true }).waitFor();
    const asked = service.seen.authorize.at(-1);
    const exchanged = service.seen.token.at(-1);
    assert.equal(exchanged.get("code"), "e2e-code");
    assert.equal(
      createHash("sha256")
        .update(exchanged.get("code_verifier"))
        .digest("base64url"),
      asked.get("code_challenge"),
    );
    assert.equal(exchanged.get("redirect_uri"), asked.get("redirect_uri"));

    await card.getByRole("button", { name: "Sign out" }).click();
    await page.getByText("Signed out of ChatGPT").waitFor();
    await signIn.waitFor();
    const view = await invokeOk(assert, page, "get_provider_config", {});
    assert.equal(view.chatgptConnected, false);
    await page.close();
  });

  test("Escape goes back to where the user was", async () => {
    const { page } = await openSettings(context);
    await page.keyboard.press("Escape");
    await sidebarOf(page).waitFor();
    assert.equal(
      await page
        .getByRole("complementary", { name: "Settings sections" })
        .count(),
      0,
    );
    await page.close();
  });
});

describe("the appearance section", () => {
  test("switches the theme, the editor themes and the icons, and they persist", async () => {
    const context = await browser.newContext({
      viewport: { width: 1280, height: 900 },
    });
    const { page } = await openSettings(context, "Appearance");
    const pressed = (scope, name) =>
      scope
        .getByRole("button", { name, exact: true })
        .getAttribute("aria-pressed");
    const lightGroup = page.getByRole("group", { name: "light mode theme" });
    const darkGroup = page.getByRole("group", { name: "dark mode theme" });

    await page.getByRole("button", { name: "Light", exact: true }).click();
    await page.getByText("Currently using light mode.").waitFor();
    assert.match(await page.locator("html").getAttribute("class"), /\blight\b/);
    await lightGroup.getByRole("button", { name: "Solarized Light" }).click();
    await darkGroup.getByRole("button", { name: "Dracula" }).click();
    await page.getByRole("button", { name: "Monochrome" }).click();
    assert.equal(await pressed(page, "Monochrome"), "true");

    await page.reload();
    await sidebarOf(page).getByRole("button", { name: "Settings" }).click();
    await page.getByRole("button", { name: "Appearance" }).click();
    assert.match(await page.locator("html").getAttribute("class"), /\blight\b/);
    assert.equal(await pressed(page, "Light"), "true");
    assert.equal(await pressed(lightGroup, "Solarized Light"), "true");
    assert.equal(await pressed(lightGroup, "GitHub Light"), "false");
    assert.equal(await pressed(darkGroup, "Dracula"), "true");
    assert.equal(await pressed(page, "Monochrome"), "true");
    assert.equal(await pressed(page, "Colored"), "false");

    await page.getByRole("button", { name: "System", exact: true }).click();
    await page
      .getByText(
        /^Currently using (light|dark) mode \(following your system\)\.$/,
      )
      .waitFor();
    await context.close();
  });

  test("with System chosen and a dark system, it reads that dark mode follows the system", async () => {
    const context = await browser.newContext({ colorScheme: "dark" });
    await context.addInitScript(() =>
      localStorage.setItem("vorlik-theme", "system"),
    );
    const { page } = await openSettings(context, "Appearance");
    await page
      .getByText("Currently using dark mode (following your system).")
      .waitFor();
    await context.close();
  });
});

describe("the web search section", () => {
  test("toggles engines, sets the behaviour and keeps the Brave key sealed", async () => {
    const context = await browser.newContext({
      viewport: { width: 1280, height: 900 },
    });
    const { page, calls } = await openSettings(context, "Web search");
    const bing = page.getByRole("switch", { name: "Enable Bing" });
    await bing.click();
    await page.waitForFunction(
      () =>
        document
          .querySelector('[aria-label="Enable Bing"]')
          ?.getAttribute("aria-checked") === "false",
    );
    let view = await invokeOk(assert, page, "get_websearch_config", {});
    assert.deepEqual(view.engines.bing, { enabled: false, weight: 1.0 });
    assert.deepEqual(
      calls
        .filter((c) => c.name === "update_websearch_config")
        .map((c) => c.args),
      [{ input: { engines: { bing: { enabled: false, weight: 1 } } } }],
    );
    await page
      .getByText(
        "Official API — requires a key — inactive until a key is saved",
      )
      .waitFor();

    // The behaviour fields change with the keyboard, as a person picks from a closed list.
    await page.getByLabel("SafeSearch").focus();
    await page.keyboard.press("End");
    await page.getByLabel("Region").focus();
    await page.keyboard.type("de");
    for (let tries = 0; tries < 50; ++tries) {
      view = await invokeOk(assert, page, "get_websearch_config", {});
      if (view.safesearch === "strict" && view.locale === "de-DE") break;
      await page.waitForTimeout(100);
    }
    assert.equal(view.safesearch, "strict");
    assert.equal(view.locale, "de-DE");

    const secret = "brave-settings-secret-0815";
    const key = page.locator("#websearch-brave-key");
    const save = page.getByRole("button", { name: "Save" });
    assert.ok(await save.isDisabled(), "Save waits for a typed key");
    await key.click();
    await page.keyboard.type(` ${secret} `);
    await save.click();
    await page.getByText("Brave API key saved").waitFor();
    await page.waitForFunction(
      () =>
        document.querySelector("#websearch-brave-key")?.placeholder ===
        "configured — enter a new key to replace",
    );
    assert.equal(await key.inputValue(), "");
    view = await invokeOk(assert, page, "get_websearch_config", {});
    assert.equal(view.braveApiKeySet, true);
    assert.ok(!JSON.stringify(view).includes(secret));
    assert.ok(!(await page.content()).includes(secret));
    await page.getByRole("button", { name: "Remove" }).click();
    await page.getByText("Brave API key removed").waitFor();
    view = await invokeOk(assert, page, "get_websearch_config", {});
    assert.equal(view.braveApiKeySet, false);
    await context.close();
  });

  test("a test search shows the hits and the engines that failed", async () => {
    const context = await browser.newContext({
      viewport: { width: 1280, height: 900 },
    });
    const { page } = await openSettings(context, "Web search");
    // The engines themselves are outside services: the answer stands in for them.
    const asked = [];
    await answerCommand(page, "websearch_query", (args) => {
      asked.push(args);
      return {
        ok: {
          hits: [
            {
              url: "https://example.org/kettles",
              title: "Solar kettles compared",
              snippet: "Which kettle boils fastest",
              score: 1.5,
              engines: ["duckduckgo", "bing"],
            },
          ],
          engineErrors: [{ engine: "brave", message: "HTTP 500" }],
          enginesQueried: ["duckduckgo", "brave", "bing"],
        },
      };
    });
    const query = page.getByRole("textbox", { name: "Test search query" });
    await query.click();
    await page.keyboard.press("Enter");
    await page.keyboard.type("solar kettles");
    await page.keyboard.press("Enter");
    await page
      .getByText("1 results from DuckDuckGo, Brave Search, Bing")
      .waitFor();
    await page.getByText("Brave Search: HTTP 500").waitFor();
    await page.getByText("Solar kettles compared").waitFor();
    await page.getByText("https://example.org/kettles").waitFor();
    assert.deepEqual(asked, [{ query: "solar kettles" }]);

    const restore = await failCommand(
      page,
      "websearch_query",
      "search exploded",
    );
    await page.getByRole("button", { name: "Search", exact: true }).click();
    await page.getByText("search exploded").waitFor();
    await restore();
    await context.close();
  });
});

describe("the about section", () => {
  test("shows the version and the local paths", async () => {
    const context = await browser.newContext();
    const { page, nav } = await openSettings(context, "About");
    const info = await invokeOk(assert, page, "app_info", {});
    assert.match(info.version, /^\d+\.\d+\.\d+$/);
    const rows = page.getByRole("definition");
    const text = await rows.allInnerTexts();
    assert.deepEqual(text, [
      `vorlik v${info.version}`,
      info.repoRoots.join("\n") || "none",
      info.dbPath,
      "",
    ]);
    assert.equal(info.dbPath, join(home, "vorlik.db"));
    await nav.getByText(`vorlik · v${info.version}`).waitFor();
    await context.close();
  });
});

for (const theme of ["dark", "light"]) {
  test(`each section pictured in the ${theme} theme`, async () => {
    const context = await browser.newContext({
      viewport: { width: 1280, height: 900 },
    });
    await context.addInitScript(
      (t) => localStorage.setItem("vorlik-theme", t),
      theme,
    );
    const { page, nav } = await openSettings(context);
    await page.getByTestId("provider-card-cerebras").waitFor();
    for (const [section, ready] of [
      ["Providers", () => page.getByTestId("provider-card-cerebras").waitFor()],
      [
        "Appearance",
        () => page.getByRole("group", { name: "dark mode theme" }).waitFor(),
      ],
      [
        "Web search",
        () => page.getByRole("switch", { name: "Enable Bing" }).waitFor(),
      ],
      ["About", () => page.getByRole("definition").first().waitFor()],
    ]) {
      await nav.getByRole("button", { name: section }).click();
      await ready();
      await page.mouse.move(0, 0);
      await page.screenshot({
        path: join(
          outDir(),
          `browser-settings-${section.toLowerCase().replace(" ", "-")}-${theme}.png`,
        ),
        animations: "disabled",
      });
    }
    await context.close();
  });
}
