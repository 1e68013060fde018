// @vitest-environment jsdom
import { renderToStaticMarkup } from "react-dom/server";
import { describe, expect, it } from "vitest";

import { TooltipProvider } from "../ui/tooltip";
import { Markdown } from "./Markdown";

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
