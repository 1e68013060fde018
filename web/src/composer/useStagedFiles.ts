import { useState, type ChangeEvent } from "react";

import { stageFiles, type StagedFile } from "./stageFiles";

// Files staged for the next message, the errors of the last choice, and the upload mark.
export function useStagedFiles() {
  const [files, setFiles] = useState<StagedFile[]>([]);
  const [errors, setErrors] = useState<string[]>([]);
  const [uploading, setUploading] = useState(false);

  async function choose(event: ChangeEvent<HTMLInputElement>, busy: boolean) {
    const chosen = [...(event.target.files ?? [])];
    event.target.value = "";
    if (chosen.length === 0 || busy) return;
    setUploading(true);
    try {
      const { accepted, errors: found } = await stageFiles(chosen, files);
      setFiles((before) => [...before, ...accepted]);
      setErrors(found);
    } finally {
      setUploading(false);
    }
  }

  return {
    files,
    errors,
    uploading,
    setErrors,
    setUploading,
    choose,
    remove: (id: string) => setFiles((before) => before.filter((f) => f.id !== id)),
    clear: () => setFiles([]),
  };
}
