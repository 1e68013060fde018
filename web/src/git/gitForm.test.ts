import { describe, expect, it } from "vitest";

import { emptyGitForm, followContext, type FormContext } from "./gitForm";

const closed: FormContext = {
  open: false,
  onDefault: true,
  title: "Login page",
  branch: "main",
  defaultMethod: null,
  mergedBranch: null,
};

describe("the git dialog's proposals", () => {
  it("follow the title on the default branch only while shown, and keep typing in between", () => {
    const shown = { ...closed, open: true };
    const proposed = followContext(emptyGitForm, closed, shown);
    expect(proposed).toMatchObject({
      newBranch: "feat/login-page",
      commitBranch: "feat/login-page",
      commitMessage: "Login page",
    });
    // A poll that changes nothing they follow leaves what the user typed.
    const typed = { ...proposed, newBranch: "feat/mine", commitMessage: "Mine" };
    expect(followContext(typed, shown, { ...shown, defaultMethod: null })).toBe(typed);
    // A renamed thread proposes again, a typed message stays.
    expect(followContext(typed, shown, { ...shown, title: "Sign up" })).toMatchObject({
      newBranch: "feat/sign-up",
      commitMessage: "Mine",
    });
    expect(followContext(emptyGitForm, null, closed)).toBe(emptyGitForm);
  });

  it("title the pull request after the branch and take GitHub's merge method and merged branch", () => {
    const feature = { ...closed, open: true, onDefault: false, branch: "feat/add_user-search" };
    expect(followContext(emptyGitForm, closed, feature).prTitle).toBe("Add user search");
    expect(followContext(emptyGitForm, closed, { ...feature, branch: "HEAD" }).prTitle).toBe("");
    const merged = followContext(emptyGitForm, feature, {
      ...feature,
      defaultMethod: "rebase",
      mergedBranch: "feat/add_user-search",
    });
    expect(merged).toMatchObject({ mergeMethod: "rebase", cleanupBranch: "feat/add_user-search" });
  });
});
