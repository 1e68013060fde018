import { QueryClientProvider } from "@tanstack/react-query";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";

import { createQueryClient } from "./api/queryClient";
import { BootPage } from "./boot/BootPage";
import { installWindowBridge, requestShowMainWindow } from "./boot/windowBridge";
import "./styles.css";

installWindowBridge();
requestShowMainWindow();

const queryClient = createQueryClient();

createRoot(document.getElementById("root") as HTMLElement).render(
  <StrictMode>
    <QueryClientProvider client={queryClient}>
      <BootPage />
    </QueryClientProvider>
  </StrictMode>,
);
