import { AssumptionRegister } from "./AssumptionRegister";
import { EvidenceLedger } from "./EvidenceLedger";
import { Experiments } from "./Experiments";

// What the venture knows, what it still assumes, and how it is testing that.
export function EvidenceTab({
  projectId,
  onOpenDocument,
  onOpenArtifact,
}: {
  projectId: string;
  onOpenDocument: (id: string) => void;
  onOpenArtifact: (slug: string) => void;
}) {
  return (
    <div className="flex min-h-0 flex-1 flex-col gap-6 overflow-y-auto p-4">
      <EvidenceLedger
        projectId={projectId}
        onOpenDocument={onOpenDocument}
        onOpenArtifact={onOpenArtifact}
      />
      <AssumptionRegister projectId={projectId} />
      <Experiments projectId={projectId} />
    </div>
  );
}
