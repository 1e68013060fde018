import { fileExtension, fileKind, type FileKind } from "./fileKinds";

export const maxStagedFiles = 10;
export const maxFileBytes = 10_485_760;

export interface StagedFile {
  id: string;
  file: File;
  name: string;
  size: number;
  kind: FileKind;
  status: "ready";
}

async function firstByteReadable(file: File): Promise<boolean> {
  try {
    await file.slice(0, 1).arrayBuffer();
    return true;
  } catch {
    return false;
  }
}

// Checks chosen files in order against what is staged already; the first failing check of a
// file gives its error and skips it.
export async function stageFiles(
  chosen: readonly File[],
  staged: readonly StagedFile[],
): Promise<{ accepted: StagedFile[]; errors: string[] }> {
  const accepted: StagedFile[] = [];
  const errors: string[] = [];
  for (const file of chosen) {
    const refuse = (why: string) => errors.push(`Cannot add "${file.name}": ${why}`);
    const kind = fileKind(file.name, file.type);
    if (staged.length + accepted.length >= maxStagedFiles)
      refuse(`you can attach at most ${maxStagedFiles} files.`);
    else if (file.size === 0) refuse("file is empty and cannot be uploaded.");
    else if (file.size > maxFileBytes)
      refuse(`file exceeds the ${maxFileBytes / 1024 / 1024} MB limit.`);
    else if (kind === null)
      refuse(`unsupported type "${file.type.trim() || fileExtension(file.name) || "unknown"}".`);
    else if (!(await firstByteReadable(file))) refuse("unable to read file bytes.");
    else
      accepted.push({
        id: crypto.randomUUID(),
        file,
        name: file.name,
        size: file.size,
        kind,
        status: "ready",
      });
  }
  return { accepted, errors };
}
