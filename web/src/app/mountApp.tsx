import { QueryClientProvider, type QueryClient } from "@tanstack/react-query";
import { CircleCheck, CircleX, Info, LoaderCircle, TriangleAlert } from "lucide-react";
import { StrictMode } from "react";
import type { createRoot as CreateRoot } from "react-dom/client";
import { Toaster } from "sonner";

import type { Health } from "../api/client";
import { LayoutHost } from "./LayoutHost";
import { AppErrorBoundary } from "../shell/boundaries";
import { EditorPrefsProvider } from "../theme/editorPrefs";
import { ThemeProvider, useTheme } from "../theme/theme";
import { TooltipProvider } from "../ui/tooltip";
import { HealthGate } from "../boot/HealthGate";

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

// The page itself, once health has answered; the first reads are already on their way.
export function mountApp(
  createRoot: typeof CreateRoot,
  queryClient: QueryClient,
  health: Promise<Health>,
): void {
  createRoot(document.getElementById("root") as HTMLElement).render(
    <StrictMode>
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
