import { useQuery, useQueryClient } from "@tanstack/react-query";
import { toast } from "sonner";

import { changes, failureLabels, failureText } from "../api/changes";
import { queries } from "../api/queries";
import { Badge } from "../ui/badge";
import { Choice } from "./Choice";
import { Glossed } from "./Glossed";
import { assumptionStatuses } from "./vocabulary";

// What the venture still rests on, riskiest first, each with how far it is proven.
export function AssumptionRegister({ projectId }: { projectId: string }) {
  const cache = useQueryClient();
  const assumptions = useQuery(queries.assumptions(projectId));
  const setStatus = (id: string, status: string) =>
    changes(cache)
      .updateAssumptionStatus(projectId, id, status)
      .catch((error: unknown) =>
        toast.error(failureText(failureLabels.updateAssumptionStatus, error)),
      );
  const list = assumptions.data ?? [];
  return (
    <section className="flex flex-col gap-2" aria-label="What we're still guessing">
      <h3 className="text-sm font-semibold">What we're still guessing</h3>
      <p className="text-xs text-muted-foreground">
        <Glossed text="Assumption register" />
      </p>
      {assumptions.isError ? (
        <p className="text-sm text-muted-foreground">Unable to load assumptions.</p>
      ) : assumptions.isSuccess && list.length === 0 ? (
        <p className="text-sm text-muted-foreground">
          Nothing to pin down yet. As your co-founder works, the beliefs the idea depends on show up
          here, riskiest first.
        </p>
      ) : (
        <ul className="flex flex-col gap-1.5">
          {list.map((a) => {
            const status = assumptionStatuses.find((s) => s.value === a.status);
            return (
              <li
                key={a.id}
                className="flex items-center gap-2 rounded-lg border bg-card p-2 text-sm"
              >
                <Badge tone="warning">Risk {a.riskRank}</Badge>
                <span className="min-w-0 flex-1">{a.statement}</span>
                <Choice
                  label={`Status for ${a.statement}`}
                  value={a.status}
                  className={status?.tone ?? ""}
                  onChange={(next) => void setStatus(a.id, next)}
                  options={assumptionStatuses}
                />
              </li>
            );
          })}
        </ul>
      )}
    </section>
  );
}
