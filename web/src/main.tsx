import { QueryClientProvider } from "@tanstack/react-query";
import { CircleCheck, CircleX, Info, LoaderCircle, TriangleAlert } from "lucide-react";
import { StrictMode, useEffect } from "react";
import { createRoot } from "react-dom/client";
import { Toaster } from "sonner";

import { createQueryClient } from "./api/queryClient";
import { startFirstReads } from "./boot/firstReads";
import { HealthGate } from "./boot/HealthGate";
import { installWindowBridge, revealMainWindow } from "./boot/windowBridge";
import { handleWindowDrag, watchFullscreen } from "./boot/windowEffects";
import { LayoutHost } from "./app/LayoutHost";
import { AppErrorBoundary } from "./shell/boundaries";
import { EditorPrefsProvider } from "./theme/editorPrefs";
import { applyTheme, storedTheme, ThemeProvider, useTheme } from "./theme/theme";
import { TooltipProvider } from "./ui/tooltip";
import "./styles.css";

installWindowBridge();
watchFullscreen();
handleWindowDrag();
applyTheme(storedTheme());

const queryClient = createQueryClient();
const health = startFirstReads(queryClient);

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
