import { useQueryClient } from "@tanstack/react-query";
import { useState } from "react";
import { toast } from "sonner";

import { changes, errorText } from "../../api/changes";
import type { Input } from "../../api/client";
import type { WebSearchConfigView } from "../../api/records";

export type WebSearchPatch = Input<"update_websearch_config">;

// Sends one change at a time; the command owns validation and storage, and its answer replaces
// the cached settings.
export function useWebSearchUpdate() {
  const cache = useQueryClient();
  const [busy, setBusy] = useState(false);
  const send = async (patch: WebSearchPatch, success?: string) => {
    setBusy(true);
    try {
      await changes(cache).updateWebSearchConfig(patch);
      if (success) toast.success(success);
      return true;
    } catch (failure) {
      toast.error(errorText(failure, "Could not save the web search settings"));
      return false;
    } finally {
      setBusy(false);
    }
  };
  return { busy, send };
}

// What each part of the section is given: the settings as read and the one way to change them.
export interface SectionPartProps {
  config: WebSearchConfigView;
  update: ReturnType<typeof useWebSearchUpdate>;
}
