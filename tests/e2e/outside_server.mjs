// A server on loopback standing for the rest of the world: it answers every request empty and
// notes the path, so a suite can show that a page asked nothing of it.
import { createServer } from "node:http";

export async function listenOutside() {
  const seen = [];
  const server = createServer((request, response) => {
    seen.push(request.url);
    response.end();
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return { url: `http://127.0.0.1:${server.address().port}`, seen, close: () => server.close() };
}
