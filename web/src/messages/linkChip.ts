// How a bare address in a message is drawn: a chip naming what it points at.
export type ChipIcon = "link" | "github" | "pull" | "issue" | "commit" | "workflow" | "globe";

export interface LinkChip {
  icon: ChipIcon;
  primary: string;
  secondary: string | null;
}

// Keeps texts of at most n characters; longer ones lose their middle.
export function shorten(text: string, n: number): string {
  const chars = [...text];
  if (chars.length <= n) return text;
  return `${chars.slice(0, Math.ceil(n / 2) - 1).join("")}…${chars.slice(chars.length - Math.floor(n / 2)).join("")}`;
}

const withoutScheme = (address: string) => address.replace(/^https?:\/\//, "").replace(/\/$/, "");

// A link is bare when its text is its address, give or take the scheme and a trailing "/".
export function isBareLink(text: string, address: string): boolean {
  return (
    text === address ||
    text === `${address}/` ||
    `${text}/` === address ||
    text === withoutScheme(address)
  );
}

function githubChip(url: URL): LinkChip {
  const [owner, repo, section, ...rest] = url.pathname.split("/").filter((s) => s !== "");
  if (!owner || !repo) return { icon: "github", primary: url.hostname, secondary: null };
  const full = `${owner}/${repo}`;
  const first = rest[0] ?? "";
  switch (section) {
    case undefined:
      return { icon: "github", primary: full, secondary: null };
    case "pull":
      return { icon: "pull", primary: `${repo} #${first}`, secondary: "Pull request" };
    case "issues":
      return /^\d+$/.test(first)
        ? { icon: "issue", primary: `${repo} #${first}`, secondary: "Issue" }
        : { icon: "github", primary: full, secondary: "Issues" };
    case "commit":
      return { icon: "commit", primary: `${repo}@${first.slice(0, 7)}`, secondary: "Commit" };
    case "actions":
      return {
        icon: "workflow",
        primary: repo,
        secondary: first === "runs" ? "Actions run" : "Actions",
      };
    case "releases":
      return { icon: "github", primary: `${repo} ${rest[1] ?? ""}`.trim(), secondary: "Release" };
    default:
      return {
        icon: "github",
        primary: full,
        secondary: shorten([section, ...rest].join("/"), 24),
      };
  }
}

export function linkChip(address: string): LinkChip {
  let url: URL;
  try {
    url = new URL(address);
  } catch {
    return { icon: "link", primary: shorten(address, 40), secondary: null };
  }
  if (url.hostname.replace(/^www\./, "") === "github.com") return githubChip(url);
  const path = url.pathname.replace(/\/$/, "");
  return { icon: "globe", primary: url.host, secondary: path ? shorten(path, 34) : null };
}
