import type { ReactNode } from "react";

import type { Thread } from "../api/records";
import { MainHeader } from "./MainHeader";

// The thread's frame; its conversation and composer arrive with the run commands.
export function ThreadView({
  thread,
  expandTrigger,
}: {
  thread: Thread;
  expandTrigger: ReactNode;
}) {
  return (
    <div className="flex h-full flex-col">
      <MainHeader>
        {expandTrigger}
        <h1 className="truncate text-sm font-medium" data-testid="thread-title">
          {thread.title}
        </h1>
      </MainHeader>
      <main className="flex-1" />
    </div>
  );
}
