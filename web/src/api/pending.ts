import type { CommandNotBuilt } from "./contract";

// What the screens already read from commands that are not built yet. Each record moves into the
// native declarations, and out of this file, when its command is built.
// Built now: the model list's entries come from the native declarations.
export type { ModelEntry as ModelCatalogEntry } from "./contract";

// Empty while every command the screens read is built.
type PendingAnswers = Record<never, never>;

// Every key above must still name a command that is not built.
const pendingAreNotBuilt: keyof PendingAnswers extends CommandNotBuilt ? true : never = true;
void pendingAreNotBuilt;

// A command that is not built answers nothing: the native side rejects it.
export type PendingAnswer<C extends CommandNotBuilt> = C extends keyof PendingAnswers
  ? PendingAnswers[C]
  : never;
