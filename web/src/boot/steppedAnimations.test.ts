import { describe, expect, it } from "vitest";

import { alignAnimation } from "./steppedAnimations";

const animation = (animationName: string) => ({ animationName, startTime: 812.5 as number | null });

describe("alignAnimation", () => {
  it("puts only the started stepped animation on the page's time", () => {
    const dot = animation("kpw-dot");
    const rise = animation("kpw-rise");
    const shimmer = animation("kpw-shimmer");
    const target = { getAnimations: () => [dot, rise, shimmer] as unknown as Animation[] };

    alignAnimation(target, "kpw-dot");
    alignAnimation(target, "kpw-rise");

    // The one-off rise keeps its own start, or it would be over before it is seen; the shimmer
    // is aligned when its own start is reported.
    expect([dot.startTime, rise.startTime, shimmer.startTime]).toEqual([0, 812.5, 812.5]);
  });

  it("ignores a target that holds no animations", () => {
    expect(() => alignAnimation(null, "kpw-dot")).not.toThrow();
    expect(() => alignAnimation({}, "kpw-spin")).not.toThrow();
  });
});
