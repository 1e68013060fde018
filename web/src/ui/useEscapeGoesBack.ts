import { useEffect } from "react";

import { layerOpen } from "./keyboard";

// Escape anywhere goes back, unless it closes a dialog or menu first.
export function useEscapeGoesBack(onBack: () => void) {
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape" && !event.defaultPrevented && !layerOpen()) onBack();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [onBack]);
}
