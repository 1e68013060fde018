// How a pull request's check or commit status is drawn: by its conclusion, else its status.
export type CheckState = "success" | "failure" | "pending" | "neutral";

const states: Record<string, CheckState> = {
  success: "success",
  completed: "success",
  failure: "failure",
  error: "failure",
  cancelled: "failure",
  timed_out: "failure",
  action_required: "failure",
  pending: "pending",
  queued: "pending",
  in_progress: "pending",
  requested: "pending",
  waiting: "pending",
};

export function checkState(check: { status: string; conclusion: string | null }): CheckState {
  return states[(check.conclusion ?? check.status).toLowerCase()] ?? "neutral";
}
