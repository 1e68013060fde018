import type { RunStep } from "../api/contract";
import { usageLine } from "./runFormat";
import { errorLine } from "./runErrorText";

// `closingError`: the run's error, which the card shows below; the step's same error is not
// said twice.
export function StepDetail({
  step,
  closingError = null,
}: {
  step: RunStep;
  closingError?: string | null;
}) {
  const usage = usageLine(step.usage);
  return (
    <div
      className="flex flex-col gap-1 py-1 text-xs text-muted-foreground"
      data-testid="step-detail"
    >
      {step.logs.slice(-6).map((line, i) => (
        <div key={step.logs.length - 6 + i} className="animate-kpw-in truncate font-mono">
          {line}
        </div>
      ))}
      {step.thought ? (
        <pre className="whitespace-pre-wrap font-mono">
          {step.thought}
          {step.status === "running" ? "▍" : null}
        </pre>
      ) : null}
      {step.error && step.error !== closingError ? (
        <div className="text-destructive">{errorLine(step.error)}</div>
      ) : null}
      {usage ? <div>{usage}</div> : null}
    </div>
  );
}
