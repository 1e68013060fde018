import { api } from "../api/client";
import type { UploadedAttachment } from "../api/contract";
import type { StagedFile } from "./stageFiles";

export const attachmentsFallback = "Unable to send message with attachments. Please retry.";

function readDataUrl(file: File): Promise<string | null> {
  return new Promise((resolve) => {
    const reader = new FileReader();
    reader.onload = () => resolve(typeof reader.result === "string" ? reader.result : null);
    reader.onerror = () => resolve(null);
    reader.readAsDataURL(file);
  });
}

async function uploadOne(threadId: string, staged: StagedFile): Promise<UploadedAttachment> {
  const url = await readDataUrl(staged.file);
  if (!url) throw new Error(`Could not read "${staged.name}".`);
  const comma = url.indexOf(",");
  if (comma < 0) throw new Error(`Cannot add "${staged.name}": unable to read file bytes.`);
  try {
    return await api.uploadThreadFile(threadId, {
      filename: staged.name,
      mimeType: staged.file.type || null,
      dataBase64: url.slice(comma + 1),
    });
  } catch (error) {
    const why = error instanceof Error && error.message ? error.message : attachmentsFallback;
    throw new Error(`Cannot upload "${staged.name}": ${why}`, { cause: error });
  }
}

// Uploads one after the other, in the order staged.
export async function uploadStaged(threadId: string, files: readonly StagedFile[]) {
  const uploaded: UploadedAttachment[] = [];
  for (const file of files) uploaded.push(await uploadOne(threadId, file));
  return uploaded;
}
