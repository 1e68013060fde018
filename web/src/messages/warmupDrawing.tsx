import type { ReactNode } from "react";
import { flushSync } from "react-dom";
import { createRoot, type Root } from "react-dom/client";

import { TooltipProvider } from "../ui/tooltip";

// Each kind of markdown costs WebKit far more the first time it is laid out than after (10-40 ms
// each: emphasis, code and its face, a link, a link's chip, headings, lists, a table), and the
// first reply a window drew met them all in one frame of 75-100 ms. Drawn here one kind to a
// step, out of sight, each is laid out at once; the last step takes them away.
export const drawnWarmupTexts: readonly string[] = [
  "Some *soft*, **strong** and ~~struck~~ words.",
  "Some `inline code`.",
  "[A link](https://example.org/a).",
  "https://example.org/b",
  "# Title\n\n## Section\n\n### Part",
  "- one\n  - nested\n\n1. first\n\n- [x] done",
  "| name | value |\n|---|---|\n| a | 1 |",
  "```ts\nconst a = 1;\n```\n\n> quoted\n\n---",
  "<b>bold</b> and <br> inline HTML",
];

// The steps that draw `drawnWarmupTexts` with `drawBlock` and then take the drawing away.
export function warmupDrawing(drawBlock: (text: string) => ReactNode): (() => void)[] {
  let shown: { host: HTMLDivElement; root: Root } | null = null;
  const drawFirst = (count: number) => () => {
    if (!shown) {
      const host = document.createElement("div");
      host.setAttribute("aria-hidden", "true");
      host.style.cssText =
        "position:fixed;top:0;left:0;width:48rem;visibility:hidden;pointer-events:none";
      document.body.append(host);
      shown = { host, root: createRoot(host) };
    }
    const { host, root } = shown;
    flushSync(() =>
      root.render(
        <TooltipProvider>
          <div className="kpw-markdown text-sm">
            {drawnWarmupTexts.slice(0, count).map((text) => (
              <div key={text}>{drawBlock(text)}</div>
            ))}
          </div>
        </TooltipProvider>,
      ),
    );
    void host.offsetHeight;
  };
  const takeAway = () => {
    shown?.root.unmount();
    shown?.host.remove();
    shown = null;
  };
  return [...drawnWarmupTexts.map((_, i) => drawFirst(i + 1)), takeAway];
}
