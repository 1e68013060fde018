import { transport } from "../ipc/transport";
import { onWindowEvent } from "../ipc/windowEvents";

// Calls addressed to the native window; a browser tab without one answers null.
function windowCall(operation: string, args?: Record<string, unknown>): Promise<unknown> {
  try {
    return transport()
      .window(operation, args)
      .catch(() => null);
  } catch {
    return Promise.resolve(null);
  }
}

export function setMinWindowSize(width: number, height: number): void {
  void windowCall("set_min_size", { width, height });
}

// The colour the native window holds wherever the page has not painted yet.
export const setWindowBackground = (color: string) => windowCall("set_background", { color });

// Asked at once and again once resizing settles; an answer older than the newest check is dropped.
export function watchFullscreen(): () => void {
  let generation = 0;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const check = () => {
    const mine = ++generation;
    void windowCall("is_fullscreen").then((answer) => {
      if (mine !== generation || typeof answer !== "boolean") return;
      document.documentElement.classList.toggle("is-fullscreen", answer);
    });
  };
  const onResize = () => {
    check();
    clearTimeout(timer);
    timer = setTimeout(check, 400);
  };
  window.addEventListener("resize", onResize);
  const stopNative = onWindowEvent("resize", onResize);
  check();
  return () => {
    window.removeEventListener("resize", onResize);
    stopNative();
    clearTimeout(timer);
  };
}

const notDraggable =
  'button, a, input, textarea, select, label, [role="button"], [role="combobox"], [contenteditable=""], [contenteditable="true"], .app-no-drag';

export function isDragTarget(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false;
  return (
    target.closest(".kpw-header, .drag-region") !== null && target.closest(notDraggable) === null
  );
}

// Headers move the window; a double click on their empty part maximises or restores it.
export function handleWindowDrag(): () => void {
  const onMouseDown = (event: MouseEvent) => {
    if (event.button !== 0 || !isDragTarget(event.target)) return;
    event.preventDefault();
    void windowCall(event.detail === 2 ? "toggle_maximize" : "start_drag");
  };
  document.addEventListener("mousedown", onMouseDown);
  return () => document.removeEventListener("mousedown", onMouseDown);
}
