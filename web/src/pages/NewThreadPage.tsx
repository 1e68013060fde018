import { Hammer, MessageCircle, PenTool } from "lucide-react";
import { useState, type ReactNode } from "react";

import type { Project } from "../api/records";
import { MainHeader } from "./MainHeader";

type Kind = "chat" | "build" | "product-design";

const kinds: ReadonlyArray<{ kind: Kind; title: string; description: string; icon: ReactNode }> = [
  {
    kind: "chat",
    title: "Chat",
    description: "Talk, brainstorm, research, and work through ideas",
    icon: <MessageCircle />,
  },
  {
    kind: "build",
    title: "Build",
    description: "Code, fix, and ship changes with agents or flows",
    icon: <Hammer />,
  },
  {
    kind: "product-design",
    title: "Product design",
    description: "Discover and design with the Specialist and Designer",
    icon: <PenTool />,
  },
];

// The way into a new thread; the text box and the launch arrive with the run commands.
export function NewThreadPage({
  project,
  expandTrigger,
}: {
  project: Project;
  expandTrigger: ReactNode;
}) {
  const [kind, setKind] = useState<Kind>("build");
  return (
    <div className="flex h-full flex-col">
      <MainHeader>{expandTrigger}</MainHeader>
      <main className="animate-kpw-in mx-auto flex w-full max-w-2xl flex-1 flex-col justify-center gap-5 px-6 pb-24">
        <h1 className="kpw-display text-2xl font-semibold">What are we doing in {project.name}?</h1>
        {project.kind === "code" ? (
          <div className="grid grid-cols-3 gap-2">
            {kinds.map((k) => (
              <button
                key={k.kind}
                type="button"
                aria-pressed={kind === k.kind}
                onClick={() => setKind(k.kind)}
                className={`flex flex-col gap-1.5 rounded-xl border p-3 text-left transition-colors hover:bg-accent [&_svg]:size-4 ${kind === k.kind ? "border-[var(--kpw-intent-border)] bg-intent-soft" : "bg-card"}`}
              >
                <span className={kind === k.kind ? "text-intent-ink" : "text-muted-foreground"}>
                  {k.icon}
                </span>
                <span className="text-sm font-medium">{k.title}</span>
                <span className="text-xs text-muted-foreground">{k.description}</span>
              </button>
            ))}
          </div>
        ) : null}
      </main>
    </div>
  );
}
