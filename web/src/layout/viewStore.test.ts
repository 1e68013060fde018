// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";

import { createViewStore, readViewState } from "./viewStore";

afterEach(() => localStorage.clear());

describe("the view store", () => {
  it("starts from the stored preferences, bad entries giving the defaults", () => {
    localStorage.setItem("kpw.activeProject", '"p2"');
    localStorage.setItem("kpw.sidebar.width", "{not json");
    const state = readViewState();
    expect(state.activeProjectId).toBe("p2");
    expect(state.sidebarWidth).toBe(272);
    expect(state.outbox).toEqual({});
  });

  it("stores what it persists when it changes, and notifies nobody for a change to nothing", () => {
    const view = createViewStore();
    const heard = vi.fn();
    view.subscribe(heard);
    view.selectProject("p1");
    view.setSidebarWidth(900);
    expect(localStorage.getItem("kpw.activeProject")).toBe('"p1"');
    expect(localStorage.getItem("kpw.sidebar.width")).toBe("420");
    heard.mockClear();
    view.selectProject("p1");
    view.forgetSelection("p1");
    view.dropOutbox("t9");
    expect(heard).not.toHaveBeenCalled();
  });

  it("forgets a selection only for the thread named, and choosing a thread closes the overlay", () => {
    const view = createViewStore();
    view.setOverlayOpen(true);
    view.selectThread({ id: "t1", projectId: "p1" });
    expect(view.get().overlayOpen).toBe(false);
    view.forgetSelection("p1", "t2");
    expect(view.get().selection).toEqual({ p1: "t1" });
    view.forgetSelection("p1", "t1");
    expect(view.get().selection).toEqual({});
  });

  it("toggles the rail in a wide window and the sheet in a narrow one", () => {
    const view = createViewStore();
    view.toggleSidebar(false);
    view.toggleSidebar(true);
    expect(view.get()).toMatchObject({ sidebarCollapsed: true, overlayOpen: true });
  });
});
