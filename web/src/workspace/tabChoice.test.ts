import { expect, it } from "vitest";

import type { WorkspaceTab } from "../layout/viewStore";
import { tabFor, type TabProject } from "./tabChoice";

const code: TabProject = { kind: "code", repoPath: "/r" };
const bare: TabProject = { kind: "code", repoPath: "  " };
const venture: TabProject = { kind: "venture", repoPath: null };
const ventureWithRepo: TabProject = { kind: "venture", repoPath: "/r" };

it.each<[TabProject, WorkspaceTab, WorkspaceTab]>([
  [code, "changes", "changes"],
  [code, "design", "design"],
  [code, "journey", "files"],
  [bare, "files", "design"],
  [bare, "changes", "design"],
  [venture, "files", "journey"],
  [ventureWithRepo, "changes", "journey"],
  [venture, "evidence", "evidence"],
  [venture, "design", "design"],
])("%o with %s stored shows %s", (project, stored, shown) =>
  expect(tabFor(project, stored)).toBe(shown),
);
