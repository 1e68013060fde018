// Messages are parsed one per idle moment, each in a task of its own with the drawing it
// brings, so that a thread opening with a screenful of replies never parses them in one long
// task. The first parses after a page load would run cold code (the parser's functions are
// compiled and tuned as they are first used, and one reply parsed cold holds the page for
// tens of milliseconds): small texts of each kind of markdown are parsed first, a few rounds
// of them, while the page waits for the thread's history.
export const warmupTexts: readonly string[] = [
  "Plain words.",
  "# Title\n\n## Section\n\nA paragraph.",
  "Some *soft*, **strong** and `inline code`, ~~struck~~, [a link](https://example.org/a) and https://example.org/b",
  "- one\n- two\n  - nested\n\n1. first\n2. second\n\n- [ ] open\n- [x] done",
  "| name | value |\n|---|---|\n| a | 1 |",
  "```ts\nconst a = 1;\n```\n\n> quoted\n\n---",
  "<b>bold</b> and <br> inline HTML",
];
const rounds = 4;

type Schedule = (step: () => void) => void;

const whenIdle: Schedule = (step) => {
  if (typeof requestIdleCallback === "function") requestIdleCallback(step, { timeout: 200 });
  else setTimeout(step, 1);
};

export interface ParseQueue {
  // Begins the warm-up.
  start(): void;
  // Parses `text` in a later step, after the warm-up and the texts asked for before it, then
  // calls `parsed`; the returned function withdraws a request not yet served.
  request(text: string, parsed: () => void): () => void;
  // Runs `steps` one to a step once the warm-up is over, whenever no text waits.
  after(steps: readonly (() => void)[]): void;
}

// `warm` parses a warm-up text without keeping it; `parse` parses a requested one for its drawing.
export function createParseQueue(
  warm: (text: string) => unknown,
  parse: (text: string) => unknown,
  schedule = whenIdle,
): ParseQueue {
  const warmups = warmupTexts.length * rounds;
  let warmed = 0;
  const waiting = new Set<{ text: string; parsed: () => void }>();
  const later: (() => void)[] = [];
  let scheduled = false;
  const next = () => {
    if (scheduled || (warmed === warmups && waiting.size === 0 && later.length === 0)) return;
    scheduled = true;
    schedule(step);
  };
  const step = () => {
    scheduled = false;
    if (warmed < warmups) {
      // The plainest text first: the first parse also builds the parser's common parts.
      warm(warmupTexts[warmed % warmupTexts.length]);
      warmed++;
    } else {
      const [first] = waiting;
      if (first) {
        waiting.delete(first);
        parse(first.text);
        first.parsed();
      } else {
        later.shift()?.();
      }
    }
    next();
  };
  return {
    start: next,
    request(text, parsed) {
      const entry = { text, parsed };
      waiting.add(entry);
      next();
      return () => void waiting.delete(entry);
    },
    after(steps) {
      later.push(...steps);
      next();
    },
  };
}
