import { lazy } from "react";

// The centre's screens are loaded when first shown: the window's first paint needs only the
// sidebar, and the conversation brings the markdown and highlighting stack with it.
export const ThreadView = lazy(() =>
  import("../pages/ThreadView").then((m) => ({ default: m.ThreadView })),
);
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
