// Query keys: the first element names the read; an absent id is the empty text.
type Opt = string | null | undefined;
const id = (value: Opt) => value ?? "";

export const keys = {
  info: () => ["info"] as const,
  update: () => ["update"] as const,
  repos: () => ["repos"] as const,
  providers: () => ["providers"] as const,
  providerConfig: () => ["provider-config"] as const,
  webSearchConfig: () => ["websearch-config"] as const,
  models: () => ["models"] as const,
  projects: () => ["projects"] as const,
  gitStatus: (projectId: Opt) => ["project-git-status", id(projectId)] as const,
  branches: (projectId: Opt) => ["project-branches", id(projectId)] as const,
  pullRequest: (projectId: Opt) => ["project-pull-request", id(projectId)] as const,
  folders: (projectId: Opt) => ["folders", id(projectId)] as const,
  projectFiles: (projectId: Opt, dir: string) => ["project-files", id(projectId), dir] as const,
  projectFile: (projectId: Opt, path: Opt) => ["project-file", id(projectId), id(path)] as const,
  threads: (projectId: Opt, includeArchived: boolean) =>
    ["threads", id(projectId), includeArchived] as const,
  // Prefix of both archived variants.
  threadsOf: (projectId: Opt) => ["threads", id(projectId)] as const,
  messages: (threadId: Opt) => ["messages", id(threadId)] as const,
  runs: (threadId: Opt) => ["runs", id(threadId)] as const,
  threadChanges: (threadId: Opt) => ["thread-changes", id(threadId)] as const,
  artifactContent: (projectId: Opt, kind: Opt, slug: Opt) =>
    ["artifact-content", id(projectId), id(kind), id(slug)] as const,
  ventureDocumentContent: (projectId: Opt, documentId: Opt) =>
    ["venture-document-content", id(projectId), id(documentId)] as const,
  artifacts: (projectId: Opt) => ["artifacts", id(projectId)] as const,
  threadArtifacts: (threadId: Opt) => ["thread-artifacts", id(threadId)] as const,
  ventureDocuments: (projectId: Opt) => ["venture-documents", id(projectId)] as const,
  evidence: (projectId: Opt) => ["venture-evidence", id(projectId)] as const,
  assumptions: (projectId: Opt) => ["venture-assumptions", id(projectId)] as const,
  ventureState: (projectId: Opt) => ["venture-state", id(projectId)] as const,
  ventureNextSteps: (projectId: Opt) => ["venture-next-steps", id(projectId)] as const,
  phaseGates: (projectId: Opt) => ["phase-gates", id(projectId)] as const,
  pendingScorecard: (projectId: Opt, phase: number) =>
    ["pending-scorecard", id(projectId), phase] as const,
  // Prefix of every phase.
  pendingScorecardsOf: (projectId: Opt) => ["pending-scorecard", id(projectId)] as const,
  experiments: (projectId: Opt) => ["venture-experiments", id(projectId)] as const,
  agents: () => ["agents"] as const,
  flows: () => ["flows"] as const,
};
