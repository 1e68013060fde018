import type { ReactNode } from "react";

import { errorActionsClass, errorBoxClass, errorPanelClass, errorTitleClass } from "./displayError";

// The common face of the pages that replace a screen after a fault.
export function ErrorPanel({
  title,
  children,
  actions,
}: {
  title: string;
  children: ReactNode;
  actions: ReactNode;
}) {
  return (
    <main className={errorPanelClass}>
      <h1 className={errorTitleClass}>{title}</h1>
      {children}
      <div className={errorActionsClass}>{actions}</div>
    </main>
  );
}

export function ErrorBox({ children }: { children: ReactNode }) {
  return <pre className={errorBoxClass}>{children}</pre>;
}
