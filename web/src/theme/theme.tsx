import { createContext, useContext, useEffect, useMemo, useState, type ReactNode } from "react";

export type ThemeSetting = "light" | "dark" | "system";
export type ResolvedTheme = "light" | "dark";

const settings: readonly ThemeSetting[] = ["light", "dark", "system"];

// The theme entry is plain text, unlike the other preferences.
function readSetting(storageKey: string, fallback: ThemeSetting): ThemeSetting {
  try {
    const stored = window.localStorage.getItem(storageKey);
    return settings.includes(stored as ThemeSetting) ? (stored as ThemeSetting) : fallback;
  } catch {
    return fallback;
  }
}

const darkQuery = "(prefers-color-scheme: dark)";
const systemPrefersDark = () => window.matchMedia?.(darkQuery).matches ?? true;

export function applyTheme(resolved: ResolvedTheme): void {
  const root = document.documentElement;
  root.classList.remove("light", "dark");
  root.classList.add(resolved);
}

// The stored theme as it resolves now; applied before the first render, so the first frame
// already wears it.
export function storedTheme(storageKey = "vorlik-theme", fallback: ThemeSetting = "dark") {
  const setting = readSetting(storageKey, fallback);
  if (setting !== "system") return setting;
  return systemPrefersDark() ? "dark" : "light";
}

function useSystemTheme(active: boolean): ResolvedTheme {
  const [dark, setDark] = useState(systemPrefersDark);
  useEffect(() => {
    if (!active || !window.matchMedia) return;
    const query = window.matchMedia(darkQuery);
    const follow = () => setDark(query.matches);
    follow();
    query.addEventListener("change", follow);
    return () => query.removeEventListener("change", follow);
  }, [active]);
  return dark ? "dark" : "light";
}

interface ThemeContextValue {
  theme: ThemeSetting;
  resolvedTheme: ResolvedTheme;
  setTheme: (theme: ThemeSetting) => void;
}

const ThemeContext = createContext<ThemeContextValue | null>(null);

export function ThemeProvider({
  children,
  defaultTheme = "dark",
  storageKey = "vorlik-theme",
}: {
  children: ReactNode;
  defaultTheme?: ThemeSetting;
  storageKey?: string;
}) {
  const [theme, setThemeState] = useState(() => readSetting(storageKey, defaultTheme));
  const system = useSystemTheme(theme === "system");
  const resolvedTheme: ResolvedTheme = theme === "system" ? system : theme;

  useEffect(() => applyTheme(resolvedTheme), [resolvedTheme]);

  // The native chrome gets the setting itself, so it can follow the system on its own.
  useEffect(() => {
    void window.vorlik?.setNativeTheme(theme).catch(() => null);
  }, [theme]);

  const value = useMemo<ThemeContextValue>(
    () => ({
      theme,
      resolvedTheme,
      setTheme: (next) => {
        try {
          window.localStorage.setItem(storageKey, next);
        } catch {
          /* kept for this page only */
        }
        setThemeState(next);
      },
    }),
    [theme, resolvedTheme, storageKey],
  );
  return <ThemeContext.Provider value={value}>{children}</ThemeContext.Provider>;
}

export function useTheme(): ThemeContextValue {
  const context = useContext(ThemeContext);
  if (!context) throw new Error("useTheme must be used within a ThemeProvider");
  return context;
}

export function nextThemeSetting(theme: ThemeSetting): ThemeSetting {
  return theme === "dark" ? "light" : theme === "light" ? "system" : "dark";
}
