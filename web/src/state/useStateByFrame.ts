import { useEffect, useState } from "react";

import type { Store } from "./store";

const frameMs = 16;

// A long reply's snapshots arrive several times a second, each a whole new state: the view takes
// the latest at most once a frame, in a task of its own, not in the task that read the message.
// A change after a quiet spell (the history read at open, a reply's first words) is taken in the
// next task rather than at the next frame.
export function useStateByFrame<T>(store: Store<T>): T {
  const [state, setState] = useState(store.get);
  useEffect(() => {
    let frame = 0;
    let task: ReturnType<typeof setTimeout> | undefined;
    let takenAt = -Infinity;
    const take = () => {
      frame = 0;
      task = undefined;
      takenAt = performance.now();
      setState(store.get());
    };
    const stop = store.subscribe(() => {
      if (frame || task !== undefined) return;
      if (performance.now() - takenAt >= frameMs) task = setTimeout(take, 0);
      else frame = requestAnimationFrame(take);
    });
    take();
    return () => {
      stop();
      cancelAnimationFrame(frame);
      clearTimeout(task);
    };
  }, [store]);
  return state;
}
