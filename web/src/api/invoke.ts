import { Channel } from "../ipc/channel";
import { transport } from "../ipc/transport";
import type { CommandAnswers, CommandArgs, CommandNotBuilt } from "./contract";
import type { PendingAnswer } from "./pending";

// Every command the front end may call: a built one, or one on the list of those not built yet.
export type Command = keyof CommandAnswers | CommandNotBuilt;

// What a command resolves with, as its native declaration writes it.
export type Answer<C extends Command> = C extends keyof CommandAnswers
  ? CommandAnswers[C]
  : C extends CommandNotBuilt
    ? PendingAnswer<C>
    : never;

// What a command takes, as its native declaration reads it; every command is declared.
export type Args<C extends Command> = CommandArgs[C];

// The arguments may be left out when each of them may.
type ArgsParameter<C extends Command> =
  Record<string, never> extends Args<C> ? [args?: Args<C>] : [args: Args<C>];

// Every failed command surfaces as this one shape.
export class CommandError extends Error {
  status?: number;
  constructor(message: string, status?: number) {
    super(message);
    this.name = "CommandError";
    if (status !== undefined) this.status = status;
  }
}

export function toCommandError(rejection: unknown): CommandError {
  const record =
    typeof rejection === "object" && rejection !== null
      ? (rejection as Record<string, unknown>)
      : {};
  const message =
    typeof record.message === "string" && record.message !== ""
      ? record.message
      : typeof rejection === "string"
        ? rejection
        : "Unexpected error";
  return new CommandError(message, typeof record.status === "number" ? record.status : undefined);
}

export async function invoke<C extends Command>(
  command: C,
  ...[args]: ArgsParameter<C>
): Promise<Answer<C>> {
  try {
    return (await transport().invoke(command, JSON.parse(JSON.stringify(args ?? {})))) as Answer<C>;
  } catch (rejection) {
    throw toCommandError(rejection);
  }
}

export function createChannel<T>(): Channel<T> {
  return new Channel<T>(transport());
}
