import { queryOptions } from "@tanstack/react-query";

import { readOnMount } from "./chosenThreads";
import { api } from "./client";
import { keys } from "./keys";

type Opt = string | null | undefined;
const present = (...values: Opt[]) =>
  values.every((v) => v !== undefined && v !== null && v !== "");

// The reads of every screen: key, condition and refresh rule in one place.
export const queries = {
  info: () => queryOptions({ queryKey: keys.info(), queryFn: api.info, staleTime: Infinity }),
  update: () =>
    queryOptions({ queryKey: keys.update(), queryFn: api.updateCheck, refetchInterval: 30_000 }),
  repos: (enabled = true) =>
    queryOptions({ queryKey: keys.repos(), queryFn: () => api.repos(false), enabled }),
  providers: () =>
    queryOptions({ queryKey: keys.providers(), queryFn: api.providers, refetchInterval: 60_000 }),
  providerConfig: (enabled = true) =>
    queryOptions({ queryKey: keys.providerConfig(), queryFn: api.providerConfig, enabled }),
  webSearchConfig: (enabled = true) =>
    queryOptions({ queryKey: keys.webSearchConfig(), queryFn: api.webSearchConfig, enabled }),
  models: () =>
    queryOptions({ queryKey: keys.models(), queryFn: api.models, refetchInterval: 60_000 }),
  projects: () => queryOptions({ queryKey: keys.projects(), queryFn: api.listProjects }),
  projectFiles: (projectId: Opt, dir: string, enabled = true) =>
    queryOptions({
      queryKey: keys.projectFiles(projectId, dir),
      queryFn: () => api.getProjectFiles(projectId ?? "", dir),
      enabled: present(projectId) && enabled,
    }),
  gitStatus: (projectId: Opt) =>
    queryOptions({
      queryKey: keys.gitStatus(projectId),
      queryFn: () => api.getProjectGitStatus(projectId ?? "", true),
      enabled: present(projectId),
      refetchInterval: 30_000,
    }),
  branches: (projectId: Opt) =>
    queryOptions({
      queryKey: keys.branches(projectId),
      queryFn: () => api.listProjectBranches(projectId ?? ""),
      enabled: present(projectId),
      refetchInterval: 60_000,
      staleTime: 30_000,
    }),
  pullRequest: (projectId: Opt, enabled = true) =>
    queryOptions({
      queryKey: keys.pullRequest(projectId),
      queryFn: () => api.getProjectPullRequest(projectId ?? "", true),
      enabled: present(projectId) && enabled,
    }),
  projectFile: (projectId: Opt, path: Opt) =>
    queryOptions({
      queryKey: keys.projectFile(projectId, path),
      queryFn: () => api.getProjectFile(projectId ?? "", path ?? ""),
      enabled: present(projectId, path),
    }),
  messages: (threadId: Opt) =>
    queryOptions({
      queryKey: keys.messages(threadId),
      queryFn: () => api.messages(threadId ?? ""),
      refetchOnMount: readOnMount(threadId),
    }),
  runs: (threadId: Opt) =>
    queryOptions({
      queryKey: keys.runs(threadId),
      queryFn: () => api.runs(threadId ?? ""),
      refetchOnMount: readOnMount(threadId),
    }),
  // `poll` is the polling rule of the sidebar, decided by its caller.
  threads: (projectId: Opt, includeArchived: boolean, poll: boolean) =>
    queryOptions({
      queryKey: keys.threads(projectId, includeArchived),
      queryFn: () => api.listThreads(projectId ?? "", includeArchived),
      enabled: present(projectId),
      refetchInterval: poll ? 4_000 : false,
    }),
  threadChanges: (threadId: Opt, intervalMs?: number) =>
    queryOptions({
      queryKey: keys.threadChanges(threadId),
      queryFn: () => api.getThreadChanges(threadId ?? ""),
      enabled: present(threadId),
      refetchInterval: intervalMs ?? false,
    }),
  artifacts: (projectId: Opt) =>
    queryOptions({
      queryKey: keys.artifacts(projectId),
      queryFn: () => api.artifacts(projectId ?? ""),
      enabled: present(projectId),
    }),
  artifactContent: (projectId: Opt, kind: Opt, slug: Opt) =>
    queryOptions({
      queryKey: keys.artifactContent(projectId, kind, slug),
      queryFn: () => api.artifactContent(projectId ?? "", kind ?? "", slug ?? ""),
      enabled: present(projectId, kind, slug) && kind !== "prototype" && kind !== "image",
    }),
  threadArtifacts: (threadId: Opt) =>
    queryOptions({
      queryKey: keys.threadArtifacts(threadId),
      queryFn: () => api.threadArtifacts(threadId ?? ""),
      enabled: present(threadId),
    }),
  ventureDocuments: (projectId: Opt) =>
    queryOptions({
      queryKey: keys.ventureDocuments(projectId),
      queryFn: () => api.ventureDocuments(projectId ?? ""),
    }),
  evidence: (projectId: Opt) =>
    queryOptions({
      queryKey: keys.evidence(projectId),
      queryFn: () => api.evidence(projectId ?? ""),
    }),
  assumptions: (projectId: Opt) =>
    queryOptions({
      queryKey: keys.assumptions(projectId),
      queryFn: () => api.assumptions(projectId ?? ""),
    }),
  ventureState: (projectId: Opt) =>
    queryOptions({
      queryKey: keys.ventureState(projectId),
      queryFn: () => api.ventureState(projectId ?? ""),
    }),
  phaseGates: (projectId: Opt) =>
    queryOptions({
      queryKey: keys.phaseGates(projectId),
      queryFn: () => api.phaseGates(projectId ?? ""),
    }),
  experiments: (projectId: Opt) =>
    queryOptions({
      queryKey: keys.experiments(projectId),
      queryFn: () => api.experiments(projectId ?? ""),
    }),
  ventureDocumentContent: (projectId: Opt, documentId: Opt) =>
    queryOptions({
      queryKey: keys.ventureDocumentContent(projectId, documentId),
      queryFn: () => api.ventureDocumentContent(projectId ?? "", documentId ?? ""),
      enabled: present(documentId),
    }),
  pendingScorecard: (projectId: Opt, phase: number) =>
    queryOptions({
      queryKey: keys.pendingScorecard(projectId, phase),
      queryFn: () => api.venturePendingScorecard(projectId ?? "", phase),
    }),
  ventureNextSteps: (projectId: Opt, enabled = true) =>
    queryOptions({
      queryKey: keys.ventureNextSteps(projectId),
      queryFn: () => api.ventureNextSteps(projectId ?? ""),
      enabled,
    }),
  folders: (projectId: Opt) =>
    queryOptions({
      queryKey: keys.folders(projectId),
      queryFn: () => api.listFolders(projectId ?? ""),
      enabled: present(projectId),
    }),
  agents: () => queryOptions({ queryKey: keys.agents(), queryFn: api.listAgents }),
  flows: () => queryOptions({ queryKey: keys.flows(), queryFn: api.listFlows }),
};
