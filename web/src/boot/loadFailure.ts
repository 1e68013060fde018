import {
  displayErrorAdvice,
  displayErrorTitle,
  errorActionsClass,
  errorBoxClass,
  errorPanelClass,
  errorTitleClass,
  reloadLabel,
} from "../shell/displayError";

// The rest of the page could not be loaded, so React and the app's own error page are not there
// to say so: the same page is drawn here with the document's own elements, in place of
// "Opening Vorlik…", which would otherwise stay on screen for good.
export function showLoadFailure(error: unknown): void {
  const root = document.getElementById("root");
  if (!root) return;
  const element = <K extends keyof HTMLElementTagNameMap>(
    tag: K,
    className: string,
    text: string,
  ): HTMLElementTagNameMap[K] => {
    const made = document.createElement(tag);
    made.className = className;
    made.textContent = text;
    return made;
  };
  const reload = element(
    "button",
    "inline-flex h-8 shrink-0 items-center rounded-md border bg-card px-3 font-medium whitespace-nowrap transition-colors hover:bg-accent hover:text-accent-foreground focus-visible:outline-2",
    reloadLabel,
  );
  reload.type = "button";
  reload.addEventListener("click", () => window.location.reload());
  const actions = element("div", errorActionsClass, "");
  actions.append(reload);
  const page = element("main", errorPanelClass, "");
  page.append(
    element("h1", errorTitleClass, displayErrorTitle),
    element("p", "text-muted-foreground", displayErrorAdvice),
    element("pre", errorBoxClass, error instanceof Error ? error.message : String(error)),
    actions,
  );
  root.replaceChildren(page);
}
