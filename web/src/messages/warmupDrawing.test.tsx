// @vitest-environment jsdom
import { describe, expect, it } from "vitest";

import { drawnWarmupTexts, warmupDrawing } from "./warmupDrawing";

describe("the markdown drawn out of sight before the first reply", () => {
  it("draws one more kind at each step, hidden from sight and from readers, then leaves", () => {
    const steps = warmupDrawing((text) => <p className="drawn">{text}</p>);
    expect(steps).toHaveLength(drawnWarmupTexts.length + 1);
    const host = () => document.querySelector<HTMLElement>("body > [aria-hidden=true]");
    for (const [i, step] of steps.slice(0, -1).entries()) {
      step();
      expect(host()?.style.visibility).toBe("hidden");
      expect([...document.querySelectorAll(".drawn")].map((p) => p.textContent)).toEqual(
        drawnWarmupTexts.slice(0, i + 1),
      );
    }
    steps.at(-1)?.();
    expect(host()).toBeNull();
    expect(document.body.children).toHaveLength(0);
  });
});
