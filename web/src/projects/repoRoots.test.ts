import { describe, expect, it } from "vitest";

import { defaultFlowId, emptyScanText, matchesRepo } from "./repoRoots";

describe("the empty-scan sentence", () => {
  it.each([
    [["/home/ana/code", "/srv/git"], "No git repositories found under ~/code, /srv/git."],
    [["/Users/bo"], "No git repositories found under ~."],
    [["/homestead/x", "/a", "/b"], "No git repositories found under /homestead/x, /a, /b."],
    [[], "No git repositories found in your configured roots."],
    [["/a", "/b", "/c", "/d"], "No git repositories found in your configured roots."],
  ])("%j", (roots, expected) => {
    expect(emptyScanText(roots)).toBe(expected);
  });
});

describe("repository search", () => {
  const repo = { name: "api", path: "/home/ana/work/api", githubOwner: "acme", githubRepo: "svc" };
  it.each([
    ["API", true],
    ["work/a", true],
    ["acme/svc", true],
    ["  ", true],
    ["nope", false],
  ])("%j", (search, expected) => {
    expect(matchesRepo(repo, search)).toBe(expected);
  });
});

describe("the default flow of a new project", () => {
  it("prefers Claude Code, then the first flow, then none", () => {
    expect(
      defaultFlowId([
        { id: "a", name: "Plan" },
        { id: "b", name: "Claude Code" },
      ]),
    ).toBe("b");
    expect(defaultFlowId([{ id: "a", name: "Plan" }])).toBe("a");
    expect(defaultFlowId([])).toBeNull();
    expect(defaultFlowId(undefined)).toBeNull();
  });
});
