import { onWindowEvent } from "../ipc/windowEvents";

// The address of the last preview the window shell saw a frame take up, not yet used.
let reported: string | null = null;
onWindowEvent("preview-frame-load", (detail) => {
  if (typeof detail === "string") reported = detail;
});

// Where a frame that has just loaded is. A frame of the page's own origin says so itself; the
// window's preview frames are of another origin, whose address only the shell can tell.
export function loadedAddress(frame: HTMLIFrameElement): string | null {
  try {
    const href = frame.contentWindow?.location.href;
    if (href !== undefined) return href;
  } catch {
    // Another origin's frame.
  }
  const address = reported;
  reported = null;
  return address;
}
