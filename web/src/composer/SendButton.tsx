import { ArrowUp, Square } from "lucide-react";

import { Button } from "../ui/button";
import { DotLoader } from "../ui/DotLoader";

export function SendButton({
  ready,
  running,
  canSend,
  onSend,
  onStop,
}: {
  ready: boolean;
  running: boolean;
  canSend: boolean;
  onSend: () => void;
  onStop: () => void;
}) {
  if (!ready)
    return (
      <Button size="icon" className="rounded-full" disabled aria-label="Loading">
        <DotLoader />
      </Button>
    );
  if (running)
    return (
      <Button size="icon" className="rounded-full" aria-label="Stop" onClick={onStop}>
        <Square />
      </Button>
    );
  return (
    <Button
      size="icon"
      className="rounded-full"
      aria-label="Send"
      disabled={!canSend}
      onClick={onSend}
    >
      <ArrowUp />
    </Button>
  );
}
