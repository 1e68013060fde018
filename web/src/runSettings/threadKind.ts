import type { Thread } from "../api/contract";

export type ConversationKind = "chat" | "build" | "product-design" | "founder";

// A Chat is a build thread with no flow whose agent is the assistant.
export function conversationKind(
  thread: Pick<Thread, "kind" | "flowId" | "session">,
): ConversationKind {
  if (thread.kind === "build" && !thread.flowId && thread.session?.role === "assistant")
    return "chat";
  return thread.kind;
}

export const composerPlaceholder: Record<ConversationKind, string> = {
  chat: "Ask anything…",
  "product-design": "Describe the product or feature…",
  build: "Describe a task…",
  founder: "Describe a task…",
};
