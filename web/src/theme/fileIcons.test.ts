import { Box, File, FileArchive, FileCode, Folder, FolderOpen, SquareTerminal } from "lucide-react";
import { describe, expect, it } from "vitest";

import { fileIcon } from "./fileIcons";

describe("file icons", () => {
  it.each([
    ["Makefile", SquareTerminal, "text-muted-foreground"],
    ["DOCKERFILE", Box, "text-sky-500"],
    ["archive.tar.gz", FileArchive, "text-yellow-600"],
    ["Main.TSX", FileCode, "text-blue-400"],
    ["LICENSE", File, "text-muted-foreground"],
    ["notes.unknown", File, "text-muted-foreground"],
    ["package-lock.json", expect.anything(), "text-amber-500/70"],
  ])("%s", (name, expectedIcon, className) => {
    expect(fileIcon(name, "file", false, "colored")).toEqual({ icon: expectedIcon, className });
  });

  it("draws every file plainly and folders muted in the monochrome style", () => {
    expect(fileIcon("main.rs", "file", false, "monochrome").icon).toBe(File);
    expect(fileIcon("src", "dir", true, "monochrome")).toEqual({
      icon: FolderOpen,
      className: "text-muted-foreground",
    });
    expect(fileIcon("src", "dir", false, "colored").icon).toBe(Folder);
  });
});
