import { describe, expect, it } from "vitest";

import { withAttachments, readAttachments } from "./attachments";
import { fileKind, sizeText } from "./fileKinds";
import { stageFiles } from "./stageFiles";

const file = (name: string, size: number, type = "") => {
  const f = new File([new Uint8Array(Math.min(size, 1))], name, { type });
  Object.defineProperty(f, "size", { value: size });
  return f;
};

describe("staging chosen files", () => {
  it("stages ten of twelve and names the two left over", async () => {
    const chosen = Array.from({ length: 12 }, (_, i) => file(`f${i + 1}.ts`, 10));
    const { accepted, errors } = await stageFiles(chosen, []);
    expect(accepted.map((f) => f.name)).toEqual(chosen.slice(0, 10).map((f) => f.name));
    expect(errors).toEqual([
      'Cannot add "f11.ts": you can attach at most 10 files.',
      'Cannot add "f12.ts": you can attach at most 10 files.',
    ]);
  });

  it.each([
    [file("big.md", 10_485_760), null],
    [file("bigger.md", 10_485_761), 'Cannot add "bigger.md": file exceeds the 10 MB limit.'],
    [file("empty.md", 0), 'Cannot add "empty.md": file is empty and cannot be uploaded.'],
    [file("README", 5, "text/plain"), null],
    [file("archive.zip", 5), 'Cannot add "archive.zip": unsupported type "zip".'],
    [file("noext", 5), 'Cannot add "noext": unsupported type "unknown".'],
    [
      file("x.bin", 5, "application/zip"),
      'Cannot add "x.bin": unsupported type "application/zip".',
    ],
  ])("%s", async (f, error) => {
    const { accepted, errors } = await stageFiles([f], []);
    expect(errors).toEqual(error ? [error] : []);
    expect(accepted).toHaveLength(error ? 0 : 1);
  });

  it("counts files staged before", async () => {
    const before = (await stageFiles([file("a.ts", 1)], [])).accepted;
    const nine = Array.from({ length: 9 }, () => before[0]);
    const { errors } = await stageFiles([file("b.ts", 1)], nine.concat(before));
    expect(errors).toHaveLength(1);
  });
});

describe("file kinds and sizes", () => {
  it.each([
    ["data.CSV", "text/plain", "data"],
    ["C:\\dir\\photo.JPEG", "", "image"],
    ["notes", " Text/Markdown ", "text"],
    ["file.", "application/pdf", "pdf"],
    ["bin.exe", "", null],
  ])("%s (%s) is %s", (name, type, kind) => expect(fileKind(name, type)).toBe(kind));

  it.each([
    [0, "0 B"],
    [1023, "1023 B"],
    [1536, "1.5 KB"],
    [10_485_760, "10.0 MB"],
    [2 ** 50, "1024.0 TB"],
  ])("%d bytes read %s", (bytes, text) => expect(sizeText(bytes)).toBe(text));
});

describe("attachment trailer", () => {
  const uploaded = {
    absolutePath: "/u/a.md",
    storedFilename: "a-1.md",
    originalFilename: "a.md",
    size: 12,
    kind: "text",
  };

  it("reads back what was written", () => {
    expect(readAttachments(withAttachments("Look", [uploaded]))).toEqual({
      text: "Look",
      chips: [{ name: "a.md", size: 12 }],
    });
  });

  it.each([
    "Look\n\n<vorlik-attachments>\n[{]\n</vorlik-attachments>",
    'Look\n\n<vorlik-attachments>\n[{"size":1}]\n</vorlik-attachments>',
    "Look\n\n# Attached files\n- /a/b.md (text)\nnot a line",
  ])("shows a malformed trailer whole: %s", (content) => {
    expect(readAttachments(content)).toEqual({ text: content, chips: [] });
  });

  it("reads the older list of attached files", () => {
    expect(
      readAttachments("Hi\n\n# Attached files\n- /a/b.md (text)\n- C:\\x\\y.png (image)"),
    ).toEqual({
      text: "Hi",
      chips: [
        { name: "b.md", size: null },
        { name: "y.png", size: null },
      ],
    });
  });
});
