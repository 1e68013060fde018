import { describe, expect, it } from "vitest";

import { errorLine, readRunError } from "./runErrorText";

const titles: Record<string, string> = { thr_42: "Fix the login" };
const read = (message: string) => readRunError(message, (id) => titles[id]);

describe("a run's failure as shown", () => {
  it.each([
    [
      "Another agent is already running in this repository (thread thr_42). Stop it before starting this run.",
      "Another agent is already running in this repository (thread “Fix the login”). Stop it before starting this run.",
      null,
    ],
    [
      "Another agent is already running in this repository (thread thr_gone). Stop it before starting this run.",
      "Another agent is already running in this repository (thread thr_gone). Stop it before starting this run.",
      null,
    ],
    [
      'Azure OpenAI 401 Unauthorized: {\n  "error": {"code": "401", "message": "Access denied due to invalid subscription key."}\n}',
      "Azure OpenAI 401 Unauthorized: Access denied due to invalid subscription key.",
      "azure",
    ],
    [
      'Anthropic 403 Forbidden: {"type":"error","error":{"type":"permission_error","message":"Your key lacks access."}}',
      "Anthropic 403 Forbidden: Your key lacks access.",
      "anthropic",
    ],
    [
      "OpenAI 500 Internal Server Error: upstream broke",
      "OpenAI 500 Internal Server Error: upstream broke",
      null,
    ],
    [
      'OpenAI 429 Too Many Requests: {"error":{"message":"Slow down."}}',
      "OpenAI 429 Too Many Requests: Slow down.",
      null,
    ],
    [
      "Cerebras is not configured. Add your Cerebras API key in Settings (get one at https://cloud.cerebras.ai).",
      "Cerebras is not configured. Add your Cerebras API key in Settings (get one at https://cloud.cerebras.ai).",
      "cerebras",
    ],
    ["connection refused", "connection refused", null],
  ])("%s", (message, text, provider) => {
    expect(read(message)).toEqual({ text, provider });
  });
});

it("a card's error is the same one line as the banner's", () => {
  expect(errorLine('Grok 401 Unauthorized: {"error": "Incorrect API key provided"}')).toBe(
    "Grok 401 Unauthorized: Incorrect API key provided",
  );
  expect(errorLine("aborted")).toBe("aborted");
});
