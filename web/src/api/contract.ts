// Generated from the C++ declarations of the window's records and commands by
// vorlik-contract-ts at build time. Do not edit: change the declaration and build.

import type { Channel } from "../ipc/channel";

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
  secretKeyError: string | null;
}

export interface ModelEntry {
  id: string;
  provider: ProviderKind;
  available: boolean;
  fast: boolean;
  hidden: boolean;
  isDefault: boolean;
}

export type ProviderKind =
  | "ollama"
  | "codex"
  | "chatgpt"
  | "claude"
  | "openrouter"
  | "huggingface"
  | "cerebras"
  | "anthropic"
  | "openai"
  | "azure"
  | "grok";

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

export type ProjectKind = "code" | "venture";

export interface CreateProjectInput {
  name?: string | null;
  repoPath?: string | null;
  kind?: string;
  defaultFlowId?: string | null;
}

export interface UpdateProjectInput {
  name: string;
  defaultFlowId?: string | null;
}

export interface ScannedRepo {
  path: string;
  name: string;
  remoteUrl: string | null;
  isGitHub: boolean;
  githubOwner: string | null;
  githubRepo: string | null;
  branch: string | null;
  dirty: boolean;
  lastCommitAt: string | null;
}

export interface ProjectFileEntry {
  name: string;
  path: string;
  type: FileEntryType;
}

export type FileEntryType = "dir" | "file";

export interface ProjectFileContent {
  path: string;
  content: string;
  truncated: boolean;
  binary: boolean;
  size: number;
}

export interface Folder {
  id: string;
  projectId: string;
  name: string;
  createdAt: string;
  updatedAt: string;
}

export interface FolderInput {
  name: string;
}

export interface Thread {
  id: string;
  projectId: string;
  title: string;
  archived: boolean;
  kind: ThreadKind;
  flowId: string | null;
  session: Session | null;
  branchName: string | null;
  folderId: string | null;
  autoTitleGeneratedAt: string | null;
  titleManuallyEdited: boolean;
  createdAt: string;
  updatedAt: string;
}

export type ThreadKind = "build" | "product-design" | "founder";

export interface Session {
  provider: ProviderKind;
  model: string;
  effort: EffortLevel | null;
  fast: boolean;
  role: string;
}

export type EffortLevel = "low" | "medium" | "high" | "xhigh" | "max" | "ultra";

export interface CreateThreadInput {
  kind?: string | null;
  title?: string | null;
  flowId?: string | null;
  session?: SessionInput | null;
}

export interface SessionInput {
  provider: string;
  model?: string;
  effort?: string | null;
  fast?: boolean;
  role?: string;
}

export interface ThreadPatch {
  title?: string | null;
  archived?: boolean | null;
  flowId?: string | null;
  session?: SessionInput | null;
  branchName?: string | null;
  folderId?: string | null;
}

export interface Message {
  id: string;
  threadId: string;
  role: string;
  content: string;
  runId: string | null;
  createdAt: string;
}

export interface ThreadRunItem {
  id: string;
  threadId: string;
  messageId: string | null;
  flowId: string | null;
  parentRunId: string | null;
  spawnLabel: string | null;
  status: string;
  state: AgentRunState;
  createdAt: string;
}

export interface AgentRunState {
  runId: string;
  threadId: string;
  flowId: string | null;
  flowName: string;
  status: string;
  steps: RunStep[];
  activeStepId: string | null;
  startedAt: number;
  endedAt: number | null;
  error: string | null;
  parentRunId?: string | null;
  spawnLabel?: string | null;
  spawnStepId?: string | null;
  designs?: RunDesign[] | null;
  artifacts?: RunArtifact[] | null;
}

export interface RunStep {
  id: string;
  agentName: string;
  provider: ProviderKind;
  model: string;
  effort: EffortLevel | null;
  title: string;
  status: string;
  output: string;
  thought: string;
  logs: string[];
  iteration: number;
  isFinal: boolean;
  error: string | null;
  usage: StepUsage | null;
  startedAt: number | null;
  endedAt: number | null;
}

export interface StepUsage {
  inputTokens?: number | null;
  cachedInputTokens?: number | null;
  outputTokens?: number | null;
  reasoningOutputTokens?: number | null;
  totalTokens?: number | null;
  costUsd?: number | null;
}

export interface RunDesign {
  slug: string;
  title: string;
}

export interface RunArtifact {
  kind: string;
  slug: string;
  title: string;
}

export interface ThreadChange {
  id: string;
  threadId: string;
  runId: string | null;
  filePath: string;
  changeStatus: ChangeStatus;
  beforeContent: string | null;
  afterContent: string | null;
  beforeMissing: boolean;
  truncated: boolean;
  binary: boolean;
  createdAt: string;
}

export type ChangeStatus = "added" | "modified" | "deleted";

export interface Artifact {
  id: string;
  projectId: string;
  threadId: string | null;
  runId: string | null;
  kind: string;
  slug: string;
  title: string;
  createdAt: string;
  updatedAt: string;
}

export interface ArtifactContent {
  content: string;
}

export interface Acknowledged {
  ok: boolean;
}

export interface UploadedAttachment {
  absolutePath: string;
  kind: string;
  storedFilename: string;
  originalFilename: string;
  size: number;
}

export interface UploadInput {
  filename: string;
  mimeType?: string | null;
  dataBase64: string;
}

export interface ProviderConfigView {
  claudeBinPath: string;
  codexBinPath: string;
  claudeBinPathStored: boolean;
  codexBinPathStored: boolean;
  ollamaApiKeySet: boolean;
  ollamaApiKeyStored: boolean;
  openrouterApiKeySet: boolean;
  openrouterApiKeyStored: boolean;
  huggingfaceApiKeySet: boolean;
  huggingfaceApiKeyStored: boolean;
  cerebrasApiKeySet: boolean;
  cerebrasApiKeyStored: boolean;
  anthropicApiKeySet: boolean;
  anthropicApiKeyStored: boolean;
  anthropicBaseUrl: string;
  anthropicBaseUrlStored: boolean;
  openaiApiKeySet: boolean;
  openaiApiKeyStored: boolean;
  azureApiKeySet: boolean;
  azureApiKeyStored: boolean;
  azureBaseUrl: string;
  azureBaseUrlStored: boolean;
  grokApiKeySet: boolean;
  grokApiKeyStored: boolean;
  chatgptConnected: boolean;
  chatgptAccountEmail: string | null;
  chatgptPlan: string | null;
}

export interface ProviderConfigPatch {
  claudeBinPath?: string | null;
  codexBinPath?: string | null;
  ollamaApiKey?: string | null;
  openrouterApiKey?: string | null;
  huggingfaceApiKey?: string | null;
  cerebrasApiKey?: string | null;
  anthropicApiKey?: string | null;
  anthropicBaseUrl?: string | null;
  openaiApiKey?: string | null;
  azureApiKey?: string | null;
  azureBaseUrl?: string | null;
  grokApiKey?: string | null;
}

export interface ProviderStatus {
  provider: ProviderKind;
  label: string;
  available: boolean;
  detail: string;
  models: string[];
  fastModels: string[];
  hiddenModels: string[];
  configHint: string | null;
}

export interface RunStarted {
  type: "runStarted";
  threadId: string;
  runId: string;
}

export interface StateSnapshot {
  type: "stateSnapshot";
  snapshot: AgentRunState;
}

export interface AssistantMessage {
  type: "assistantMessage";
  threadId: string;
  runId: string;
  messageId: string;
  text: string;
}

export interface RunFinished {
  type: "runFinished";
  threadId: string;
  runId: string;
}

export interface ChildRunStarted {
  type: "childRunStarted";
  parentRunId: string;
  runId: string;
  threadId: string;
  spawnLabel: string | null;
  spawnStepId: string | null;
}

export interface ChildStateSnapshot {
  type: "childStateSnapshot";
  parentRunId: string;
  snapshot: AgentRunState;
}

export interface ChildRunFinished {
  type: "childRunFinished";
  parentRunId: string;
  runId: string;
}

export interface ChildRunError {
  type: "childRunError";
  parentRunId: string;
  runId: string;
  message: string;
}

export interface RunError {
  type: "runError";
  threadId: string;
  runId: string;
  message: string;
}

export type RunEvent =
  | RunStarted
  | StateSnapshot
  | AssistantMessage
  | RunFinished
  | ChildRunStarted
  | ChildStateSnapshot
  | ChildRunFinished
  | ChildRunError
  | RunError;

export interface Flow {
  id: string;
  name: string;
  description: string;
  steps: FlowStep[];
  isBuiltin: boolean;
  createdAt: string;
  updatedAt: string;
}

export interface FlowStep {
  id: string;
  name: string;
  provider: ProviderKind;
  model: string;
  effort: EffortLevel | null;
  fast: boolean;
  role: string;
  systemPrompt: string;
  maxIterations: number;
  temperature: number | null;
  mode: string;
  maxCompletionPasses: number;
  loop: FlowLoop | null;
  branches: FlowStep[];
}

export interface FlowLoop {
  to: string;
  approveWhen: string;
  maxLoops: number;
}

export interface FlowInput {
  name: string;
  description?: string;
  steps: StepInput[];
}

export interface StepInput {
  id?: string;
  name?: string;
  provider: string;
  model?: string;
  effort?: string | null;
  fast?: boolean;
  role?: string;
  systemPrompt?: string;
  maxIterations?: number;
  temperature?: number | null;
  mode?: string;
  maxCompletionPasses?: number;
  loop?: LoopInput | null;
  branches?: StepInput[];
}

export interface LoopInput {
  to: string;
  approveWhen?: string;
  maxLoops?: number;
}

export interface Agent {
  id: string;
  name: string;
  provider: ProviderKind;
  model: string;
  effort: EffortLevel | null;
  role: string;
  systemPrompt: string;
  maxIterations: number;
  temperature: number | null;
  isBuiltin: boolean;
  createdAt: string;
  updatedAt: string;
}

export interface AgentInput {
  name: string;
  provider: string;
  model: string;
  effort?: string | null;
  role?: string;
  systemPrompt?: string;
  maxIterations?: number;
  temperature?: number | null;
}

export interface ChatgptAccount {
  email: string | null;
  plan: string | null;
}

export interface UpdateInfo {
  version: string;
  buildId: number;
  builtAt: string;
}

export interface SearchOutcome {
  hits: SearchHit[];
  engineErrors: EngineError[];
  enginesQueried: EngineId[];
}

export interface SearchHit {
  url: string;
  title: string;
  snippet: string;
  score: number;
  engines: EngineId[];
}

export type EngineId = "duckduckgo" | "brave" | "bing" | "wikipedia" | "braveApi";

export interface EngineError {
  engine: EngineId;
  message: string;
}

export interface WebSearchConfigView {
  engines: WebSearchEngines;
  safesearch: SafeSearch;
  locale: string | null;
  braveApiKeySet: boolean;
}

export interface WebSearchEngines {
  duckduckgo: EngineConfig;
  brave: EngineConfig;
  bing: EngineConfig;
  wikipedia: EngineConfig;
  braveApi: EngineConfig;
}

export interface EngineConfig {
  enabled: boolean;
  weight: number;
}

export type SafeSearch = "off" | "moderate" | "strict";

export interface WebSearchConfigPatch {
  engines?: Partial<Record<EngineId, EngineConfig>> | null;
  safesearch?: SafeSearch | null;
  locale?: string | null;
  braveApiKey?: string | null;
}

export interface GitState {
  path: string;
  isGit: boolean;
  branch: string | null;
  defaultBranch: string | null;
  headSha: string | null;
  remoteHeadSha: string | null;
  dirty: boolean;
  ahead: number;
  behind: number;
  upstream: string | null;
  hasUpstream: boolean;
  published: boolean;
  canPush: boolean;
  canPull: boolean;
  refreshedAt: string;
  remoteFetchedAt: string | null;
  remoteFetchError: string | null;
  remote: GitRemote | null;
  pullRequest: PullRequest | null;
  github: GitHubStatus | null;
}

export interface GitRemote {
  name: string;
  url: string | null;
  host: string | null;
  owner: string | null;
  repo: string | null;
  isGitHub: boolean;
}

export interface PullRequest {
  number: number;
  title: string;
  url: string;
  state: string;
  draft: boolean;
  merged: boolean;
  mergedAt: string | null;
  headRefName: string;
  baseRefName: string;
  headSha: string;
  author: string | null;
}

export interface GitHubStatus {
  authenticated: boolean;
  error: string | null;
}

export interface BranchItem {
  name: string;
  isCurrent: boolean;
  isDefault: boolean;
  exists: boolean;
  pullRequest: PullRequest | null;
}

export interface PrSuggestion {
  title: string;
  body: string;
}

export interface PrView {
  status: GitState;
  pullRequest: PullRequest | null;
  checks: PrCheck[];
  reviews: PrReview[];
  comments: PrComment[];
  merge: MergeReadiness | null;
}

export interface PrCheck {
  id: string;
  type: string;
  name: string;
  status: string;
  conclusion: string | null;
  details: string | null;
  url: string | null;
  startedAt: string | null;
  completedAt: string | null;
}

export interface PrReview {
  id: number;
  author: string | null;
  state: string;
  submittedAt: string | null;
  body: string | null;
  url: string | null;
}

export interface PrComment {
  id: number;
  type: string;
  author: string | null;
  body: string;
  url: string | null;
  createdAt: string;
  path: string | null;
  line: number | null;
}

export interface MergeReadiness {
  canMerge: boolean;
  mergeable: boolean | null;
  state: string | null;
  blockedReason: string | null;
  allowedMethods: MergeMethod[];
  defaultMethod: MergeMethod | null;
  expectedHeadSha: string | null;
}

export type MergeMethod = "merge" | "squash" | "rebase";

export interface MergeResult {
  merged: boolean;
  message: string;
  sha: string | null;
}

export interface VentureState {
  projectId: string;
  currentPhase: number;
  ideaBrief: string | null;
  problemFrame: string | null;
  icp: string | null;
  marketMemo: string | null;
  competitorMap: string | null;
  validationRoadmap: string | null;
  strategyMemo: string | null;
  mvpScope: string | null;
  prd: string | null;
  uxFlow: string | null;
  feasibilityMemo: string | null;
  createdAt: string;
  updatedAt: string;
}

export interface NextStep {
  label: string;
  detail: string;
  prefill: string;
  kind: string;
}

export interface GateScorecard {
  recommendation: string;
  targetPhase: number | null;
  summary: string;
  evidenceFor: string[];
  evidenceAgainst: string[];
  openRisks: string[];
}

export interface PhaseGate {
  id: string;
  projectId: string;
  phase: number;
  verdict: string;
  targetPhase: number | null;
  rationale: string;
  recommendation: string;
  evidenceSnapshot: EvidenceSnapshot;
  decidedAt: string;
}

export interface EvidenceSnapshot {
  assumptions: string[];
  evidence: string[];
}

export interface GateDecisionInput {
  phase: number;
  verdict: string;
  targetPhase?: number | null;
  rationale: string;
  recommendation?: string;
}

export interface Assumption {
  id: string;
  projectId: string;
  statement: string;
  status: string;
  riskRank: number;
  sourceRunId: string | null;
  sourceArtifactId: string | null;
  createdAt: string;
  updatedAt: string;
}

export interface Experiment {
  id: string;
  projectId: string;
  assumptionId: string | null;
  designArtifactId: string | null;
  status: string;
  result: string;
  decidedThreshold: string;
  createdAt: string;
  updatedAt: string;
}

export interface CreateExperimentInput {
  assumptionId?: string | null;
  designArtifactId?: string | null;
  decidedThreshold: string;
}

export interface UpdateExperimentInput {
  status?: string | null;
  result?: string | null;
}

export interface Evidence {
  id: string;
  projectId: string;
  runId: string | null;
  claim: string;
  sourceType: string;
  source: string;
  date: string | null;
  confidence: string;
  relevance: string;
  supports: string[];
  contradicts: string[];
  createdAt: string;
  updatedAt: string;
}

export interface VentureDocument {
  id: string;
  projectId: string;
  title: string;
  path: string;
  docType: string;
  addedAt: string;
}

export interface VentureDocumentContent {
  content: string;
  format: string;
  truncated: boolean;
}

// What each built command answers.
export interface CommandAnswers {
  app_info: AppInfo;
  health: Health;
  list_models: ModelEntry[];
  show_main_window: null;
  set_native_theme: null;
  list_projects: Project[];
  get_project: Project;
  create_project: Project;
  update_project: Project;
  delete_project: null;
  scan_repos: ScannedRepo[];
  list_project_files: ProjectFileEntry[];
  read_project_file: ProjectFileContent;
  list_folders: Folder[];
  create_folder: Folder;
  rename_folder: Folder;
  delete_folder: null;
  list_threads: Thread[];
  create_thread: Thread;
  update_thread: Thread;
  get_thread: Thread;
  delete_thread: null;
  list_thread_messages: Message[];
  clear_thread_messages: null;
  list_thread_runs: ThreadRunItem[];
  list_thread_changes: ThreadChange[];
  list_artifacts: Artifact[];
  get_artifact_content: ArtifactContent;
  delete_artifact: Acknowledged;
  reveal_artifact_file: null;
  list_thread_artifacts: Artifact[];
  set_thread_artifacts: Artifact[];
  open_preview: null;
  upload_thread_file: UploadedAttachment;
  get_provider_config: ProviderConfigView;
  update_provider_config: ProviderConfigView;
  provider_statuses: ProviderStatus[];
  run_agent: string;
  stop_run: boolean;
  is_running: boolean;
  subscribe_run: boolean;
  list_flows: Flow[];
  get_flow: Flow;
  create_flow: Flow;
  update_flow: Flow;
  delete_flow: null;
  list_agents: Agent[];
  get_agent: Agent;
  create_agent: Agent;
  update_agent: Agent;
  delete_agent: null;
  chatgpt_login: ChatgptAccount;
  chatgpt_login_cancel: null;
  chatgpt_logout: null;
  update_check: UpdateInfo | null;
  update_install: null;
  websearch_query: SearchOutcome;
  get_websearch_config: WebSearchConfigView;
  update_websearch_config: WebSearchConfigView;
  git_status: GitState;
  git_branches: BranchItem[];
  git_create_branch: GitState;
  git_delete_branch: GitState;
  git_checkout_default: GitState;
  git_commit: GitState;
  git_push: GitState;
  git_pull: GitState;
  git_pull_default: GitState;
  git_suggest_commit: string;
  git_suggest_pr: PrSuggestion;
  github_pr: PrView;
  github_create_pr: PrView;
  github_merge_pr: MergeResult;
  get_venture_state: VentureState;
  venture_next_steps: NextStep[];
  venture_pending_scorecard: GateScorecard | null;
  decide_phase_gate: PhaseGate;
  list_phase_gates: PhaseGate[];
  list_assumptions: Assumption[];
  update_assumption_status: Assumption;
  list_experiments: Experiment[];
  create_experiment: Experiment;
  update_experiment: Experiment;
  list_evidence: Evidence[];
  pick_venture_documents: VentureDocument[];
  list_venture_documents: VentureDocument[];
  get_venture_document_content: VentureDocumentContent;
  delete_venture_document: null;
  pick_venture_build_repository: Project;
}

// What each declared command takes.
export interface CommandArgs {
  app_info: Record<string, never>;
  health: Record<string, never>;
  list_models: Record<string, never>;
  show_main_window: Record<string, never>;
  set_native_theme: { theme: string };
  list_projects: Record<string, never>;
  get_project: { id: string };
  create_project: { input: CreateProjectInput };
  update_project: { id: string; input: UpdateProjectInput };
  delete_project: { id: string };
  scan_repos: { refresh: boolean };
  list_project_files: { id: string; dir?: string | null };
  read_project_file: { id: string; path: string };
  list_folders: { projectId: string };
  create_folder: { projectId: string; input: FolderInput };
  rename_folder: { id: string; input: FolderInput };
  delete_folder: { id: string };
  list_threads: { projectId: string; includeArchived?: boolean | null };
  create_thread: { projectId: string; input?: CreateThreadInput | null };
  update_thread: { id: string; input: ThreadPatch };
  get_thread: { id: string };
  delete_thread: { id: string };
  list_thread_messages: { id: string };
  clear_thread_messages: { id: string };
  list_thread_runs: { id: string };
  list_thread_changes: { id: string };
  list_artifacts: { id: string };
  get_artifact_content: { id: string; kind: string; slug: string };
  delete_artifact: { id: string; kind: string; slug: string };
  reveal_artifact_file: { id: string; slug: string };
  list_thread_artifacts: { id: string };
  set_thread_artifacts: { id: string; artifactIds: string[] };
  open_preview: { path: string };
  upload_thread_file: { id: string; input: UploadInput };
  get_provider_config: Record<string, never>;
  update_provider_config: { input: ProviderConfigPatch };
  provider_statuses: Record<string, never>;
  run_agent: {
    threadId: string;
    prompt: string;
    messageId?: string | null;
    attachments: string[];
    flowId?: string | null;
    session?: Session | null;
    persona?: string | null;
    channel: Channel<RunEvent>;
  };
  stop_run: { threadId: string };
  is_running: { threadId: string };
  subscribe_run: { threadId: string; channel: Channel<RunEvent> };
  list_flows: Record<string, never>;
  get_flow: { id: string };
  create_flow: { input: FlowInput };
  update_flow: { id: string; input: FlowInput };
  delete_flow: { id: string };
  list_agents: Record<string, never>;
  get_agent: { id: string };
  create_agent: { input: AgentInput };
  update_agent: { id: string; input: AgentInput };
  delete_agent: { id: string };
  chatgpt_login: Record<string, never>;
  chatgpt_login_cancel: Record<string, never>;
  chatgpt_logout: Record<string, never>;
  update_check: Record<string, never>;
  update_install: Record<string, never>;
  websearch_query: { query: string };
  get_websearch_config: Record<string, never>;
  update_websearch_config: { input: WebSearchConfigPatch };
  git_status: { projectId: string; refresh?: boolean | null };
  git_branches: { projectId: string };
  git_create_branch: { projectId: string; name: string };
  git_delete_branch: { projectId: string; name: string };
  git_checkout_default: { projectId: string };
  git_commit: { projectId: string; message: string; branchName?: string | null };
  git_push: { projectId: string };
  git_pull: { projectId: string };
  git_pull_default: { projectId: string };
  git_suggest_commit: { projectId: string };
  git_suggest_pr: { projectId: string };
  github_pr: { projectId: string; refresh?: boolean | null };
  github_create_pr: {
    projectId: string;
    title?: string | null;
    body?: string | null;
    base?: string | null;
  };
  github_merge_pr: {
    projectId: string;
    number: number;
    confirm: boolean;
    method: MergeMethod;
    expectedHeadSha: string;
  };
  get_venture_state: { projectId: string };
  venture_next_steps: { projectId: string };
  venture_pending_scorecard: { projectId: string; phase: number };
  decide_phase_gate: { projectId: string; input: GateDecisionInput };
  list_phase_gates: { projectId: string };
  list_assumptions: { projectId: string };
  update_assumption_status: { projectId: string; id: string; status: string };
  list_experiments: { projectId: string };
  create_experiment: { projectId: string; input: CreateExperimentInput };
  update_experiment: { projectId: string; id: string; input: UpdateExperimentInput };
  list_evidence: { projectId: string };
  pick_venture_documents: { projectId: string; docType: string };
  list_venture_documents: { projectId: string };
  get_venture_document_content: { projectId: string; id: string };
  delete_venture_document: { projectId: string; id: string };
  pick_venture_build_repository: { projectId: string };
}

// The commands the front end calls that are not built yet.
export const commandsNotBuilt = [] as const;
export type CommandNotBuilt = (typeof commandsNotBuilt)[number];
