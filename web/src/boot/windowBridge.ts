import { direct } from "../api/client";
import { deliverPackets } from "../ipc/channel";
import { insideShell } from "../ipc/transport";

declare global {
  interface Window {
    vorlik?: {
      openPreview: (path: string) => Promise<unknown>;
      setNativeTheme: (theme: string) => Promise<unknown>;
    };
  }
}

function platformClass(userAgent: string): string {
  if (userAgent.includes("Macintosh") || userAgent.includes("Mac OS X")) return "is-mac";
  if (userAgent.includes("Windows")) return "is-win";
  return "is-linux";
}

// Wires the page to the native side: channel delivery everywhere, and inside the
// window shell the `window.vorlik` bridge and the root classes, at most once.
export function installWindowBridge(): void {
  const ipc = window.__VORLIK_IPC__;
  if (ipc) ipc.deliver = deliverPackets;
  if (!insideShell() || window.vorlik) return;
  window.vorlik = {
    openPreview: (path) => direct.openPreview(path),
    setNativeTheme: (theme) => direct.setNativeTheme(theme),
  };
  document.documentElement.classList.add("is-electron", platformClass(navigator.userAgent));
}

// Asked on the next frame, so the window appears with content. A window that is not shown
// yet draws no frames, so there the request goes out at once.
export function requestShowMainWindow(): void {
  if (document.visibilityState === "hidden") {
    void direct.showMainWindow();
    return;
  }
  requestAnimationFrame(() => void direct.showMainWindow());
}
