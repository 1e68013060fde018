import { vi } from "vitest";

import type { NativeTransport } from "../ipc/transport";

export type Handler = (command: string, args: Record<string, unknown>) => unknown;

// Installs a transport whose answers come from `handler`; a thrown value rejects.
export function installFakeTransport(handler: Handler) {
  const calls: Array<{ command: string; args: Record<string, unknown> }> = [];
  const opened: string[] = [];
  const ipc: NativeTransport = {
    invoke: async (command, args) => {
      calls.push({ command, args });
      return handler(command, args);
    },
    window: async () => null,
    openChannel: (id) => void opened.push(id),
  };
  vi.stubGlobal("window", { __VORLIK_IPC__: ipc });
  return { calls, opened, ipc };
}
