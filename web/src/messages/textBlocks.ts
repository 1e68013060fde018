// Long texts are drawn as blocks of whole lines, so a change near the end lays out and parses
// only its own block. `mayCutBefore` sees every line once, in order, and says whether a block
// may end before it; a block ends at the first such line once it holds `size` characters.
function cutLines(text: string, size: number, mayCutBefore: (line: string) => boolean): string[] {
  const blocks: string[] = [];
  let start = 0;
  let at = 0;
  while (at < text.length) {
    const newline = text.indexOf("\n", at);
    const end = newline < 0 ? text.length : newline + 1;
    if (mayCutBefore(text.slice(at, end)) && at - start >= size) {
      blocks.push(text.slice(start, at));
      start = at;
    }
    at = end;
  }
  if (start < text.length || blocks.length === 0) blocks.push(text.slice(start));
  return blocks;
}

// Plain text: every block but the last stays the same while the text grows.
export const plainBlocks = (text: string, size: number) => cutLines(text, size, () => true);

const fenceMark = /^ {0,3}(`{3,}|~{3,})/;

// Markdown: blocks begin only at an unindented line after a blank one outside fenced code, so
// paragraphs, lists, tables and code stay whole. What refers across blocks (link references,
// footnotes, HTML spanning blank lines) is drawn as its own block would draw it.
export function markdownBlocks(text: string, size: number): string[] {
  let fence: string | null = null;
  let afterBlank = false;
  return cutLines(text, size, (line) => {
    const may = fence === null && afterBlank && /^\S/.test(line);
    const mark = fenceMark.exec(line)?.[1];
    if (mark && fence === null) fence = mark;
    else if (mark && mark[0] === fence?.[0] && mark.length >= fence.length && line.trim() === mark)
      fence = null;
    afterBlank = line.trim() === "";
    return may;
  });
}
