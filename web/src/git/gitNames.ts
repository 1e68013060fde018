// Names the dialog proposes, made from a thread's title or a branch.

// "feat/" and the title as a branch-safe slug of at most 48 characters.
export function branchNameFromTitle(title: string): string {
  const slug = title
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, "-")
    .replace(/^-+|-+$/g, "")
    .slice(0, 48);
  return `feat/${slug || "new-branch"}`;
}

// A branch or title read as a sentence: "feat/add_user-search" reads "Add user search".
export function readableTitle(text: string): string {
  const words = text
    .replace(/^[a-z]+\//i, "")
    .replace(/[-_]+/g, " ")
    .trim();
  return words ? words.charAt(0).toUpperCase() + words.slice(1) : text;
}
