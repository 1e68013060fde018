import type { ThreadKind } from "../api/contract";
import { defaultSession, type RunSettings } from "./session";

export type StartKind = "chat" | "build" | "product-design";

// The run settings after choosing a kind on the new-thread page: the flow stays only for
// Build, Chat runs the assistant, and the others never do.
export function settingsForKind(kind: StartKind, settings: RunSettings): RunSettings {
  const session = settings.session ?? defaultSession();
  const role =
    kind === "chat" ? "assistant" : session.role === "assistant" ? "coder" : session.role;
  return { flowId: kind === "build" ? settings.flowId : null, session: { ...session, role } };
}

export const threadKindOf = (kind: StartKind, venture: boolean): ThreadKind =>
  venture ? "founder" : kind === "product-design" ? "product-design" : "build";
