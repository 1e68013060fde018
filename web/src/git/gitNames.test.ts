import { describe, expect, it } from "vitest";

import { checkState } from "./checkState";
import { branchNameFromTitle, readableTitle } from "./gitNames";

describe("names proposed by the git dialog", () => {
  it.each([
    ["Fix: Login page — SSO!", "feat/fix-login-page-sso"],
    ["?!… — ", "feat/new-branch"],
    ["Ünïcode Straße", "feat/n-code-stra-e"],
    ["a".repeat(60), `feat/${"a".repeat(48)}`],
    // A cut that ends on a separator keeps it: the cut comes after the trim.
    [`${"a".repeat(47)} b`, `feat/${"a".repeat(47)}-`],
  ])("the title %j proposes the branch %s", (title, branch) => {
    expect(branchNameFromTitle(title)).toBe(branch);
  });

  it.each([
    ["feat/add_user-search", "Add user search"],
    ["Fix/--login__page", "Login page"],
    ["feat/", "feat/"],
    ["release-2/notes", "Release 2/notes"],
    ["already readable", "Already readable"],
  ])("%s reads %s", (text, title) => {
    expect(readableTitle(text)).toBe(title);
  });

  it.each([
    [{ status: "completed", conclusion: "SUCCESS" }, "success"],
    [{ status: "completed", conclusion: "timed_out" }, "failure"],
    [{ status: "in_progress", conclusion: null }, "pending"],
    [{ status: "completed", conclusion: "skipped" }, "neutral"],
  ] as const)("a check %j is drawn as %s", (check, state) => {
    expect(checkState(check)).toBe(state);
  });
});
