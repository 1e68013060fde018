import type { MergeMethod } from "../api/contract";
import { branchNameFromTitle, readableTitle } from "./gitNames";

// What the user typed and chose in the git dialog; it outlives the dialog's closing.
export interface GitForm {
  newBranch: string;
  commitTarget: "current" | "new-branch";
  commitMessage: string;
  commitBranch: string;
  prTitle: string;
  prBody: string;
  mergeMethod: MergeMethod;
  confirmMerge: boolean;
  // The merged branch the clean-up card offers to delete.
  cleanupBranch: string | null;
}

export const emptyGitForm: GitForm = {
  newBranch: "",
  commitTarget: "current",
  commitMessage: "",
  commitBranch: "",
  prTitle: "",
  prBody: "",
  mergeMethod: "squash",
  confirmMerge: false,
  cleanupBranch: null,
};

export type UpdateGitForm = (patch: Partial<GitForm>) => void;

export const plural = (count: number, word: string) => `${count} ${word}${count === 1 ? "" : "s"}`;

// What the form's proposals follow: the dialog's opening, the thread's title, the branch, the
// pull request's preferred merge method and a merged branch.
export interface FormContext {
  open: boolean;
  onDefault: boolean;
  title: string;
  branch: string | null;
  defaultMethod: MergeMethod | null;
  mergedBranch: string | null;
}

// The form after its context moved from `before` (null before the first look) to `now`. Each
// proposal is made again only when what it follows changed, so typing is kept in between.
export function followContext(
  form: GitForm,
  before: FormContext | null,
  now: FormContext,
): GitForm {
  const moved = (...keys: (keyof FormContext)[]) =>
    !before || keys.some((k) => before[k] !== now[k]);
  let next = form;
  if (now.open && now.onDefault && moved("open", "onDefault", "title")) {
    const name = branchNameFromTitle(now.title);
    next = {
      ...next,
      newBranch: name,
      commitBranch: name,
      commitMessage: next.commitMessage.trim() ? next.commitMessage : readableTitle(now.title),
    };
  }
  const named = now.branch !== null && now.branch !== "HEAD";
  if (now.open && !now.onDefault && named && moved("open", "onDefault", "branch")) {
    next = { ...next, prTitle: readableTitle(now.branch ?? "") };
  }
  if (now.defaultMethod && moved("defaultMethod"))
    next = { ...next, mergeMethod: now.defaultMethod };
  if (now.mergedBranch && moved("mergedBranch"))
    next = { ...next, cleanupBranch: now.mergedBranch };
  return next;
}

export const contextMoved = (before: FormContext | null, now: FormContext) =>
  !before || (Object.keys(now) as (keyof FormContext)[]).some((k) => before[k] !== now[k]);
