import type { ReactNode } from "react";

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
    <main className="mx-auto flex max-w-xl flex-col gap-4 px-6 py-16 text-sm">
      <h1 className="kpw-display text-xl font-semibold">{title}</h1>
      {children}
      <div className="flex gap-2">{actions}</div>
    </main>
  );
}

export function ErrorBox({ children }: { children: ReactNode }) {
  return <pre className="kpw-mono rounded-md border bg-muted p-3 text-xs">{children}</pre>;
}
