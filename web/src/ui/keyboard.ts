// A modal layer (dialog or menu) is open: keyboard shortcuts and the overlay's Escape wait.
export const layerOpen = () =>
  document.querySelector('[role="dialog"], [role="alertdialog"], [role="menu"]') !== null;

// The keys go to a field the user is typing in.
export function typingIn(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  return target.isContentEditable || target.closest("input, textarea, select") !== null;
}

// Window-wide shortcuts stand aside while the user types or a dialog or menu is open.
export const shortcutBlocked = (event: KeyboardEvent) => typingIn(event.target) || layerOpen();
