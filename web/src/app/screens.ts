import {
  createElement,
  lazy,
  memo,
  use,
  useEffect,
  type ComponentProps,
  type FulfilledReactPromise,
} from "react";

type ThreadViewModule = typeof import("../pages/ThreadView");
// A load React reads at once once it has settled: `use` takes a fulfilled promise's value
// without suspending, where a lazy component suspends on its first drawing however long ago its
// code arrived, and React then holds the revealed screen back for a few hundred milliseconds.
type Load<T> = Promise<T> & ({ status?: void } | FulfilledReactPromise<T>);
let threadViewLoad: Load<ThreadViewModule> | null = null;

// The centre's screens are loaded when first shown: the window's first paint needs only the
// sidebar, and the conversation brings the markdown and highlighting stack with it. A failed load
// is forgotten, so the next showing tries again.
function loadThreadView(): Load<ThreadViewModule> {
  if (threadViewLoad) return threadViewLoad;
  const load: Load<ThreadViewModule> = import("../pages/ThreadView").then(
    (module) => {
      Object.assign(load, { status: "fulfilled", value: module });
      return module;
    },
    (error: unknown) => {
      threadViewLoad = null;
      throw error;
    },
  );
  threadViewLoad = load;
  return load;
}

export const ThreadView = memo(function ThreadView(
  props: ComponentProps<ThreadViewModule["ThreadView"]>,
) {
  return createElement(use(loadThreadView()).ThreadView, props);
});

// The conversation is the screen opened next: its code is fetched and evaluated at the first idle
// moment once the first screen is drawn (`ready`), so that choosing a thread waits only for the
// thread's reads. Asked sooner, the page is idle while the thread list is on its way, and the
// evaluation (tens of milliseconds) holds that list back when it arrives. A failed load is left to
// the screen's own, which shows it.
export function useThreadViewWarmed(ready: boolean) {
  useEffect(() => {
    if (!ready) return;
    const warm = () => void loadThreadView().catch(() => undefined);
    if (typeof requestIdleCallback !== "function") {
      const timer = setTimeout(warm, 500);
      return () => clearTimeout(timer);
    }
    const idle = requestIdleCallback(warm, { timeout: 2_000 });
    return () => cancelIdleCallback(idle);
  }, [ready]);
}
export const NewThreadPage = memo(
  lazy(() => import("../pages/NewThreadPage").then((m) => ({ default: m.NewThreadPage }))),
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
