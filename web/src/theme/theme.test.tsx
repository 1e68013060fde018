// @vitest-environment jsdom
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, describe, expect, it, vi } from "vitest";

import { editorThemeFor } from "./editorPrefs";
import { ThemeProvider, useTheme } from "./theme";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

afterEach(() => {
  localStorage.clear();
  document.documentElement.className = "";
  delete window.vorlik;
  vi.unstubAllGlobals();
});

function systemPrefers(scheme: "light" | "dark") {
  const listeners = new Set<() => void>();
  const query = {
    get matches() {
      return scheme === "dark";
    },
    addEventListener: (_: string, l: () => void) => listeners.add(l),
    removeEventListener: (_: string, l: () => void) => listeners.delete(l),
  };
  vi.stubGlobal("matchMedia", () => query);
  return (next: "light" | "dark") => {
    scheme = next;
    listeners.forEach((l) => l());
  };
}

async function mount(children: React.ReactNode = null) {
  const themes: string[] = [];
  window.vorlik = {
    openPreview: async () => null,
    setNativeTheme: async (t) => void themes.push(t),
  };
  const container = document.createElement("div");
  await act(async () => createRoot(container).render(<ThemeProvider>{children}</ThemeProvider>));
  return themes;
}

describe("the theme", () => {
  it("starts dark without a stored setting and tells the native side", async () => {
    systemPrefers("light");
    const native = await mount();
    expect(document.documentElement.classList.contains("dark")).toBe(true);
    expect(native).toEqual(["dark"]);
  });

  it("follows the system under `system` and passes the setting, not the resolved value", async () => {
    const flip = systemPrefers("light");
    localStorage.setItem("vorlik-theme", "system");
    const native = await mount();
    expect(document.documentElement.className).toBe("light");
    await act(async () => flip("dark"));
    expect(document.documentElement.className).toBe("dark");
    expect(native).toEqual(["system"]);
  });

  it("stores a change at once and reads an unknown entry as dark", async () => {
    systemPrefers("dark");
    localStorage.setItem("vorlik-theme", "sepia");
    let api: ReturnType<typeof useTheme> | undefined;
    function Probe() {
      api = useTheme();
      return null;
    }
    await mount(<Probe />);
    expect(api?.theme).toBe("dark");
    await act(async () => api?.setTheme("light"));
    expect(localStorage.getItem("vorlik-theme")).toBe("light");
    expect(document.documentElement.className).toBe("light");
  });

  it("refuses to be used outside its provider", async () => {
    function Lonely() {
      useTheme();
      return null;
    }
    vi.spyOn(console, "error").mockImplementation(() => {});
    const container = document.createElement("div");
    const root = createRoot(container, { onUncaughtError: () => {} });
    await expect(async () => act(async () => root.render(<Lonely />))).rejects.toThrow(
      "useTheme must be used within a ThemeProvider",
    );
  });
});

describe("editor themes", () => {
  it("falls back to the GitHub theme of the appearance for an unknown or foreign id", () => {
    expect(editorThemeFor("dark", "dracula").label).toBe("Dracula");
    expect(editorThemeFor("light", "vorlik-light").label).toBe("Vorlik");
    expect(editorThemeFor("light", "removed").id).toBe("github-light");
    expect(editorThemeFor("dark", "github-light").id).toBe("github-dark");
  });
});
