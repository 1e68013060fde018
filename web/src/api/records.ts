// The records the screens read: generated from the native declarations, and the few of
// commands not built yet.
export type {
  ChangeStatus,
  ChatgptAccount,
  Flow,
  Folder,
  Message,
  Project,
  ProjectKind,
  ProviderConfigView,
  ProviderKind,
  ProviderStatus,
  RunEvent,
  ScannedRepo,
  Session,
  Thread,
  ThreadChange,
  ThreadKind,
  ThreadRunItem,
  UpdateInfo,
} from "./contract";
export type { BranchItem, PullRequestSummary } from "./pending";
