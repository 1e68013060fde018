import type { Flow, ProviderKind } from "../api/contract";
import { isFounderRole } from "./roles";

// The roles a flow runs: a fan-out step's branches stand in for the step itself.
const flowRoles = (flow: Flow) =>
  flow.steps
    .flatMap((step) => (step.mode === "fan-out" ? step.branches : [step]))
    .map((step) => step.role)
    .filter((role) => role !== "");

export function isFounderFlow(flow: Flow): boolean {
  const used = flowRoles(flow);
  return used.length > 0 && used.every(isFounderRole);
}

// Founder threads offer only founder flows; the others only the rest.
export const offeredFlows = (flows: readonly Flow[], founder: boolean) =>
  flows.filter((flow) => isFounderFlow(flow) === founder);

export const flowProviders = (flow: Flow): ProviderKind[] => [
  ...new Set(flow.steps.map((step) => step.provider)),
];
