import { ArrowDown, ArrowUp, ChevronDown, ChevronRight, Plus, Repeat, Trash2 } from "lucide-react";

import type { FlowStep } from "../api/contract";
import type { ModelCatalogEntry } from "../api/pending";
import { ChoicePicker } from "../runSettings/ChoicePicker";
import { effortLabel } from "../runSettings/efforts";
import { ProviderBadge } from "../runSettings/ProviderBadge";
import { supportsFast } from "../runSettings/session";
import { Badge } from "../ui/badge";
import { Button } from "../ui/button";
import { Field, Input } from "../ui/field";
import { IconAction } from "../ui/IconAction";
import { Switch } from "../ui/switch";
import { executionModes, newLoop, newStep, stepLabel, wholeAtLeastOne } from "./flowForm";
import { StepFields } from "./StepFields";

function NumberField({
  label,
  value,
  max,
  onChange,
}: {
  label: string;
  value: number;
  max?: number;
  onChange: (value: number) => void;
}) {
  return (
    <Field label={label} className="w-36">
      <Input
        type="number"
        min={1}
        max={max}
        value={value}
        onChange={(e) => onChange(wholeAtLeastOne(e.target.value))}
      />
    </Field>
  );
}

function StepHeader({
  step,
  index,
  count,
  expanded,
  onToggle,
  onMove,
  onRemove,
}: {
  step: FlowStep;
  index: number;
  count: number;
  expanded: boolean;
  onToggle: () => void;
  onMove: (by: -1 | 1) => void;
  onRemove: () => void;
}) {
  const branches = step.branches.length;
  return (
    <div className="flex items-center gap-1 px-2 py-1.5">
      <button
        type="button"
        aria-expanded={expanded}
        onClick={onToggle}
        className="flex min-w-0 flex-1 items-center gap-2 text-left text-sm"
      >
        {expanded ? <ChevronDown className="size-4" /> : <ChevronRight className="size-4" />}
        <span className="text-xs text-muted-foreground">{index + 1}</span>
        <span className="truncate font-medium">{stepLabel(step)}</span>
        <ProviderBadge provider={step.provider} model={step.model} />
        {step.effort ? <Badge>{effortLabel(step.provider, step.effort)}</Badge> : null}
        {step.mode === "fan-out" ? (
          <Badge>{`${branches} ${branches === 1 ? "branch" : "branches"}`}</Badge>
        ) : null}
        {step.loop ? <Repeat aria-label="Review loop" className="size-3.5" /> : null}
      </button>
      <IconAction
        label="Move up"
        icon={<ArrowUp />}
        onClick={() => onMove(-1)}
        disabled={index === 0}
      />
      <IconAction
        label="Move down"
        icon={<ArrowDown />}
        onClick={() => onMove(1)}
        disabled={index === count - 1}
      />
      <IconAction label="Remove step" icon={<Trash2 />} onClick={onRemove} />
    </div>
  );
}

function Branches({
  step,
  catalog,
  onChange,
}: {
  step: FlowStep;
  catalog: readonly ModelCatalogEntry[];
  onChange: (step: FlowStep) => void;
}) {
  const setBranches = (branches: FlowStep[]) => onChange({ ...step, branches });
  return (
    <div className="flex flex-col gap-3">
      <div className="flex items-center justify-between">
        <span className="text-xs font-medium">Parallel branches</span>
        <Button
          variant="outline"
          size="sm"
          onClick={() => setBranches([...step.branches, newStep()])}
        >
          <Plus /> Add branch
        </Button>
      </div>
      {step.branches.map((branch, i) => {
        const put = (next: FlowStep) =>
          setBranches(step.branches.map((b, j) => (j === i ? next : b)));
        return (
          <section
            key={branch.id}
            aria-label={`Branch ${i + 1}`}
            className="flex flex-col gap-3 rounded-md border p-3"
          >
            <div className="flex items-center justify-between">
              <h4 className="text-sm font-medium">{stepLabel(branch)}</h4>
              <IconAction
                label="Remove branch"
                icon={<Trash2 />}
                onClick={() => setBranches(step.branches.filter((_, j) => j !== i))}
              />
            </div>
            <Field label="Name">
              <Input
                value={branch.name}
                placeholder="e.g. Branch"
                onChange={(e) => put({ ...branch, name: e.target.value })}
              />
            </Field>
            <StepFields step={branch} catalog={catalog} onChange={put} />
          </section>
        );
      })}
    </div>
  );
}

function LoopFields({
  step,
  steps,
  onChange,
}: {
  step: FlowStep;
  steps: readonly FlowStep[];
  onChange: (step: FlowStep) => void;
}) {
  const others = steps.filter((s) => s.id !== step.id);
  const loop = step.loop;
  const target = others.find((s) => s.id === loop?.to);
  return (
    <div className="flex flex-col gap-3">
      <Switch
        checked={loop !== null}
        label=" Loop back to an earlier step until approved"
        onChange={(on) => onChange({ ...step, loop: on ? newLoop(steps, step.id) : null })}
      />
      {loop ? (
        <div className="flex flex-wrap items-end gap-4">
          <Field label="Loop to" picker>
            <ChoicePicker
              title="Loop to"
              current={loop.to}
              currentName={target ? stepLabel(target) : "Select step"}
              choices={others.map((s) => ({ id: s.id, name: stepLabel(s) }))}
              onChoose={(to) => onChange({ ...step, loop: { ...loop, to } })}
            />
          </Field>
          <Field label="Approve when" className="w-40">
            <Input
              value={loop.approveWhen}
              onChange={(e) =>
                onChange({ ...step, loop: { ...loop, approveWhen: e.target.value } })
              }
            />
          </Field>
          <NumberField
            label="Max loops"
            value={loop.maxLoops}
            onChange={(maxLoops) => onChange({ ...step, loop: { ...loop, maxLoops } })}
          />
        </div>
      ) : null}
    </div>
  );
}

// One step of the flow being edited: a header that expands it, and its fields.
export function StepCard({
  step,
  index,
  steps,
  expanded,
  catalog,
  onToggle,
  onChange,
  onMove,
  onRemove,
}: {
  step: FlowStep;
  index: number;
  steps: readonly FlowStep[];
  expanded: boolean;
  catalog: readonly ModelCatalogEntry[];
  onToggle: () => void;
  onChange: (step: FlowStep) => void;
  onMove: (by: -1 | 1) => void;
  onRemove: () => void;
}) {
  const fanOut = step.mode === "fan-out";
  const mode = executionModes.find((m) => m.id === step.mode);
  return (
    <section data-testid="step-card" aria-label={`Step ${index + 1}`} className="rounded-lg border">
      <StepHeader
        step={step}
        index={index}
        count={steps.length}
        expanded={expanded}
        onToggle={onToggle}
        onMove={onMove}
        onRemove={onRemove}
      />
      {expanded ? (
        <div className="flex flex-col gap-4 border-t p-3">
          <div className="flex flex-wrap items-end gap-6">
            <Field label="Name" className="min-w-56 flex-1">
              <Input
                value={step.name}
                placeholder="e.g. Planner"
                onChange={(e) => onChange({ ...step, name: e.target.value })}
              />
            </Field>
            <Field label="Execution" picker>
              <ChoicePicker
                title="Execution"
                current={step.mode}
                currentName={mode?.name ?? step.mode}
                choices={executionModes}
                onChoose={(next) => onChange({ ...step, mode: next })}
              />
            </Field>
          </div>
          {fanOut ? (
            <Branches step={step} catalog={catalog} onChange={onChange} />
          ) : (
            <StepFields step={step} catalog={catalog} onChange={onChange} />
          )}
          <div className="flex flex-wrap items-end gap-4">
            {fanOut ? null : (
              <NumberField
                label="Max iterations"
                value={step.maxIterations}
                max={100}
                onChange={(maxIterations) => onChange({ ...step, maxIterations })}
              />
            )}
            {step.mode === "plan-executor" ? (
              <NumberField
                label="Completion passes"
                value={step.maxCompletionPasses || 10}
                max={50}
                onChange={(maxCompletionPasses) => onChange({ ...step, maxCompletionPasses })}
              />
            ) : null}
            {supportsFast(catalog, step.provider, step.model) ? (
              <Switch
                checked={step.fast}
                label="Fast tier"
                onChange={(fast) => onChange({ ...step, fast })}
              />
            ) : null}
          </div>
          {steps.length > 1 ? <LoopFields step={step} steps={steps} onChange={onChange} /> : null}
        </div>
      ) : null}
    </section>
  );
}
