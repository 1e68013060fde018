import { createContext, useContext } from "react";

import type { ProviderKind, Thread } from "../api/records";
import { isBoolean, isNumber, readPref, writePref } from "../prefs/storage";
import { createStore, useStore, type Store } from "../state/store";
import { activeProjectKey, storedActiveProjectId } from "./storedProject";

export type OpenDialog = "repos" | "venture" | "agents" | null;
export type Screen = "settings" | "flows" | null;
export type WorkspaceTab = "files" | "changes" | "design" | "documents" | "evidence" | "journey";
// Where the workspace panel shows: beside the conversation, or over it.
export type WorkspaceLocation = "side" | "main";
export type Outbox = Readonly<Record<string, { id: string; text: string }>>;

// What the layout host, the sidebar and the centre share about the window's view.
export interface ViewState {
  // The stored choice; the active project is this one when it still exists (see activeProject).
  activeProjectId: string | null;
  // Project id to the thread selected in it; forgotten on reload.
  selection: Readonly<Record<string, string>>;
  showArchived: boolean;
  // The icon rail of a wide window.
  sidebarCollapsed: boolean;
  // The sheet over the page in a narrow window.
  overlayOpen: boolean;
  sidebarWidth: number;
  openDialog: OpenDialog;
  screen: Screen;
  outbox: Outbox;
  // The persona of product-design threads, for the thread shown and the one being started.
  persona: string;
  workspaceOpen: boolean;
  workspaceTab: WorkspaceTab;
  workspaceLocation: WorkspaceLocation;
  // The file shown in the Files tab and the prototype open in the Artifacts tab, of the active
  // project; forgotten with it.
  workspaceFile: string | null;
  prototypeSlug: string | null;
  // A text waiting to be put into a thread's composer.
  prefill: { threadId: string; text: string } | null;
  // The provider card Settings opens on, when it was opened to mend that provider.
  settingsProvider: ProviderKind | null;
}

const sidebarWidthBounds = { min: 200, max: 420, initial: 272 } as const;

export const clampSidebarWidth = (x: number) =>
  Math.round(Math.min(sidebarWidthBounds.max, Math.max(sidebarWidthBounds.min, x)));

const workspaceTabs: readonly string[] = [
  "files",
  "changes",
  "design",
  "documents",
  "evidence",
  "journey",
];
const isWorkspaceTab = (value: unknown): value is WorkspaceTab =>
  typeof value === "string" && workspaceTabs.includes(value);

const isOutbox = (value: unknown): value is Outbox =>
  typeof value === "object" && value !== null && !Array.isArray(value);

export function readViewState(): ViewState {
  return {
    activeProjectId: storedActiveProjectId(),
    selection: {},
    showArchived: false,
    sidebarCollapsed: false,
    overlayOpen: false,
    sidebarWidth: clampSidebarWidth(
      readPref("kpw.sidebar.width", sidebarWidthBounds.initial, isNumber),
    ),
    openDialog: null,
    screen: null,
    outbox: readPref("kpw.first-message-outbox", {}, isOutbox),
    persona: "auto",
    workspaceOpen: readPref("kpw.workspace.open", false, isBoolean),
    workspaceTab: readPref("kpw.workspace.tab", "files", isWorkspaceTab),
    workspaceLocation: "side",
    workspaceFile: null,
    prototypeSlug: null,
    prefill: null,
    settingsProvider: null,
  };
}

// Stores a member's JSON under its preference key whenever it changes.
function persist<S, K extends keyof S>(store: Store<S>, member: K, key: string) {
  let last = store.get()[member];
  store.subscribe(() => {
    const now = store.get()[member];
    if (Object.is(now, last)) return;
    last = now;
    writePref(key, now);
  });
}

// What belongs to the project being left.
const leaveProject = { workspaceFile: null, prototypeSlug: null } as const;

export function createViewStore(initial: ViewState = readViewState()) {
  const store = createStore(initial);
  persist(store, "activeProjectId", activeProjectKey);
  persist(store, "sidebarWidth", "kpw.sidebar.width");
  persist(store, "outbox", "kpw.first-message-outbox");
  persist(store, "workspaceOpen", "kpw.workspace.open");
  persist(store, "workspaceTab", "kpw.workspace.tab");
  const { set } = store;

  const forgetSelection = (projectId: string, threadId?: string) =>
    set(({ selection }) => {
      if (!(projectId in selection)) return {};
      if (threadId !== undefined && selection[projectId] !== threadId) return {};
      const { [projectId]: _, ...rest } = selection;
      return { selection: rest };
    });

  return {
    ...store,
    setActiveProject: (projectId: string | null) =>
      set(({ activeProjectId }) => ({
        activeProjectId: projectId,
        ...(projectId !== activeProjectId ? leaveProject : {}),
      })),
    selectProject: (projectId: string) =>
      set(({ activeProjectId }) => ({
        activeProjectId: projectId,
        screen: null,
        ...(projectId !== activeProjectId ? leaveProject : {}),
      })),
    // From the panel over the conversation, a thread is shown beside it.
    selectThread: (thread: Pick<Thread, "id" | "projectId">) =>
      set(({ selection }) => ({
        selection: { ...selection, [thread.projectId]: thread.id },
        screen: null,
        overlayOpen: false,
        workspaceLocation: "side",
      })),
    // Forgetting the selection shows the new-thread page.
    newThread: (projectId: string | null) => {
      if (projectId) forgetSelection(projectId);
      set({ screen: null, overlayOpen: false });
    },
    forgetSelection,
    // Selects a new thread with its first message waiting in the outbox, under a fresh id.
    launchThread: (thread: Pick<Thread, "id" | "projectId">, text: string) =>
      set(({ selection, outbox }) => ({
        outbox: { ...outbox, [thread.id]: { id: crypto.randomUUID(), text } },
        selection: { ...selection, [thread.projectId]: thread.id },
        screen: null,
        overlayOpen: false,
      })),
    dropOutbox: (threadId: string) =>
      set(({ outbox }) => {
        if (!(threadId in outbox)) return {};
        const { [threadId]: _, ...rest } = outbox;
        return { outbox: rest };
      }),
    setPersona: (persona: string) => set({ persona }),
    toggleArchived: () => set(({ showArchived }) => ({ showArchived: !showArchived })),
    // The trigger and Ctrl+B: the rail of a wide window, the sheet of a narrow one.
    toggleSidebar: (narrow: boolean) =>
      set((s) =>
        narrow ? { overlayOpen: !s.overlayOpen } : { sidebarCollapsed: !s.sidebarCollapsed },
      ),
    setSidebarCollapsed: (collapsed: boolean) => set({ sidebarCollapsed: collapsed }),
    setOverlayOpen: (open: boolean) => set({ overlayOpen: open }),
    setSidebarWidth: (width: number) => set({ sidebarWidth: clampSidebarWidth(width) }),
    openDialog: (dialog: OpenDialog) => set({ openDialog: dialog }),
    closeDialog: () => set({ openDialog: null }),
    // Opens the workspace panel, on `tab` when one is given.
    showWorkspace: (tab?: WorkspaceTab) =>
      set(({ workspaceTab }) => ({ workspaceOpen: true, workspaceTab: tab ?? workspaceTab })),
    hideWorkspace: () => set({ workspaceOpen: false, workspaceLocation: "side" }),
    setWorkspaceTab: (tab: WorkspaceTab) => set({ workspaceTab: tab }),
    setWorkspaceLocation: (location: WorkspaceLocation) => set({ workspaceLocation: location }),
    setWorkspaceFile: (path: string | null) => set({ workspaceFile: path }),
    setPrototypeSlug: (slug: string | null) => set({ prototypeSlug: slug }),
    // Shows a new thread beside a closed panel, its composer holding `text`.
    startThreadWith: (thread: Pick<Thread, "id" | "projectId">, text: string) =>
      set(({ selection }) => ({
        selection: { ...selection, [thread.projectId]: thread.id },
        screen: null,
        overlayOpen: false,
        workspaceOpen: false,
        workspaceLocation: "side",
        prefill: { threadId: thread.id, text },
      })),
    // Puts `text` into the shown thread's composer and makes room for it: the panel over the
    // conversation returns to the side, the one beside it closes.
    prefillThread: (threadId: string, text: string) =>
      set(({ workspaceLocation }) => ({
        prefill: { threadId, text },
        ...(workspaceLocation === "main"
          ? { workspaceLocation: "side" }
          : { workspaceOpen: false }),
      })),
    prefillUsed: () => set({ prefill: null }),
    showScreen: (screen: Screen) => set({ screen, overlayOpen: false, settingsProvider: null }),
    showProviderSettings: (provider: ProviderKind) =>
      set({ screen: "settings", overlayOpen: false, settingsProvider: provider }),
  };
}

export type ViewStore = ReturnType<typeof createViewStore>;

const ViewStoreContext = createContext<ViewStore | null>(null);
export const ViewStoreProvider = ViewStoreContext.Provider;

export function useViewStore(): ViewStore {
  const store = useContext(ViewStoreContext);
  if (!store) throw new Error("useViewStore must be used within the layout host");
  return store;
}

export function useView<T>(select: (state: ViewState) => T): T {
  return useStore(useViewStore(), select);
}
