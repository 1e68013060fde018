import { invoke, type Args, type Command } from "./invoke";

export type { AppInfo, Health } from "./contract";

type Id = string;

// The `input` record a command takes, as its native declaration reads it.
export type Input<C extends Command> = Args<C> extends { input?: infer I } ? NonNullable<I> : never;

// What a project's command takes besides its `projectId` (and the pull request's `number`).
export type ProjectArgs<C extends Command> = Omit<Args<C>, "projectId" | "number">;

// One method per command; each sends a fixed argument object, typed by the command's declaration.
export const api = {
  health: () => invoke("health"),
  info: () => invoke("app_info"),
  updateCheck: () => invoke("update_check"),
  updateInstall: () => invoke("update_install"),
  repos: (refresh = false) => invoke("scan_repos", { refresh }),
  providers: () => invoke("provider_statuses"),
  providerConfig: () => invoke("get_provider_config"),
  updateProviderConfig: (input: Input<"update_provider_config">) =>
    invoke("update_provider_config", { input }),
  webSearchConfig: () => invoke("get_websearch_config"),
  updateWebSearchConfig: (input: Input<"update_websearch_config">) =>
    invoke("update_websearch_config", { input }),
  webSearchQuery: (query: string) => invoke("websearch_query", { query }),
  chatgptLogin: () => invoke("chatgpt_login"),
  chatgptLoginCancel: () => invoke("chatgpt_login_cancel"),
  chatgptLogout: () => invoke("chatgpt_logout"),
  models: () => invoke("list_models"),
  listProjects: () => invoke("list_projects"),
  createProject: (input: Input<"create_project">) => invoke("create_project", { input }),
  updateProject: (id: Id, input: Input<"update_project">) =>
    invoke("update_project", { id, input }),
  deleteProject: (id: Id) => invoke("delete_project", { id }),
  getProjectFiles: (id: Id, dir = "") => invoke("list_project_files", { id, dir }),
  getProjectFile: (id: Id, path: string) => invoke("read_project_file", { id, path }),
  getProjectGitStatus: (projectId: Id, refresh = true) =>
    invoke("git_status", { projectId, refresh }),
  createProjectBranch: (projectId: Id, body: ProjectArgs<"git_create_branch">) =>
    invoke("git_create_branch", { projectId, ...body }),
  commitProjectChanges: (projectId: Id, body: ProjectArgs<"git_commit">) =>
    invoke("git_commit", { projectId, ...body }),
  pushProjectBranch: (projectId: Id) => invoke("git_push", { projectId }),
  pullProjectBranch: (projectId: Id) => invoke("git_pull", { projectId }),
  listProjectBranches: (projectId: Id) => invoke("git_branches", { projectId }),
  checkoutProjectDefaultBranch: (projectId: Id) => invoke("git_checkout_default", { projectId }),
  pullProjectDefaultBranch: (projectId: Id) => invoke("git_pull_default", { projectId }),
  deleteProjectBranch: (projectId: Id, body: ProjectArgs<"git_delete_branch">) =>
    invoke("git_delete_branch", { projectId, ...body }),
  suggestCommitMessage: (projectId: Id) => invoke("git_suggest_commit", { projectId }),
  suggestPullRequestContent: (projectId: Id) => invoke("git_suggest_pr", { projectId }),
  getProjectPullRequest: (projectId: Id, refresh = true) =>
    invoke("github_pr", { projectId, refresh }),
  createProjectPullRequest: (projectId: Id, body: ProjectArgs<"github_create_pr">) =>
    invoke("github_create_pr", { projectId, ...body }),
  mergeProjectPullRequest: (projectId: Id, number: number, body: ProjectArgs<"github_merge_pr">) =>
    invoke("github_merge_pr", { projectId, number, ...body }),
  artifacts: (id: Id) => invoke("list_artifacts", { id }),
  artifactContent: (id: Id, kind: string, slug: string) =>
    invoke("get_artifact_content", { id, kind, slug }),
  revealArtifactFile: (id: Id, slug: string) => invoke("reveal_artifact_file", { id, slug }),
  deleteArtifact: (id: Id, kind: string, slug: string) =>
    invoke("delete_artifact", { id, kind, slug }),
  threadArtifacts: (id: Id) => invoke("list_thread_artifacts", { id }),
  setThreadArtifacts: (id: Id, artifactIds: string[]) =>
    invoke("set_thread_artifacts", { id, artifactIds }),
  ventureDocuments: (projectId: Id) => invoke("list_venture_documents", { projectId }),
  pickVentureBuildRepository: (projectId: Id) =>
    invoke("pick_venture_build_repository", { projectId }),
  importVentureDocuments: (projectId: Id, docType: string) =>
    invoke("pick_venture_documents", { projectId, docType }),
  ventureDocumentContent: (projectId: Id, id: Id) =>
    invoke("get_venture_document_content", { projectId, id }),
  deleteVentureDocument: (projectId: Id, id: Id) =>
    invoke("delete_venture_document", { projectId, id }),
  evidence: (projectId: Id) => invoke("list_evidence", { projectId }),
  assumptions: (projectId: Id) => invoke("list_assumptions", { projectId }),
  updateAssumptionStatus: (projectId: Id, id: Id, status: string) =>
    invoke("update_assumption_status", { projectId, id, status }),
  ventureState: (projectId: Id) => invoke("get_venture_state", { projectId }),
  ventureNextSteps: (projectId: Id) => invoke("venture_next_steps", { projectId }),
  phaseGates: (projectId: Id) => invoke("list_phase_gates", { projectId }),
  venturePendingScorecard: (projectId: Id, phase: number) =>
    invoke("venture_pending_scorecard", { projectId, phase }),
  decidePhaseGate: (projectId: Id, input: Input<"decide_phase_gate">) =>
    invoke("decide_phase_gate", { projectId, input }),
  experiments: (projectId: Id) => invoke("list_experiments", { projectId }),
  createExperiment: (projectId: Id, input: Input<"create_experiment">) =>
    invoke("create_experiment", { projectId, input }),
  updateExperiment: (projectId: Id, id: Id, input: Input<"update_experiment">) =>
    invoke("update_experiment", { projectId, id, input }),
  listThreads: (projectId: Id, includeArchived = false) =>
    invoke("list_threads", { projectId, includeArchived }),
  createThread: (projectId: Id, input: Input<"create_thread"> = {}) =>
    invoke("create_thread", { projectId, input }),
  updateThread: (id: Id, input: Input<"update_thread">) => invoke("update_thread", { id, input }),
  deleteThread: (id: Id) => invoke("delete_thread", { id }),
  messages: (id: Id) => invoke("list_thread_messages", { id }),
  runs: (id: Id) => invoke("list_thread_runs", { id }),
  isRunning: (threadId: Id) => invoke("is_running", { threadId }),
  stopRun: (threadId: Id) => invoke("stop_run", { threadId }),
  subscribeRun: (threadId: Id, channel: Args<"subscribe_run">["channel"]) =>
    invoke("subscribe_run", { threadId, channel }),
  runAgent: (args: Args<"run_agent">) => invoke("run_agent", args),
  getThreadChanges: (id: Id) => invoke("list_thread_changes", { id }),
  uploadThreadFile: (id: Id, input: Input<"upload_thread_file">) =>
    invoke("upload_thread_file", { id, input }),
  listAgents: () => invoke("list_agents"),
  createAgent: (input: Input<"create_agent">) => invoke("create_agent", { input }),
  updateAgent: (id: Id, input: Input<"update_agent">) => invoke("update_agent", { id, input }),
  deleteAgent: (id: Id) => invoke("delete_agent", { id }),
  listFolders: (projectId: Id) => invoke("list_folders", { projectId }),
  createFolder: (projectId: Id, input: Input<"create_folder">) =>
    invoke("create_folder", { projectId, input }),
  renameFolder: (id: Id, input: Input<"rename_folder">) => invoke("rename_folder", { id, input }),
  deleteFolder: (id: Id) => invoke("delete_folder", { id }),
  listFlows: () => invoke("list_flows"),
  createFlow: (input: Input<"create_flow">) => invoke("create_flow", { input }),
  updateFlow: (id: Id, input: Input<"update_flow">) => invoke("update_flow", { id, input }),
  deleteFlow: (id: Id) => invoke("delete_flow", { id }),
};

// Calls the window bridge makes at boot, outside the client.
export const direct = {
  openPreview: (path: string) => invoke("open_preview", { path }),
  setNativeTheme: (theme: string) => invoke("set_native_theme", { theme }).catch(() => null),
  showMainWindow: () => invoke("show_main_window").catch(() => null),
};
