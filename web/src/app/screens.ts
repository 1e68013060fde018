import { lazy, useEffect } from "react";

// The centre's screens are loaded when first shown: the window's first paint needs only the
// sidebar, and the conversation brings the markdown and highlighting stack with it.
const loadThreadView = () => import("../pages/ThreadView");
export const ThreadView = lazy(() => loadThreadView().then((m) => ({ default: m.ThreadView })));

// The conversation is the screen opened next: its code is fetched and evaluated at the first idle
// moment after the first screen, so that choosing a thread waits only for the thread's reads. A
// failed load is left to the screen's own, which shows it.
export function useThreadViewWarmed() {
  useEffect(() => {
    const warm = () => void loadThreadView().catch(() => undefined);
    if (typeof requestIdleCallback !== "function") {
      const timer = setTimeout(warm, 500);
      return () => clearTimeout(timer);
    }
    const idle = requestIdleCallback(warm, { timeout: 2_000 });
    return () => cancelIdleCallback(idle);
  }, []);
}
export const NewThreadPage = lazy(() =>
  import("../pages/NewThreadPage").then((m) => ({ default: m.NewThreadPage })),
);
export const SettingsScreen = lazy(() =>
  import("../settings/SettingsScreen").then((m) => ({ default: m.SettingsScreen })),
);
export const FlowsEditor = lazy(() =>
  import("../flows/FlowsEditor").then((m) => ({ default: m.FlowsEditor })),
);
export const AgentsDialog = lazy(() =>
  import("../agents/AgentsDialog").then((m) => ({ default: m.AgentsDialog })),
);
