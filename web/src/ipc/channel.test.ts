import { afterEach, describe, expect, it, vi } from "vitest";

import { createChannel } from "../api/invoke";
import { installFakeTransport } from "../test/fakeTransport";
import { deliverPackets } from "./channel";

afterEach(() => vi.unstubAllGlobals());

function collect() {
  installFakeTransport(() => null);
  const channel = createChannel<string>();
  const seen: string[] = [];
  channel.onmessage = (m) => seen.push(m);
  channel.onend = () => seen.push("<end>");
  return { channel, seen };
}

describe("channel delivery", () => {
  it("holds early messages until their predecessors arrived", () => {
    const { channel, seen } = collect();
    deliverPackets([
      [channel.id, 2, "c"],
      [channel.id, 0, "a"],
    ]);
    expect(seen).toEqual(["a"]);
    deliverPackets([[channel.id, 1, "b"]]);
    expect(seen).toEqual(["a", "b", "c"]);
  });

  it("ends only after every earlier message, and ignores what follows the end", () => {
    const { channel, seen } = collect();
    deliverPackets([
      [channel.id, 0, "a"],
      [channel.id, 2, null, true],
    ]);
    expect(seen).toEqual(["a"]);
    deliverPackets([
      [channel.id, 1, "b"],
      [channel.id, 2, "late"],
    ]);
    expect(seen).toEqual(["a", "b", "<end>"]);
  });

  it("keeps channels apart and drops duplicates", () => {
    const first = collect();
    const second = createChannel<string>();
    const other: string[] = [];
    second.onmessage = (m) => other.push(m);
    deliverPackets([
      [second.id, 0, "x"],
      [first.channel.id, 0, "a"],
      [first.channel.id, 0, "a"],
    ]);
    expect(first.seen).toEqual(["a"]);
    expect(other).toEqual(["x"]);
  });
});
