import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useEffect, useRef } from "react";
import { toast } from "sonner";

import { changes, errorText } from "../api/changes";
import { queries } from "../api/queries";
import { useActiveProject } from "../layout/viewData";
import { useViewStore } from "../layout/viewStore";
import { isNullableString, usePref } from "../prefs/storage";
import { createFounderThread } from "./founderThread";

export const firstInterviewMessage =
  "Let's start our first conversation. In two sentences, introduce yourself as my co-founder — a plain-spoken guide who quietly brings in specialists when we need them — and tell me we'll shape this idea together. Then run a short intake interview: ask me one question at a time and wait for each answer before the next, starting with (1) the idea in a single sentence, then (2) who it's for, then (3) what those people do about it today. Ask only the first question now. Keep it warm and free of jargon.";

// A just-created venture opens on its co-founder's first interview: launched when a model can
// answer it, else waiting in the composer. A venture that already has a thread is left as it is.
// Answers the way to mark a new venture for it.
export function useFirstInterview() {
  const cache = useQueryClient();
  const view = useViewStore();
  const [pending, setPending] = usePref<string | null>(
    "kpw.venture.pendingInterview",
    null,
    isNullableString,
  );
  const activeId = useActiveProject()?.id ?? null;
  const ready = pending !== null && pending === activeId;
  const threads = useQuery({ ...queries.threads(pending, true, false), enabled: ready });
  const started = useRef<string | null>(null);

  useEffect(() => {
    if (!ready || !threads.isSuccess || started.current === pending) return;
    if (threads.data.length > 0) {
      setPending(null);
      return;
    }
    started.current = pending;
    setPending(null);
    // The catalogue is read once here, not subscribed to: this hook lives in the layout, which
    // would otherwise be drawn again, sidebar and all, whenever the catalogue arrives or changes.
    const answerable = cache.ensureQueryData(queries.models()).then(
      (models) => models.some((m) => m.available),
      () => false,
    );
    Promise.all([createFounderThread(changes(cache), pending), answerable])
      .then(([thread, available]) =>
        available
          ? view.launchThread(thread, firstInterviewMessage)
          : view.startThreadWith(thread, firstInterviewMessage),
      )
      .catch((error: unknown) => toast.error(errorText(error, "Could not create the thread")));
  }, [ready, pending, threads.isSuccess, threads.data, cache, view, setPending]);

  return setPending;
}
