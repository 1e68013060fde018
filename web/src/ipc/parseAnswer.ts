// A reply's value read from its text. Most replies are small and read at once; a long array
// (the thread list of a project with thousands of threads runs to megabytes) is read a slice
// of elements at a time, with the page's thread given back once a task has read for a while,
// so that no single read holds the page for long. Given back after every slice, the read took
// eight times its own time to finish: each turn let the first screen's drawing run before it,
// and the sidebar, which waits for the list, came last.

const sliceChars = 256 * 1024;
const taskBudgetMs = 12;

const quote = 0x22;
const backslash = 0x5c;
const comma = 0x2c;
const openBracket = 0x5b;
const openBrace = 0x7b;
const closeBracket = 0x5d;
const closeBrace = 0x7d;

// The index of the first comma between elements at or after `from`, or of the bracket that
// closes the array, scanning from `start` (just past the previous boundary); -1 when the text
// ends first.
function boundary(text: string, start: number, from: number): number {
  let depth = 0;
  let inString = false;
  for (let i = start; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (inString) {
      // A long text (a reply of a megabyte) is skipped by the engine's own search, not a
      // character at a time: its end is the next quote not escaped by a backslash.
      const close = text.indexOf('"', i);
      if (close < 0) return -1;
      let slashes = 0;
      while (text.charCodeAt(close - 1 - slashes) === backslash) slashes++;
      i = close;
      inString = slashes % 2 === 1;
    } else if (c === quote) {
      inString = true;
    } else if (c === openBracket || c === openBrace) {
      depth++;
    } else if (c === closeBracket || c === closeBrace) {
      if (depth === 0) return i;
      depth--;
    } else if (c === comma && depth === 0 && i >= from) {
      return i;
    }
  }
  return -1;
}

// A task boundary without the clamping nested timers get.
const yieldToPage = () =>
  new Promise<void>((resolve) => {
    const { port1, port2 } = new MessageChannel();
    port1.onmessage = () => {
      port1.close();
      resolve();
    };
    port2.postMessage(null);
  });

// The slice of elements from `start` to about `sliceChars` further, and the index of the comma or
// bracket that ends it. Records are written without spaces, so the end is usually the first "},{"
// past the mark, found by the engine's own search; a cut there that falls inside a text or a
// nested value leaves a slice that does not read, and the exact scan decides instead.
function nextSlice(body: string, start: number): { slice: unknown[]; end: number } {
  const cut = body.indexOf("},{", start + sliceChars);
  if (cut >= 0) {
    try {
      return { slice: JSON.parse(`[${body.slice(start, cut + 1)}]`) as unknown[], end: cut + 1 };
    } catch {
      // Read again exactly below.
    }
  }
  const end = boundary(body, start, start + sliceChars);
  if (end < 0) throw new SyntaxError("Unexpected end of JSON input");
  return { slice: JSON.parse(`[${body.slice(start, end)}]`) as unknown[], end };
}

export async function parseAnswer(text: string): Promise<unknown> {
  const body = text.trimStart();
  if (body.length <= sliceChars || body[0] !== "[") return JSON.parse(text);
  const items: unknown[] = [];
  let start = 1;
  let taskStart = performance.now();
  for (;;) {
    const { slice, end } = nextSlice(body, start);
    const last = body[end] !== ",";
    // A slice holds at least one element unless it is the whole of an empty array.
    if ((last && body[end] !== "]") || (slice.length === 0 && !(last && start === 1)))
      throw new SyntaxError(`Unexpected token in JSON at position ${end}`);
    for (const item of slice) items.push(item);
    start = end + 1;
    // Also after the last slice: what the caller draws from the list is a task of its own.
    if (last || performance.now() - taskStart >= taskBudgetMs) {
      await yieldToPage();
      taskStart = performance.now();
    }
    if (last) break;
  }
  if (body.slice(start).trim() !== "") throw new SyntaxError("Unexpected text after JSON");
  return items;
}
