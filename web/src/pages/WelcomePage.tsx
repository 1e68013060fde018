import { Bot } from "lucide-react";

import { Button } from "../ui/button";
import { MainHeader } from "./MainHeader";

export function WelcomePage({
  onAddRepository,
  onStartVenture,
  onOpenSettings,
  expandTrigger,
}: {
  onAddRepository: () => void;
  onStartVenture: () => void;
  onOpenSettings: () => void;
  expandTrigger: React.ReactNode;
}) {
  return (
    <div className="flex h-full flex-col">
      <MainHeader>{expandTrigger}</MainHeader>
      <main className="animate-kpw-in mx-auto flex max-w-lg flex-1 flex-col items-center justify-center gap-5 px-6 pb-16 text-center">
        <span className="flex size-14 items-center justify-center rounded-2xl bg-card shadow-sm ring-1 ring-border">
          <Bot className="size-7 text-intent" />
        </span>
        <h1 className="kpw-display text-2xl font-semibold">Welcome to vorlik</h1>
        <p className="text-sm text-muted-foreground">
          Orchestrate Claude Code, Codex, Ollama Cloud, OpenRouter, Hugging Face, and Cerebras
          agents over your local repositories. Pick a tracked repository to get started.
        </p>
        <div className="flex gap-2">
          <Button variant="intent" size="lg" onClick={onAddRepository}>
            Add a repository
          </Button>
          <Button variant="outline" size="lg" onClick={onStartVenture}>
            Start from an idea
          </Button>
        </div>
        <p className="text-xs text-muted-foreground">
          First time here?{" "}
          <Button variant="link" className="h-auto" onClick={onOpenSettings}>
            Connect a provider in Settings → Providers.
          </Button>
        </p>
      </main>
    </div>
  );
}
