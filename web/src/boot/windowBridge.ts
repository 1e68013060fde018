import { direct } from "../api/client";
import { deliverPackets } from "../ipc/channel";
import { parseAnswer } from "../ipc/parseAnswer";
import { insideShell } from "../ipc/transport";
import { emitWindowEvent } from "../ipc/windowEvents";
import { setWindowBackground } from "./windowEffects";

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

// Wires the page to the native side: channel delivery and the reading of replies everywhere,
// and inside the window shell the `window.vorlik` bridge and the root classes, at most once.
export function installWindowBridge(): void {
  const ipc = window.__VORLIK_IPC__;
  if (ipc) {
    ipc.deliver = deliverPackets;
    ipc.parse = parseAnswer;
    ipc.emit = emitWindowEvent;
  }
  if (!insideShell() || window.vorlik) return;
  window.vorlik = {
    openPreview: (path) => direct.openPreview(path),
    setNativeTheme: (theme) => direct.setNativeTheme(theme),
  };
  document.documentElement.classList.add("is-electron", platformClass(navigator.userAgent));
  if (window.__VORLIK_SOFTWARE_PAINT__ === true)
    document.documentElement.classList.add("kpw-software-paint");
}

// Shows the window once the page has something to show, which its own markup already does
// ("Opening Vorlik…"): the window first takes the page's own background, so no other colour is
// ever seen before the page's first frame. The window shell shows its window only when asked, and
// a window not yet shown draws no frames (its page may still count as visible), so there the
// request goes at once, as it does for a hidden page; a browser tab waits for its first paint.
let revealed = false;

// The page's background as "#rrggbb": computed colours may come in forms the toolkit cannot
// read (`color(srgb …)` from a colour mix), so the colour is painted once and read back.
function pageBackground(): string {
  const canvas = document.createElement("canvas");
  canvas.width = canvas.height = 1;
  const context = canvas.getContext("2d");
  if (!context) return getComputedStyle(document.body).backgroundColor;
  context.fillStyle = getComputedStyle(document.body).backgroundColor;
  context.fillRect(0, 0, 1, 1);
  const [r, g, b] = context.getImageData(0, 0, 1, 1).data;
  return `#${[r, g, b].map((c) => c.toString(16).padStart(2, "0")).join("")}`;
}

export function revealMainWindow(): void {
  if (revealed) return;
  revealed = true;
  // Sent together: the native side takes calls in the order they were made and sets the
  // background as it receives it, so waiting for that answer would only hold the window back
  // until the page's thread is free to read it.
  const reveal = () => {
    void setWindowBackground(pageBackground());
    void direct.showMainWindow();
  };
  if (insideShell() || document.visibilityState === "hidden") reveal();
  else requestAnimationFrame(() => setTimeout(reveal, 0));
}
