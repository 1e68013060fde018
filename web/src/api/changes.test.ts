import { afterEach, describe, expect, it, vi } from "vitest";

import { installFakeTransport } from "../test/fakeTransport";
import { changes } from "./changes";
import { keys } from "./keys";
import { createQueryClient } from "./queryClient";

afterEach(() => vi.unstubAllGlobals());

function staleKeys(cache: ReturnType<typeof createQueryClient>) {
  return cache
    .getQueryCache()
    .getAll()
    .filter((q) => q.state.isInvalidated)
    .map((q) => JSON.stringify(q.queryKey))
    .sort();
}

describe("changes refresh the reads they affect", () => {
  it("a provider change replaces the configuration and re-reads statuses and models", async () => {
    installFakeTransport(() => ({ saved: true }));
    const cache = createQueryClient();
    for (const key of [keys.providerConfig(), keys.providers(), keys.models(), keys.projects()]) {
      cache.setQueryData(key, "old");
    }
    await changes(cache).updateProviderConfig({ openaiApiKey: "k" });
    expect(cache.getQueryData(keys.providerConfig())).toEqual({ saved: true });
    expect(staleKeys(cache)).toEqual(['["models"]', '["providers"]']);
  });

  it("a thread change re-reads both archived variants of that project only", async () => {
    installFakeTransport(() => null);
    const cache = createQueryClient();
    cache.setQueryData(keys.threads("p1", false), []);
    cache.setQueryData(keys.threads("p1", true), []);
    cache.setQueryData(keys.threads("p2", false), []);
    await changes(cache).updateThread("p1", { id: "t1", title: "New" });
    expect(staleKeys(cache)).toEqual(['["threads","p1",false]', '["threads","p1",true]']);
  });

  it("renaming a folder sends only the name", async () => {
    const { calls } = installFakeTransport(() => null);
    await changes(createQueryClient()).renameFolder("p1", { id: "f1", name: "Later" });
    expect(calls).toEqual([
      { command: "rename_folder", args: { id: "f1", input: { name: "Later" } } },
    ]);
  });

  it("a failed change leaves the cache untouched", async () => {
    installFakeTransport(() => {
      throw { status: 409, message: "A run is active" };
    });
    const cache = createQueryClient();
    cache.setQueryData(keys.projects(), ["p1"]);
    await expect(changes(cache).deleteProject("p1")).rejects.toThrow("A run is active");
    expect(staleKeys(cache)).toEqual([]);
  });

  it("sign-in re-reads the provider reads even when it fails", async () => {
    installFakeTransport(() => {
      throw "cancelled";
    });
    const cache = createQueryClient();
    for (const key of [keys.providerConfig(), keys.providers(), keys.models()])
      cache.setQueryData(key, 1);
    await expect(changes(cache).chatgptLogin()).rejects.toThrow("cancelled");
    expect(staleKeys(cache)).toEqual(['["models"]', '["provider-config"]', '["providers"]']);
  });
});
