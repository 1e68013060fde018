import { expect, it, vi } from "vitest";

import { readKeyed, subscribeKeyed, writeKeyed } from "./keyedStore";

it("reads an unset key as the default and tells a key's listeners of real changes only", () => {
  expect(readKeyed("test.unset", 7)).toBe(7);
  const heard = vi.fn();
  const other = vi.fn();
  const stop = subscribeKeyed("test.a", heard);
  subscribeKeyed("test.b", other);
  writeKeyed("test.a", 1);
  writeKeyed("test.a", 1);
  expect(readKeyed("test.a", 0)).toBe(1);
  expect(heard).toHaveBeenCalledTimes(1);
  expect(other).not.toHaveBeenCalled();
  stop();
  writeKeyed("test.a", 2);
  expect(heard).toHaveBeenCalledTimes(1);
});
