import { useQueryClient } from "@tanstack/react-query";
import { toast } from "sonner";

import { changes, errorText } from "../api/changes";
import type { Session, Thread } from "../api/contract";
import { useViewStore } from "../layout/viewStore";
import { defaultSession } from "../runSettings/session";

export const founderSession: Session = { ...defaultSession(), role: "cofounder-agent" };

export const createFounderThread = (change: ReturnType<typeof changes>, projectId: string) =>
  change.createThread(projectId, { kind: "founder", flowId: null, session: founderSession });

// Opens a new founder thread beside a closed panel, its composer holding `text` for the user.
export function useFounderThreadWith(projectId: string) {
  const cache = useQueryClient();
  const view = useViewStore();
  return (text: string) =>
    createFounderThread(changes(cache), projectId)
      .then((thread: Thread) => view.startThreadWith(thread, text))
      .catch((error: unknown) => toast.error(errorText(error, "Could not create the thread")));
}
