import { Channel } from "../ipc/channel";
import { transport } from "../ipc/transport";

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

export async function invoke<T = unknown>(
  command: string,
  args: Record<string, unknown> = {},
): Promise<T> {
  try {
    return (await transport().invoke(command, JSON.parse(JSON.stringify(args)))) as T;
  } catch (rejection) {
    throw toCommandError(rejection);
  }
}

export function createChannel<T>(): Channel<T> {
  return new Channel<T>(transport());
}
