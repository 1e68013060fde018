import type { ReactNode } from "react";

import type { Project } from "../api/records";
import { MainHeader } from "./MainHeader";

// The way into a new thread; the composer that launches it arrives with the run commands.
export function NewThreadPage({ project, expandTrigger }: { project: Project; expandTrigger: ReactNode }) {
  return (
    <div className="flex h-full flex-col">
      <MainHeader>
        {expandTrigger}
        <span className="truncate text-sm font-medium">{project.name}</span>
      </MainHeader>
      <main className="animate-kpw-in mx-auto flex w-full max-w-2xl flex-1 flex-col justify-center gap-3 px-6 pb-24">
        <h1 className="kpw-display text-2xl font-semibold">What should we work on?</h1>
        <p className="text-sm text-muted-foreground">{project.repoPath ?? project.name}</p>
      </main>
    </div>
  );
}
