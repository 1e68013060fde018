import type { UploadedAttachment } from "../api/contract";

const open = "<vorlik-attachments>";
const close = "</vorlik-attachments>";
const kinds = ["text", "image", "pdf", "data"];

export function withAttachments(text: string, uploaded: readonly UploadedAttachment[]): string {
  return `${text}\n\n${open}\n${JSON.stringify(uploaded)}\n${close}`;
}

export interface AttachmentChip {
  name: string;
  size: number | null;
}

const isAttachment = (value: unknown): value is UploadedAttachment => {
  const v = value as Record<string, unknown>;
  return (
    typeof v === "object" &&
    v !== null &&
    typeof v.absolutePath === "string" &&
    typeof v.storedFilename === "string" &&
    typeof v.originalFilename === "string" &&
    typeof v.size === "number" &&
    kinds.includes(v.kind as string)
  );
};

function fromTrailer(content: string) {
  const marker = `\n\n${open}\n`;
  const at = content.lastIndexOf(marker);
  if (at < 0 || !content.endsWith(`\n${close}`)) return null;
  try {
    const list: unknown = JSON.parse(
      content.slice(at + marker.length, content.length - close.length - 1),
    );
    if (!Array.isArray(list) || !list.every(isAttachment)) return null;
    return {
      text: content.slice(0, at),
      chips: list.map((a) => ({ name: a.originalFilename || a.storedFilename, size: a.size })),
    };
  } catch {
    return null;
  }
}

function fromAttachedFiles(content: string) {
  const marker = "\n\n# Attached files\n";
  const at = content.lastIndexOf(marker);
  if (at < 0) return null;
  const chips: AttachmentChip[] = [];
  for (const line of content.slice(at + marker.length).split("\n")) {
    const match = /^- (.+) \((text|image|pdf|data)\)$/.exec(line);
    if (!match) return null;
    chips.push({ name: match[1].replaceAll("\\", "/").split("/").at(-1) ?? match[1], size: null });
  }
  return { text: content.slice(0, at), chips };
}

// A stored user message's text and the files it carried.
export function readAttachments(content: string): { text: string; chips: AttachmentChip[] } {
  return fromTrailer(content) ?? fromAttachedFiles(content) ?? { text: content, chips: [] };
}
