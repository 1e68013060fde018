import type { QueryClient, QueryKey } from "@tanstack/react-query";

import { api, type Input, type ProjectArgs } from "./client";
import type { Args } from "./invoke";
import { keys } from "./keys";

type WithId<T> = { id: string } & T;

function split<T>({ id, ...fields }: WithId<T>): [string, T] {
  return [id, fields as T];
}

// Every change and the reads it refreshes. A failed change leaves the cache as it was.
export function changes(cache: QueryClient) {
  const reread = (...queryKeys: QueryKey[]) =>
    Promise.all(queryKeys.map((queryKey) => cache.invalidateQueries({ queryKey })));
  const after = async <T>(call: Promise<T>, ...queryKeys: QueryKey[]) => {
    const result = await call;
    await reread(...queryKeys);
    return result;
  };
  const git = (projectId: string) => [
    keys.gitStatus(projectId),
    keys.pullRequest(projectId),
    keys.branches(projectId),
  ];
  const providerReads = [keys.providerConfig(), keys.providers(), keys.models()];
  const settled = async <T>(call: Promise<T>, ...queryKeys: QueryKey[]) => {
    try {
      return await call;
    } finally {
      await reread(...queryKeys);
    }
  };

  return {
    updateProviderConfig: async (input: Input<"update_provider_config">) => {
      const result = await api.updateProviderConfig(input);
      cache.setQueryData(keys.providerConfig(), result);
      await reread(keys.providers(), keys.models());
      return result;
    },
    updateWebSearchConfig: async (input: Input<"update_websearch_config">) => {
      const result = await api.updateWebSearchConfig(input);
      cache.setQueryData(keys.webSearchConfig(), result);
      return result;
    },
    chatgptLogin: () => settled(api.chatgptLogin(), ...providerReads),
    chatgptLogout: () => settled(api.chatgptLogout(), ...providerReads),

    createProject: (input: Input<"create_project">) =>
      after(api.createProject(input), keys.projects()),
    updateProject: (project: WithId<Input<"update_project">>) =>
      after(api.updateProject(...split(project)), keys.projects()),
    deleteProject: (id: string) => after(api.deleteProject(id), keys.projects()),

    // The reads every git change refreshes, for a sequence of changes that ends early.
    rereadGit: (projectId: string) => reread(...git(projectId)),
    createProjectBranch: (projectId: string, body: ProjectArgs<"git_create_branch">) =>
      after(api.createProjectBranch(projectId, body), ...git(projectId)),
    commitProjectChanges: (projectId: string, body: ProjectArgs<"git_commit">) =>
      after(api.commitProjectChanges(projectId, body), ...git(projectId)),
    pushProjectBranch: (projectId: string) =>
      after(api.pushProjectBranch(projectId), ...git(projectId)),
    pullProjectBranch: (projectId: string) =>
      after(api.pullProjectBranch(projectId), ...git(projectId)),
    checkoutProjectDefaultBranch: (projectId: string) =>
      after(api.checkoutProjectDefaultBranch(projectId), ...git(projectId)),
    pullProjectDefaultBranch: (projectId: string) =>
      after(api.pullProjectDefaultBranch(projectId), ...git(projectId)),
    deleteProjectBranch: (projectId: string, body: ProjectArgs<"git_delete_branch">) =>
      after(api.deleteProjectBranch(projectId, body), ...git(projectId)),
    createProjectPullRequest: (projectId: string, body: ProjectArgs<"github_create_pr">) =>
      after(api.createProjectPullRequest(projectId, body), ...git(projectId)),
    mergeProjectPullRequest: (
      projectId: string,
      { number, ...body }: Omit<Args<"github_merge_pr">, "projectId">,
    ) => after(api.mergeProjectPullRequest(projectId, number, body), ...git(projectId)),

    createThread: (projectId: string, input: Input<"create_thread"> = {}) =>
      after(api.createThread(projectId, input), keys.threadsOf(projectId)),
    updateThread: (projectId: string, thread: WithId<Input<"update_thread">>) =>
      after(api.updateThread(...split(thread)), keys.threadsOf(projectId)),
    deleteThread: (projectId: string, id: string) =>
      after(api.deleteThread(id), keys.threadsOf(projectId)),

    createFolder: (projectId: string, input: Input<"create_folder">) =>
      after(api.createFolder(projectId, input), keys.folders(projectId), keys.threadsOf(projectId)),
    renameFolder: (projectId: string, { id, name }: { id: string; name: string }) =>
      after(api.renameFolder(id, { name }), keys.folders(projectId), keys.threadsOf(projectId)),
    deleteFolder: (projectId: string, id: string) =>
      after(api.deleteFolder(id), keys.folders(projectId), keys.threadsOf(projectId)),

    createAgent: (input: Input<"create_agent">) => after(api.createAgent(input), keys.agents()),
    updateAgent: (agent: WithId<Input<"update_agent">>) =>
      after(api.updateAgent(...split(agent)), keys.agents()),
    deleteAgent: (id: string) => after(api.deleteAgent(id), keys.agents()),
    createFlow: (input: Input<"create_flow">) => after(api.createFlow(input), keys.flows()),
    updateFlow: (flow: WithId<Input<"update_flow">>) =>
      after(api.updateFlow(...split(flow)), keys.flows()),
    deleteFlow: (id: string) => after(api.deleteFlow(id), keys.flows()),

    deleteArtifact: (projectId: string, kind: string, slug: string) =>
      after(api.deleteArtifact(projectId, kind, slug), keys.artifacts(projectId)),
    setThreadArtifacts: async (threadId: string, artifactIds: string[]) => {
      const result = await api.setThreadArtifacts(threadId, artifactIds);
      cache.setQueryData(keys.threadArtifacts(threadId), result);
      return result;
    },

    importVentureDocuments: (projectId: string, docType: string) =>
      after(api.importVentureDocuments(projectId, docType), keys.ventureDocuments(projectId)),
    deleteVentureDocument: (projectId: string, id: string) =>
      after(api.deleteVentureDocument(projectId, id), keys.ventureDocuments(projectId)),
    updateAssumptionStatus: (projectId: string, id: string, status: string) =>
      after(api.updateAssumptionStatus(projectId, id, status), keys.assumptions(projectId)),
    decidePhaseGate: (projectId: string, input: Input<"decide_phase_gate">) =>
      after(
        api.decidePhaseGate(projectId, input),
        keys.ventureState(projectId),
        keys.phaseGates(projectId),
        keys.pendingScorecardsOf(projectId),
        keys.ventureNextSteps(projectId),
      ),
    createExperiment: (projectId: string, input: Input<"create_experiment">) =>
      after(
        api.createExperiment(projectId, input),
        keys.experiments(projectId),
        keys.ventureNextSteps(projectId),
      ),
    updateExperiment: (projectId: string, id: string, input: Input<"update_experiment">) =>
      after(
        api.updateExperiment(projectId, id, input),
        keys.experiments(projectId),
        keys.ventureNextSteps(projectId),
      ),
  };
}

// Labels of the failure toasts: the label, ": " and the error's message.
export const failureLabels = {
  importVentureDocuments: "Could not import documents",
  deleteVentureDocument: "Could not delete document",
  updateAssumptionStatus: "Could not update assumption",
  createExperiment: "Could not create experiment",
  updateExperiment: "Could not update experiment",
} as const;

export function failureText(label: string, error: unknown): string {
  const message = error instanceof Error ? error.message : String(error);
  return `${label}: ${message}`;
}

// A screen's text for a failed call: the error's message, else its own fallback.
export function errorText(error: unknown, fallback: string): string {
  return error instanceof Error && error.message !== "" ? error.message : fallback;
}
