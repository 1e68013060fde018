import { describe, expect, it } from "vitest";

import type { Folder, Thread } from "../api/records";
import { listRows } from "./threadRows";

const thread = (id: string, fields: Partial<Thread> = {}) =>
  ({ id, folderId: null, archived: false, ...fields }) as Thread;
const folder = (id: string) => ({ id, name: id }) as Folder;

const shape = (r: ReturnType<typeof listRows>) =>
  r.rows.map((row) =>
    row.kind === "folder"
      ? `${row.folder.id}(${row.count}${row.open ? "" : ",closed"})`
      : row.kind === "thread"
        ? `${row.indent ? "  " : ""}${row.thread.id}`
        : "--archived--",
  );

describe("the sidebar's rows", () => {
  const threads = [
    thread("a", { folderId: "f1" }),
    thread("b"),
    thread("c", { folderId: "gone" }),
    thread("d", { archived: true, folderId: "f1" }),
    thread("e", { folderId: "f1" }),
  ];

  it.each([
    [
      "open folders list their threads indented",
      {},
      false,
      ["f1(2)", "  a", "  e", "f2(0)", "b", "c"],
    ],
    ["a closed folder keeps its count", { f1: true }, false, ["f1(2,closed)", "f2(0)", "b", "c"]],
    [
      "archived threads follow under their own heading, out of their folders",
      { f1: true },
      true,
      ["f1(2,closed)", "f2(0)", "b", "c", "--archived--", "d"],
    ],
  ])("%s", (_, collapsed, showArchived, expected) => {
    const result = listRows(threads, [folder("f1"), folder("f2")], collapsed, showArchived);
    expect(shape(result)).toEqual(expected);
    expect(result.archivedFrom).toBe(
      expected.indexOf("--archived--") >= 0 ? expected.indexOf("--archived--") : expected.length,
    );
  });
});
