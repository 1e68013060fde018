import type { Channel } from "../ipc/channel";
import { invoke } from "./invoke";
import type {
  BranchItem,
  Folder,
  FlowSummary,
  Project,
  ScannedRepo,
  Thread,
  UpdateInfo,
} from "./records";

export interface AppInfo {
  name: string;
  version: string;
  repoRoots: string[];
  dbPath: string;
  copilotRuntimeUrl: string;
}

export interface Health {
  dbPath: string;
  ok: boolean;
  startupError: string | null;
}

type Args = Record<string, unknown>;
type Id = string;

// Records of the other screens are typed where those screens are built.
type Value = unknown;

// One method per command; each sends a fixed argument object.
export const api = {
  health: () => invoke<Health>("health"),
  info: () => invoke<AppInfo>("app_info"),
  updateCheck: () => invoke<UpdateInfo | null>("update_check"),
  updateInstall: () => invoke<Value>("update_install"),
  repos: (refresh = false) => invoke<ScannedRepo[]>("scan_repos", { refresh }),
  providers: () => invoke<Value>("provider_statuses"),
  providerConfig: () => invoke<Value>("get_provider_config"),
  updateProviderConfig: (input: Args) => invoke<Value>("update_provider_config", { input }),
  webSearchConfig: () => invoke<Value>("get_websearch_config"),
  updateWebSearchConfig: (input: Args) => invoke<Value>("update_websearch_config", { input }),
  webSearchQuery: (query: string) => invoke<Value>("websearch_query", { query }),
  chatgptLogin: () => invoke<Value>("chatgpt_login"),
  chatgptLoginCancel: () => invoke<Value>("chatgpt_login_cancel"),
  chatgptLogout: () => invoke<Value>("chatgpt_logout"),
  models: () => invoke<Value>("list_models"),
  listProjects: () => invoke<Project[]>("list_projects"),
  createProject: (input: Args) => invoke<Project>("create_project", { input }),
  updateProject: (id: Id, input: Args) => invoke<Value>("update_project", { id, input }),
  deleteProject: (id: Id) => invoke<Value>("delete_project", { id }),
  getProjectFiles: (id: Id, dir = "") => invoke<Value>("list_project_files", { id, dir }),
  getProjectFile: (id: Id, path: string) => invoke<Value>("read_project_file", { id, path }),
  getProjectGitStatus: (projectId: Id, refresh = true) =>
    invoke<Value>("git_status", { projectId, refresh }),
  createProjectBranch: (projectId: Id, body: Args) =>
    invoke<Value>("git_create_branch", { projectId, ...body }),
  commitProjectChanges: (projectId: Id, body: Args) =>
    invoke<Value>("git_commit", { projectId, ...body }),
  pushProjectBranch: (projectId: Id) => invoke<Value>("git_push", { projectId }),
  pullProjectBranch: (projectId: Id) => invoke<Value>("git_pull", { projectId }),
  listProjectBranches: (projectId: Id) => invoke<BranchItem[]>("git_branches", { projectId }),
  checkoutProjectDefaultBranch: (projectId: Id) =>
    invoke<Value>("git_checkout_default", { projectId }),
  pullProjectDefaultBranch: (projectId: Id) => invoke<Value>("git_pull_default", { projectId }),
  deleteProjectBranch: (projectId: Id, body: Args) =>
    invoke<Value>("git_delete_branch", { projectId, ...body }),
  suggestCommitMessage: (projectId: Id) => invoke<Value>("git_suggest_commit", { projectId }),
  suggestPullRequestContent: (projectId: Id) => invoke<Value>("git_suggest_pr", { projectId }),
  getProjectPullRequest: (projectId: Id, refresh = true) =>
    invoke<Value>("github_pr", { projectId, refresh }),
  createProjectPullRequest: (projectId: Id, body: Args) =>
    invoke<Value>("github_create_pr", { projectId, ...body }),
  mergeProjectPullRequest: (projectId: Id, number: number, body: Args) =>
    invoke<Value>("github_merge_pr", { projectId, number, ...body }),
  artifacts: (id: Id) => invoke<Value>("list_artifacts", { id }),
  artifactContent: (id: Id, kind: string, slug: string) =>
    invoke<Value>("get_artifact_content", { id, kind, slug }),
  revealArtifactFile: (id: Id, slug: string) => invoke<Value>("reveal_artifact_file", { id, slug }),
  deleteArtifact: (id: Id, kind: string, slug: string) =>
    invoke<Value>("delete_artifact", { id, kind, slug }),
  threadArtifacts: (id: Id) => invoke<Value>("list_thread_artifacts", { id }),
  setThreadArtifacts: (id: Id, artifactIds: string[]) =>
    invoke<Value>("set_thread_artifacts", { id, artifactIds }),
  ventureDocuments: (projectId: Id) => invoke<Value>("list_venture_documents", { projectId }),
  pickVentureBuildRepository: (projectId: Id) =>
    invoke<Value>("pick_venture_build_repository", { projectId }),
  importVentureDocuments: (projectId: Id, docType: string) =>
    invoke<Value>("pick_venture_documents", { projectId, docType }),
  ventureDocumentContent: (projectId: Id, id: Id) =>
    invoke<Value>("get_venture_document_content", { projectId, id }),
  deleteVentureDocument: (projectId: Id, id: Id) =>
    invoke<Value>("delete_venture_document", { projectId, id }),
  evidence: (projectId: Id) => invoke<Value>("list_evidence", { projectId }),
  assumptions: (projectId: Id) => invoke<Value>("list_assumptions", { projectId }),
  updateAssumptionStatus: (projectId: Id, id: Id, status: string) =>
    invoke<Value>("update_assumption_status", { projectId, id, status }),
  ventureState: (projectId: Id) => invoke<Value>("get_venture_state", { projectId }),
  ventureNextSteps: (projectId: Id) => invoke<Value>("venture_next_steps", { projectId }),
  phaseGates: (projectId: Id) => invoke<Value>("list_phase_gates", { projectId }),
  venturePendingScorecard: (projectId: Id, phase: string) =>
    invoke<Value>("venture_pending_scorecard", { projectId, phase }),
  decidePhaseGate: (projectId: Id, input: Args) =>
    invoke<Value>("decide_phase_gate", { projectId, input }),
  experiments: (projectId: Id) => invoke<Value>("list_experiments", { projectId }),
  createExperiment: (projectId: Id, input: Args) =>
    invoke<Value>("create_experiment", { projectId, input }),
  updateExperiment: (projectId: Id, id: Id, input: Args) =>
    invoke<Value>("update_experiment", { projectId, id, input }),
  listThreads: (projectId: Id, includeArchived = false) =>
    invoke<Thread[]>("list_threads", { projectId, includeArchived }),
  createThread: (projectId: Id, input: Args = {}) =>
    invoke<Thread>("create_thread", { projectId, input }),
  updateThread: (id: Id, input: Args) => invoke<Thread>("update_thread", { id, input }),
  deleteThread: (id: Id) => invoke<Value>("delete_thread", { id }),
  messages: (id: Id) => invoke<Value>("list_thread_messages", { id }),
  runs: (id: Id) => invoke<Value>("list_thread_runs", { id }),
  isRunning: (threadId: Id) => invoke<Value>("is_running", { threadId }),
  stopRun: (threadId: Id) => invoke<Value>("stop_run", { threadId }),
  subscribeRun: (threadId: Id, channel: Channel) =>
    invoke<Value>("subscribe_run", { threadId, channel }),
  runAgent: (args: Args) => invoke<Value>("run_agent", { ...args }),
  getThreadChanges: (id: Id) => invoke<Value>("list_thread_changes", { id }),
  uploadThreadFile: (id: Id, input: Args) => invoke<Value>("upload_thread_file", { id, input }),
  listAgents: () => invoke<Value>("list_agents"),
  createAgent: (input: Args) => invoke<Value>("create_agent", { input }),
  updateAgent: (id: Id, input: Args) => invoke<Value>("update_agent", { id, input }),
  deleteAgent: (id: Id) => invoke<Value>("delete_agent", { id }),
  listFolders: (projectId: Id) => invoke<Folder[]>("list_folders", { projectId }),
  createFolder: (projectId: Id, input: Args) =>
    invoke<Value>("create_folder", { projectId, input }),
  renameFolder: (id: Id, input: Args) => invoke<Value>("rename_folder", { id, input }),
  deleteFolder: (id: Id) => invoke<Value>("delete_folder", { id }),
  listFlows: () => invoke<FlowSummary[]>("list_flows"),
  createFlow: (input: Args) => invoke<Value>("create_flow", { input }),
  updateFlow: (id: Id, input: Args) => invoke<Value>("update_flow", { id, input }),
  deleteFlow: (id: Id) => invoke<Value>("delete_flow", { id }),
};

// Calls the window bridge makes at boot, outside the client.
export const direct = {
  openPreview: (path: string) => invoke<Value>("open_preview", { path }),
  setNativeTheme: (theme: string) => invoke<null>("set_native_theme", { theme }).catch(() => null),
  showMainWindow: () => invoke<null>("show_main_window").catch(() => null),
};
