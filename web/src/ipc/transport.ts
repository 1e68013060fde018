// The native side installs this object before the page's own scripts run: the
// window shell through a user script, the test host through a script of its own.
export interface NativeTransport {
  // Resolves with the command's value or rejects with the exact rejection value.
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
  // Calls addressed to the shell itself (window size, drag, fullscreen…).
  window(operation: string, args?: Record<string, unknown>): Promise<unknown>;
  // Called before a call that carries the channel, so no message can be missed.
  openChannel(id: string): void;
  // Set by the page: receives channel messages and end markers in batches.
  deliver?: (batch: ChannelPacket[]) => void;
  // Set by the page: receives window events such as "resize", with what they concern.
  emit?: (event: string, detail?: unknown) => void;
  // Where a host that serves the preview scheme on its own origin serves it.
  previewBase?: string;
  // Set by the page: reads a reply's value from its text, a long one without holding the page.
  parse?: (text: string) => Promise<unknown>;
}

// [channel id, index, message] or [channel id, index, null, true] for the end
// marker, whose index is the number of messages sent before it.
export type ChannelPacket = [string, number, unknown] | [string, number, null, true];

declare global {
  interface Window {
    __VORLIK_IPC__?: NativeTransport;
    // Set only by the window shell: the page runs inside the native window.
    __VORLIK_SHELL__?: boolean;
    // Set only by the window shell, when WebKit paints the window in software.
    __VORLIK_SOFTWARE_PAINT__?: boolean;
  }
}

export function transport(): NativeTransport {
  const ipc = window.__VORLIK_IPC__;
  if (!ipc) throw new Error("Vorlik's native bridge is not available");
  return ipc;
}

export function insideShell(): boolean {
  return window.__VORLIK_SHELL__ === true;
}
