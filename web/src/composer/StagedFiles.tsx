import { FileText, X } from "lucide-react";

import { sizeText } from "./fileKinds";
import type { StagedFile } from "./stageFiles";

export function StagedFiles({
  files,
  errors,
  busy,
  onRemove,
}: {
  files: readonly StagedFile[];
  errors: readonly string[];
  busy: boolean;
  onRemove: (id: string) => void;
}) {
  if (files.length === 0 && errors.length === 0) return null;
  return (
    <div className="flex flex-col gap-1 px-3 pt-2">
      {files.length > 0 ? (
        <ul className="flex flex-wrap gap-1" data-testid="staged-files">
          {files.map((f) => (
            <li
              key={f.id}
              className="flex items-center gap-1 rounded-md border bg-muted/40 px-1.5 py-0.5 text-xs"
            >
              <FileText className="size-3" />
              {f.name} ({sizeText(f.size)})
              <button
                type="button"
                aria-label={`Remove ${f.name}`}
                disabled={busy}
                onClick={() => onRemove(f.id)}
              >
                <X className="size-3" />
              </button>
            </li>
          ))}
        </ul>
      ) : null}
      {errors.map((e, i) => (
        <p key={i} className="text-xs text-destructive" data-testid="composer-error">
          {e}
        </p>
      ))}
    </div>
  );
}
