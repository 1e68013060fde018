import { describe, expect, it } from "vitest";

import { createArrivals } from "./arrivals";

describe("rows that arrive in a live conversation", () => {
  it("lets only rows that came after the first ready drawing rise, each once", () => {
    const arrivals = createArrivals();
    arrivals.see(["a"], false);
    arrivals.see(["a", "b"], true);
    expect(arrivals.rises("a")).toBe(false);
    expect(arrivals.rises("b")).toBe(false);
    arrivals.see(["a", "b", "c"], true);
    expect(arrivals.rises("c")).toBe(true);
    arrivals.settled("c");
    arrivals.see(["a", "b", "c"], true);
    expect(arrivals.rises("c")).toBe(false);
  });
});
