import { QueryObserver } from "@tanstack/react-query";
import { afterEach, describe, expect, it, vi } from "vitest";

import { installFakeTransport } from "../test/fakeTransport";
import { forgetChosen, markChosen } from "./chosenThreads";
import { queries } from "./queries";
import { createQueryClient } from "./queryClient";

afterEach(() => {
  for (const threadId of ["t1", "t2"]) forgetChosen(threadId);
  vi.unstubAllGlobals();
});

// The sidebar's choice of a thread, then its view's mount: the messages observed as the view does.
function setting() {
  const answers: Array<() => void> = [];
  const { calls } = installFakeTransport(
    () => new Promise((resolve) => answers.push(() => resolve([]))),
  );
  const cache = createQueryClient();
  const choose = () => {
    markChosen("t1");
    void cache.prefetchQuery(queries.messages("t1"));
  };
  const mount = () => new QueryObserver(cache, queries.messages("t1")).subscribe(() => {});
  const answerAll = async () => {
    while (answers.length) answers.shift()!();
    await vi.waitFor(() => expect(cache.isFetching()).toBe(0));
  };
  const reads = () => calls.filter((c) => c.command === "list_thread_messages").length;
  return { cache, choose, mount, answerAll, reads };
}

describe("a chosen thread's view takes the reads its choice started", () => {
  it("reads once when the choice's read answered before the view mounted", async () => {
    const { choose, mount, answerAll, reads } = setting();
    choose();
    await answerAll();
    mount();
    await answerAll();
    expect(reads()).toBe(1);
  });

  it("joins the choice's read still on its way", async () => {
    const { choose, mount, answerAll, reads } = setting();
    choose();
    mount();
    await answerAll();
    expect(reads()).toBe(1);
  });

  it("reads again once another thread was chosen before the view mounted", async () => {
    const { choose, mount, answerAll, reads } = setting();
    choose();
    await answerAll();
    markChosen("t2");
    mount();
    await answerAll();
    expect(reads()).toBe(2);
  });

  it("reads again on a mount without a choice, and once the chosen thread's view has gone", async () => {
    const shown = setting();
    shown.cache.setQueryData(queries.messages("t1").queryKey, []);
    shown.mount();
    await shown.answerAll();
    expect(shown.reads()).toBe(1);

    const left = setting();
    left.choose();
    await left.answerAll();
    forgetChosen("t1");
    left.mount();
    await left.answerAll();
    expect(left.reads()).toBe(2);
  });
});
