import { afterEach, describe, expect, it, vi } from "vitest";

import type { RunEvent } from "./contract";
import { createChannel } from "./invoke";
import { api } from "./client";
import { installFakeTransport } from "../test/fakeTransport";

afterEach(() => vi.unstubAllGlobals());

describe("command errors", () => {
  it.each([
    [
      "a bare text",
      "invalid args `id` for command `get_thread`: missing field `id`",
      "invalid args `id` for command `get_thread`: missing field `id`",
      undefined,
    ],
    ["an error object", { status: 404, message: "Thread not found" }, "Thread not found", 404],
    ["an object without a message", { status: 409 }, "Unexpected error", 409],
    ["an object with an empty message", { status: 500, message: "" }, "Unexpected error", 500],
    ["a status that is not a number", { status: "404", message: "x" }, "x", undefined],
    ["null", null, "Unexpected error", undefined],
    ["a number", 7, "Unexpected error", undefined],
  ])("turns %s into one error shape", async (_, rejection, message, status) => {
    installFakeTransport(() => {
      throw rejection;
    });
    const error = await api.health().catch((e: unknown) => e);
    expect(error).toBeInstanceOf(Error);
    expect((error as Error).message).toBe(message);
    expect((error as { status?: number }).status).toBe(status);
  });
});

describe("arguments", () => {
  it("sends the documented defaults and shapes", async () => {
    const { calls } = installFakeTransport(() => null);
    await api.repos();
    await api.repos(true);
    await api.getProjectGitStatus("p1");
    await api.getProjectGitStatus("p1", false);
    await api.getProjectPullRequest("p1");
    await api.getProjectFiles("p1");
    await api.createThread("p1");
    await api.mergeProjectPullRequest("p1", 12, {
      confirm: true,
      method: "squash",
      expectedHeadSha: "abc",
    });
    await api.info();
    expect(calls).toEqual([
      { command: "scan_repos", args: { refresh: false } },
      { command: "scan_repos", args: { refresh: true } },
      { command: "git_status", args: { projectId: "p1", refresh: true } },
      { command: "git_status", args: { projectId: "p1", refresh: false } },
      { command: "github_pr", args: { projectId: "p1", refresh: true } },
      { command: "list_project_files", args: { id: "p1", dir: "" } },
      { command: "create_thread", args: { projectId: "p1", input: {} } },
      {
        command: "github_merge_pr",
        args: {
          projectId: "p1",
          number: 12,
          confirm: true,
          method: "squash",
          expectedHeadSha: "abc",
        },
      },
      { command: "app_info", args: {} },
    ]);
  });

  it("passes a channel as its reference, opened before the call", async () => {
    const { calls, opened } = installFakeTransport(() => "run_1");
    const channel = createChannel<RunEvent>();
    await api.runAgent({ threadId: "t1", prompt: "hi", attachments: [], channel });
    expect(opened).toEqual([channel.id]);
    expect(calls[0].args).toEqual({
      threadId: "t1",
      prompt: "hi",
      attachments: [],
      channel: channel.id,
    });
  });
});
