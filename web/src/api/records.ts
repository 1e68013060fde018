// The records the sidebar, the layout host and the add-project dialog read.
export type ProjectKind = "code" | "venture";
export type ThreadKind = "build" | "product-design" | "founder";

export interface Project {
  id: string;
  name: string;
  repoPath: string | null;
  repoName: string;
  kind: ProjectKind;
  defaultFlowId: string | null;
  createdAt: string;
  updatedAt: string;
}

export interface Session {
  provider: string;
  model: string;
  effort: string | null;
  fast: boolean;
  role: string;
}

export interface Thread {
  id: string;
  projectId: string;
  title: string;
  kind: ThreadKind;
  flowId: string | null;
  session: Session | null;
  folderId: string | null;
  archived: boolean;
  branchName: string | null;
  updatedAt: string;
  titleManuallyEdited?: boolean;
  autoTitleGeneratedAt?: string | null;
}

export interface Folder {
  id: string;
  projectId: string;
  name: string;
}

export interface ScannedRepo {
  path: string;
  name: string;
  isGitHub: boolean;
  githubOwner: string | null;
  githubRepo: string | null;
  branch: string | null;
  dirty: boolean;
  lastCommitAt: string | null;
}

export interface PullRequestSummary {
  number: number;
  state: "open" | "closed";
  draft: boolean;
  merged: boolean;
}

export interface BranchItem {
  name: string;
  isCurrent: boolean;
  isDefault: boolean;
  exists: boolean;
  pullRequest: PullRequestSummary | null;
}

export interface UpdateInfo {
  version: string;
  buildId: number;
  builtAt: string;
}

export interface FlowSummary {
  id: string;
  name: string;
}
