import { useQuery, useQueryClient } from "@tanstack/react-query";
import { ArrowLeft, FileText, Plus, Trash2 } from "lucide-react";
import { useState } from "react";
import { toast } from "sonner";

import { changes, failureLabels, failureText } from "../api/changes";
import type { VentureDocument } from "../api/contract";
import { queries } from "../api/queries";
import { Markdown } from "../messages/Markdown";
import { Badge } from "../ui/badge";
import { Button } from "../ui/button";
import { IconAction } from "../ui/IconAction";
import { Choice } from "./Choice";
import { docTypeLabel, docTypes } from "./vocabulary";

function Reader({
  projectId,
  document,
  onBack,
}: {
  projectId: string;
  document: VentureDocument;
  onBack: () => void;
}) {
  const content = useQuery(queries.ventureDocumentContent(projectId, document.id));
  return (
    <div className="flex min-h-0 flex-1 flex-col">
      <div className="flex items-center gap-2 border-b px-3 py-2">
        <Button variant="ghost" size="sm" onClick={onBack}>
          <ArrowLeft /> Back
        </Button>
        <h3 className="truncate text-sm font-medium">{document.title}</h3>
      </div>
      <div className="min-h-0 flex-1 overflow-y-auto p-4 text-sm">
        {content.isPending ? (
          <p className="text-muted-foreground">Extracting content…</p>
        ) : content.isError ? (
          <p role="alert" className="text-destructive">
            {content.error.message}
          </p>
        ) : (
          <>
            {content.data.format === "markdown" ? (
              <Markdown text={content.data.content} />
            ) : (
              <pre className="font-sans break-words whitespace-pre-wrap">
                {content.data.content}
              </pre>
            )}
            {content.data.truncated ? (
              <p className="mt-3 text-xs text-muted-foreground">
                Preview truncated at 100,000 characters.
              </p>
            ) : null}
          </>
        )}
      </div>
    </div>
  );
}

// The founder's imported material: added through the native picker, read, and deleted.
export function DocumentsTab({
  projectId,
  openId,
  onOpen,
}: {
  projectId: string;
  openId: string | null;
  onOpen: (id: string | null) => void;
}) {
  const cache = useQueryClient();
  const documents = useQuery(queries.ventureDocuments(projectId));
  const [docType, setDocType] = useState("transcript");
  const [importing, setImporting] = useState(false);
  const opened = documents.data?.find((d) => d.id === openId);
  if (opened) return <Reader projectId={projectId} document={opened} onBack={() => onOpen(null)} />;

  const change = changes(cache);
  const add = () => {
    setImporting(true);
    change
      .importVentureDocuments(projectId, docType)
      .catch((error: unknown) =>
        toast.error(failureText(failureLabels.importVentureDocuments, error)),
      )
      .finally(() => setImporting(false));
  };
  const remove = (document: VentureDocument) =>
    change
      .deleteVentureDocument(projectId, document.id)
      .catch((error: unknown) =>
        toast.error(failureText(failureLabels.deleteVentureDocument, error)),
      );
  const list = documents.data ?? [];

  return (
    <div className="flex min-h-0 flex-1 flex-col gap-3 overflow-y-auto p-4">
      <header className="flex items-start gap-2">
        <div className="flex flex-1 flex-col gap-1">
          <h2 className="flex items-center gap-2 text-base font-semibold">
            Source documents <Badge>{list.length}</Badge>
          </h2>
          <p className="text-xs text-muted-foreground">
            Transcripts, research, notes, PDFs, and data files.
          </p>
        </div>
        <Choice label="Document type" value={docType} options={docTypes} onChange={setDocType} />
        <Button size="sm" disabled={importing} onClick={add}>
          <Plus /> Add
        </Button>
      </header>
      {documents.isError ? (
        <p className="text-sm text-muted-foreground">Unable to load documents.</p>
      ) : documents.isSuccess && list.length === 0 ? (
        <p className="text-sm text-muted-foreground">
          Add local evidence for founder agents to read and cite.
        </p>
      ) : (
        <ul className="flex flex-col gap-1.5">
          {list.map((document) => (
            <li
              key={document.id}
              className="flex items-center gap-2 rounded-lg border bg-card pr-1"
            >
              <button
                type="button"
                onClick={() => onOpen(document.id)}
                className="flex min-w-0 flex-1 items-center gap-2 p-2 text-left text-sm hover:text-link"
              >
                <FileText className="size-4 shrink-0 text-muted-foreground" />
                <span className="truncate font-medium">{document.title}</span>
                <Badge>{docTypeLabel(document.docType)}</Badge>
              </button>
              <IconAction
                label={`Delete ${document.title}`}
                icon={<Trash2 />}
                onClick={() => void remove(document)}
              />
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
