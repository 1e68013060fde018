// The display error page's words and the look of every error page, kept apart from React: the
// page's first script draws the same page when the app's own code could not be loaded.
export const displayErrorTitle = "Vorlik hit a display error";
export const displayErrorAdvice =
  "Agent processes remain separate from this view. Stop active work if needed, then reload the interface.";
export const reloadLabel = "Reload Vorlik";

export const errorPanelClass = "mx-auto flex max-w-xl flex-col gap-4 px-6 py-16 text-sm";
export const errorTitleClass = "kpw-display text-xl font-semibold";
export const errorActionsClass = "flex gap-2";
export const errorBoxClass = "kpw-mono rounded-md border bg-muted p-3 text-xs";
