// The prototype viewer's own history: the addresses its frame showed and where it stands.
// `own` marks a load the viewer itself asked for (Back, Forward, Home, Reload).
export interface History {
  entries: readonly string[];
  position: number;
  own: boolean;
}

export const startHistory = (start: string): History => ({
  entries: [start],
  position: 0,
  own: false,
});

export const currentEntry = (h: History) => h.entries[h.position];

const append = (h: History, address: string): History => ({
  entries: [...h.entries.slice(0, h.position + 1), address],
  position: h.position + 1,
  own: false,
});

// A load of the frame at `address` (null when it cannot be known).
export function frameLoaded(h: History, address: string | null): History {
  if (address === null || address === "about:blank") return h;
  if (h.own) return { ...h, own: false };
  return address === currentEntry(h) ? h : append(h, address);
}

export const canGoBack = (h: History) => h.position > 0;
export const canGoForward = (h: History) => h.position < h.entries.length - 1;

export const goBack = (h: History): History =>
  canGoBack(h) ? { ...h, position: h.position - 1, own: true } : h;
export const goForward = (h: History): History =>
  canGoForward(h) ? { ...h, position: h.position + 1, own: true } : h;
export const reload = (h: History): History => ({ ...h, own: true });
export const goHome = (h: History): History => ({
  ...(currentEntry(h) === h.entries[0] ? h : append(h, h.entries[0])),
  own: true,
});

// What the toolbar shows of the frame's page: for a prototype, the page path under its start
// address without query or fragment, "index.html" for its root; for a file, its name.
export function pageLabel(address: string, start: string, fileName: string | null): string {
  if (fileName !== null) return fileName;
  const rest = address.startsWith(start) ? address.slice(start.length) : address;
  const path = rest.split(/[?#]/, 1)[0];
  let decoded = path;
  try {
    decoded = decodeURIComponent(path);
  } catch {
    // A malformed escape is shown as it stands.
  }
  return decoded === "" || decoded === "/" ? "index.html" : decoded;
}
