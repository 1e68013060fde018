// @vitest-environment jsdom
import { QueryClientProvider } from "@tanstack/react-query";
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, describe, expect, it } from "vitest";

import { createQueryClient } from "../api/queryClient";
import type { NativeTransport } from "../ipc/transport";
import { startFirstReads } from "./firstReads";
import { HealthGate } from "./HealthGate";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

afterEach(() => {
  delete window.__VORLIK_IPC__;
  localStorage.clear();
  document.body.innerHTML = "";
});

async function boot(answer: (command: string) => Promise<unknown>) {
  const calls: string[] = [];
  window.__VORLIK_IPC__ = {
    invoke: (command, args) => {
      calls.push(typeof args.projectId === "string" ? `${command} ${args.projectId}` : command);
      return answer(command);
    },
    window: async () => null,
    openChannel: () => {},
  } satisfies NativeTransport;
  const container = document.createElement("div");
  document.body.append(container);
  const client = createQueryClient();
  await act(async () => {
    createRoot(container).render(
      <QueryClientProvider client={client}>
        <HealthGate health={startFirstReads(client)}>
          <p data-testid="app">app</p>
        </HealthGate>
      </QueryClientProvider>,
    );
  });
  return { container, calls };
}

describe("the health gate", () => {
  it("shows only the opening text while health is pending", async () => {
    const { container, calls } = await boot(() => new Promise(() => {}));
    expect(container.textContent).toBe("Opening Vorlik…");
    expect(calls).toEqual(["health"]);
  });

  it("shows the recovery page and asks nothing else when the database did not open", async () => {
    const { container, calls } = await boot(async () => ({
      dbPath: "/d/vorlik.db",
      ok: false,
      startupError: "Vorlik could not safely open its database at /d/vorlik.db: broken",
      secretKeyError: null,
    }));
    expect(container.querySelector("h1")?.textContent).toBe("Database recovery required");
    expect(container.textContent).toContain("at /d/vorlik.db: broken");
    expect(calls).toEqual(["health"]);
  });

  it("shows the display-error page with the rejection's message", async () => {
    const { container } = await boot(() => Promise.reject({ status: 500, message: "boom" }));
    expect(container.querySelector("h1")?.textContent).toBe("Vorlik hit a display error");
    expect(container.textContent).toContain("boom");
  });

  it.each([
    [
      "a stored project's threads and folders at once",
      "proj-2",
      ["list_threads proj-2", "list_folders proj-2", "list_projects"],
    ],
    [
      "the first project's threads and folders once the projects came",
      null,
      ["list_projects", "list_threads proj-1", "list_folders proj-1"],
    ],
    [
      "the first project's threads and folders when the stored one is gone",
      "proj-gone",
      [
        "list_threads proj-gone",
        "list_folders proj-gone",
        "list_projects",
        "list_threads proj-1",
        "list_folders proj-1",
      ],
    ],
  ])(
    "goes on to the app once the database is healthy, having asked %s",
    async (_, stored, reads) => {
      if (stored) localStorage.setItem("kpw.activeProject", JSON.stringify(stored));
      const { container, calls } = await boot(async (command) =>
        command === "health"
          ? { dbPath: "/d/vorlik.db", ok: true, startupError: null, secretKeyError: null }
          : command === "list_projects"
            ? [{ id: "proj-1" }, { id: "proj-2" }]
            : [],
      );
      expect(container.querySelector("[data-testid=app]")).not.toBeNull();
      expect(calls).toEqual(["health", ...reads]);
    },
  );
});
