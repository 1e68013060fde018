// A model on loopback that speaks the chat-completions stream, for the suites and benchmarks
// that drive a real run: Azure OpenAI's endpoint is pointed at it as a user would.
import { createServer } from "node:http";

export const sse = (event) => `data: ${JSON.stringify(event)}\n\n`;
export const delta = (d, finish = null) =>
  sse({ choices: [{ index: 0, delta: d, finish_reason: finish }] });
export const done = "data: [DONE]\n\n";

// A whole answer that asks for one tool.
export const toolCall = (name, args) =>
  delta({
    tool_calls: [
      { index: 0, id: "call_1", type: "function", function: { name, arguments: JSON.stringify(args) } },
    ],
  }) +
  delta({}, "tool_calls") +
  done;

// The stream's closing chunk after `text`.
export const lastWords = (text) => delta({ content: text }, "stop") + done;

// Whether the request already carries a tool's result: the model then answers in words.
export const hasToolResult = (body) => (body.messages ?? []).some((m) => m.role === "tool");

// Starts the model; `answer(body, res)` writes each response after its headers went out.
// Resolves to the server and the endpoint to give Azure OpenAI.
export async function startFakeModel(answer) {
  const server = createServer((req, res) => {
    // Only chat requests are answered; a model list is left to the app's own.
    if (req.method !== "POST") {
      req.resume();
      res.writeHead(404).end();
      return;
    }
    const parts = [];
    req.on("data", (part) => parts.push(part));
    req.on("end", () => {
      res.writeHead(200, { "content-type": "text/event-stream" });
      res.flushHeaders();
      answer(JSON.parse(Buffer.concat(parts).toString("utf8") || "{}"), res);
    });
  });
  server.listen(0, "127.0.0.1");
  await new Promise((resolve) => server.once("listening", resolve));
  return { server, endpoint: `http://127.0.0.1:${server.address().port}/openai/v1` };
}
