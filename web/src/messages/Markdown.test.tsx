// @vitest-environment jsdom
import { act } from "react";
import { createRoot } from "react-dom/client";
import { renderToStaticMarkup } from "react-dom/server";
import { afterAll, describe, expect, it, vi } from "vitest";

import { TooltipProvider } from "../ui/tooltip";
import { Markdown } from "./Markdown";

// Loading Markdown starts its warm-up, a timer step at a time, whose last steps draw into the
// document out of sight and take the drawing away. The file waits for that: a step left for
// later would run after the document is gone.
const warmupTakenAway = new Promise<void>((resolve) => {
  new MutationObserver((records, observer) => {
    const removed = records.flatMap((record) => [...record.removedNodes]);
    if (
      !removed.some(
        (node) => node instanceof HTMLElement && node.getAttribute("aria-hidden") === "true",
      )
    )
      return;
    observer.disconnect();
    resolve();
  }).observe(document.body, { childList: true });
});
afterAll(() => warmupTakenAway, 10_000);

function render(node: React.ReactElement) {
  const container = document.createElement("div");
  container.innerHTML = renderToStaticMarkup(node);
  return { container };
}

describe("markdown of messages", () => {
  it("drops script, event handlers and javascript: links", () => {
    const { container } = render(
      <Markdown
        text={[
          '<img src="x" onerror="window.hacked=1">',
          "<script>window.hacked=1</script>",
          "[click](javascript:alert(1))",
          '<a href="javascript:alert(1)">raw</a>',
          "[ok](https://example.com/a)",
        ].join("\n\n")}
      />,
    );
    const html = container.innerHTML;
    expect(html).not.toMatch(/onerror|<script|javascript:/i);
    const links = [...container.querySelectorAll("a")].map((a) => a.getAttribute("href"));
    expect(links).toEqual(["https://example.com/a"]);
    expect(container.querySelector("a")?.getAttribute("rel")).toBe("noopener noreferrer");
  });

  it("renders tables and strike-through", () => {
    const { container } = render(<Markdown text={"| a |\n|---|\n| b |\n\n~~gone~~"} />);
    expect(container.querySelector("td")?.textContent).toBe("b");
    expect(container.querySelector("del")?.textContent).toBe("gone");
  });

  it("draws a bare address as a chip and a named link as a link", () => {
    const { container } = render(
      <TooltipProvider>
        <Markdown
          text={"See https://github.com/acme/app/pull/42 and [the docs](https://example.com/docs)."}
        />
      </TooltipProvider>,
    );
    const chip = container.querySelector(".kpw-link-chip");
    expect(chip?.getAttribute("href")).toBe("https://github.com/acme/app/pull/42");
    expect(chip?.textContent).toBe("app #42Pull request");
    const plain = [...container.querySelectorAll("a:not(.kpw-link-chip)")];
    expect(plain.map((a) => a.textContent)).toEqual(["the docs"]);
  });
});

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

// An observer the test moves by hand: which elements it watches, and a way to bring one near.
class HandObserver {
  static made: HandObserver[] = [];
  readonly watched = new Set<Element>();
  constructor(readonly report: (entries: Partial<IntersectionObserverEntry>[]) => void) {
    HandObserver.made.push(this);
  }
  observe = (element: Element) => void this.watched.add(element);
  unobserve = (element: Element) => void this.watched.delete(element);
  disconnect = () => this.watched.clear();
}

describe("a long reply in blocks", () => {
  it("shows all its text in order and parses only the blocks that come near", async () => {
    vi.stubGlobal("IntersectionObserver", HandObserver);
    const text = Array.from(
      { length: 400 },
      (_, i) => `## Part ${i}\n\nThe module **m${i}** reads its input and checks it.\n\n`,
    ).join("");
    const container = document.createElement("div");
    const root = createRoot(container);
    await act(async () => root.render(<Markdown text={text} deferred />));
    const blocks = [...container.querySelectorAll(".kpw-block")];
    expect(blocks.length).toBeGreaterThan(5);
    expect(container.textContent).toBe(text);
    expect(container.querySelector("strong")).toBeNull();

    const [observer] = HandObserver.made;
    expect(HandObserver.made).toHaveLength(1);
    expect(observer.watched).toEqual(new Set(blocks));
    await act(async () => observer.report([{ isIntersecting: true, target: blocks[2] }]));
    expect(container.querySelectorAll("strong").length).toBeGreaterThan(0);
    expect([...container.querySelectorAll("strong")].every((s) => blocks[2].contains(s))).toBe(
      true,
    );
    expect(observer.watched.has(blocks[2])).toBe(false);

    await act(async () => root.unmount());
    expect(observer.watched.size).toBe(0);
    vi.unstubAllGlobals();
  });
});
