import { useEffect, useRef, useState } from "react";

// One pending send per first-message id for the whole window: a second request shares it.
const inFlight = new Map<string, Promise<void>>();

function sendOnce(id: string, send: () => Promise<void>): Promise<void> {
  const running = inFlight.get(id);
  if (running) return running;
  const call = send().finally(() => inFlight.delete(id));
  inFlight.set(id, call);
  return call;
}

// Sends a new thread's first message from the outbox, with its id, until it is admitted; a
// reload before admission sends it again with the same id. A message already among the stored
// ones was admitted even when the page never heard the answer: sending it again once its run
// ended would ask for a second run of it. A refused send waits for the user's retry: the
// callbacks change with the thread's state, and each change would otherwise send it again.
export function useOutboxSend({
  entry,
  stored,
  ready,
  running,
  send,
  onAdmitted,
}: {
  entry: { id: string; text: string } | undefined;
  stored: boolean;
  ready: boolean;
  running: boolean;
  send: (text: string, messageId: string) => Promise<void>;
  onAdmitted: (id: string) => void;
}) {
  const tried = useRef<string | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const [retries, setRetries] = useState(0);

  useEffect(() => {
    if (entry && stored) {
      onAdmitted(entry.id);
      return;
    }
    if (!entry || !ready || running || tried.current === entry.id) return;
    tried.current = entry.id;
    sendOnce(entry.id, () => send(entry.text, entry.id)).then(
      () => {
        setFailure(null);
        onAdmitted(entry.id);
      },
      (error: unknown) => {
        setFailure(error instanceof Error ? error.message : String(error));
      },
    );
  }, [entry, stored, ready, running, send, onAdmitted, retries]);

  return {
    failure,
    retry: () => {
      tried.current = null;
      setFailure(null);
      setRetries((n) => n + 1);
    },
  };
}
