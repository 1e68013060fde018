import { useSyncExternalStore } from "react";

// Below 768 pixels the sidebar is a sheet over the page instead of a column beside it.
const narrowQuery = "(max-width: 767.98px)";

function subscribe(onChange: () => void) {
  const query = window.matchMedia?.(narrowQuery);
  query?.addEventListener("change", onChange);
  return () => query?.removeEventListener("change", onChange);
}

export const useNarrow = () =>
  useSyncExternalStore(subscribe, () => window.matchMedia?.(narrowQuery).matches ?? false);
