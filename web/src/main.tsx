import { QueryClientProvider, type QueryClient } from "@tanstack/react-query";
import { CircleCheck, CircleX, Info, LoaderCircle, TriangleAlert } from "lucide-react";
import { StrictMode, useEffect } from "react";
import { createRoot } from "react-dom/client";
import { Toaster } from "sonner";

import type { Health } from "./api/client";
import { HealthGate } from "./boot/HealthGate";
import { revealMainWindow } from "./boot/windowBridge";
import { handleWindowDrag, watchFullscreen } from "./boot/windowEffects";
import { LayoutHost } from "./app/LayoutHost";
import { AppErrorBoundary } from "./shell/boundaries";
import { EditorPrefsProvider } from "./theme/editorPrefs";
import { ThemeProvider, useTheme } from "./theme/theme";
import { TooltipProvider } from "./ui/tooltip";

function Toasts() {
  const { resolvedTheme } = useTheme();
  return (
    <Toaster
      position="bottom-right"
      theme={resolvedTheme}
      icons={{
        success: <CircleCheck className="size-4" />,
        info: <Info className="size-4" />,
        warning: <TriangleAlert className="size-4" />,
        error: <CircleX className="size-4" />,
        loading: <LoaderCircle className="size-4 animate-spin" />,
      }}
      richColors
    />
  );
}

// The window is shown after the first render is committed, whatever that render showed.
function RevealWindow() {
  useEffect(revealMainWindow, []);
  return null;
}

// The app, started by the page's first script with the cache its first reads go into.
export function startApp(queryClient: QueryClient, health: Promise<Health>): void {
  watchFullscreen();
  handleWindowDrag();
  createRoot(document.getElementById("root") as HTMLElement).render(
    <StrictMode>
      <RevealWindow />
      <AppErrorBoundary>
        <ThemeProvider defaultTheme="dark" storageKey="vorlik-theme">
          <EditorPrefsProvider>
            <HealthGate health={health}>
              <QueryClientProvider client={queryClient}>
                <TooltipProvider delayDuration={200}>
                  <LayoutHost />
                  <Toasts />
                </TooltipProvider>
              </QueryClientProvider>
            </HealthGate>
          </EditorPrefsProvider>
        </ThemeProvider>
      </AppErrorBoundary>
    </StrictMode>,
  );
}
