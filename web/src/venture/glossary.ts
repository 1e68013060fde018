export interface Term {
  term: string;
  words: readonly string[];
  definition: string;
}

export const glossary: readonly Term[] = [
  {
    term: "ICP",
    words: ["ICP"],
    definition:
      "Ideal customer profile — the specific first group of people you're building for and testing with.",
  },
  {
    term: "GTM",
    words: ["GTM"],
    definition: "Go-to-market — how you'll actually reach and win those first customers.",
  },
  {
    term: "positioning",
    words: ["positioning"],
    definition:
      "The one clear idea of what you are and who you're for, set against the alternatives.",
  },
  {
    term: "PRD",
    words: ["PRD"],
    definition:
      'Product requirements document — what to build and what "done" means, written for whoever builds it.',
  },
  {
    term: "MVP",
    words: ["MVP"],
    definition:
      "Minimum viable product — the smallest version worth building to test the next big question.",
  },
  {
    term: "assumption",
    words: ["assumption", "assumptions"],
    definition: "Something you believe must be true for the idea to work, but haven't proven yet.",
  },
  {
    term: "evidence",
    words: ["evidence"],
    definition:
      "A concrete observation from the real world — an interview, a test, a source — not an opinion.",
  },
  {
    term: "checkpoint",
    words: ["checkpoint", "gate"],
    definition: "A moment to decide honestly whether to keep going, go back, pivot, or stop.",
  },
  {
    term: "pivot",
    words: ["pivot"],
    definition: "Keeping the venture but meaningfully changing the idea, customer, or problem.",
  },
];

export type Piece = string | { text: string; definition: string };

const byWord = new Map(
  glossary.flatMap((t) => t.words.map((w) => [w.toLowerCase(), t.definition])),
);
// Longer words first, so "assumptions" is not cut at "assumption".
const pattern = new RegExp(
  `\\b(${[...byWord.keys()].sort((a, b) => b.length - a.length).join("|")})\\b`,
  "gi",
);

// The text cut at whole-word glossary matches, each match keeping its own letter case.
export function splitGlossary(text: string): Piece[] {
  const pieces: Piece[] = [];
  let at = 0;
  for (const match of text.matchAll(pattern)) {
    const start = match.index ?? 0;
    if (start > at) pieces.push(text.slice(at, start));
    pieces.push({ text: match[0], definition: byWord.get(match[0].toLowerCase()) ?? "" });
    at = start + match[0].length;
  }
  if (at < text.length) pieces.push(text.slice(at));
  return pieces;
}
