import { useQuery } from "@tanstack/react-query";
import { ChevronDown, Plus, Repeat } from "lucide-react";
import { Fragment, useState } from "react";
import { toast } from "sonner";

import type { changes } from "../api/changes";
import type { Flow, FlowStep } from "../api/contract";
import { queries } from "../api/queries";
import { ProviderBadge } from "../runSettings/ProviderBadge";
import { Button } from "../ui/button";
import { ConfirmDialog } from "../ui/dialogs";
import { Field, Input } from "../ui/field";
import { MenuContent, MenuItem, MenuRoot, MenuTrigger } from "../ui/menu";
import {
  flowForm,
  flowInput,
  moveStep,
  newFlowForm,
  newStep,
  stepFromAgent,
  stepLabel,
  type FlowForm,
} from "./flowForm";
import { EditorFooter, useEditorActions } from "../agents/editorActions";
import { StepCard } from "./StepCard";

function Pipeline({ steps }: { steps: readonly FlowStep[] }) {
  const looped = steps.some((s) => s.loop && s.loop.to !== "");
  return (
    <div className="flex flex-col gap-1.5">
      <span className="text-xs font-medium">Pipeline</span>
      <div data-testid="pipeline" className="flex flex-wrap items-center gap-1.5 text-xs">
        {steps.map((step, i) => (
          <Fragment key={step.id}>
            {i > 0 ? <span className="text-muted-foreground">→</span> : null}
            <span className="flex items-center gap-1">
              {stepLabel(step)}
              <ProviderBadge provider={step.provider} />
            </span>
          </Fragment>
        ))}
        {looped ? (
          <span className="flex items-center gap-1 text-muted-foreground">
            <Repeat className="size-3.5" /> with review loop
          </span>
        ) : null}
      </div>
    </div>
  );
}

function InsertFromTemplate({ onInsert }: { onInsert: (step: FlowStep) => void }) {
  const agents = useQuery(queries.agents()).data ?? [];
  if (agents.length === 0) return null;
  return (
    <MenuRoot>
      <MenuTrigger className="flex h-7 items-center gap-1 rounded-md border px-2 text-xs hover:bg-accent">
        Insert from template…
        <ChevronDown className="size-3 text-muted-foreground" />
      </MenuTrigger>
      <MenuContent>
        {agents.map((agent) => (
          <MenuItem key={agent.id} onSelect={() => onInsert(stepFromAgent(agent))}>
            {agent.name}
            <ProviderBadge provider={agent.provider} />
          </MenuItem>
        ))}
      </MenuContent>
    </MenuRoot>
  );
}

// A flow opens with its steps closed, unless it has only one.
const initiallyExpanded = (steps: readonly FlowStep[]) =>
  new Set(steps.length === 1 ? [steps[0].id] : []);

// The form of one flow, or of a new one when `flow` is absent. Nothing is sent until Save.
export function FlowEditor({
  flow,
  change,
  onCreated,
  onDeleted,
}: {
  flow: Flow | undefined;
  change: ReturnType<typeof changes>;
  onCreated: (flow: Flow) => void;
  onDeleted: () => void;
}) {
  const [form, setForm] = useState<FlowForm>(() => (flow ? flowForm(flow) : newFlowForm()));
  const [expanded, setExpanded] = useState(() => initiallyExpanded(form.steps));
  const actions = useEditorActions({
    saveFailure: "Failed to save flow",
    runningRefusal: "Stop active runs before deleting flows.",
  });
  const [confirming, setConfirming] = useState(false);
  const catalog = useQuery(queries.models()).data ?? [];

  const setSteps = (steps: FlowStep[]) => setForm((f) => ({ ...f, steps }));
  const addStep = (step: FlowStep) => {
    setSteps([...form.steps, step]);
    setExpanded((e) => new Set(e).add(step.id));
  };
  const toggle = (id: string) =>
    setExpanded((e) => {
      const next = new Set(e);
      if (!next.delete(id)) next.add(id);
      return next;
    });

  const save = () => {
    const result = flowInput(form);
    if ("error" in result) return void toast.error(result.error);
    void actions.save(async () => {
      if (!flow) {
        onCreated(await change.createFlow(result.input));
        return "Flow created";
      }
      setForm(flowForm(await change.updateFlow({ id: flow.id, ...result.input })));
      return "Flow saved";
    });
  };

  const remove = () =>
    actions.remove(async () => {
      if (!flow) return;
      await change.deleteFlow(flow.id);
      toast.success("Flow deleted");
      onDeleted();
    });

  return (
    <div className="flex flex-col gap-5">
      <Field label="Name">
        <Input
          value={form.name}
          placeholder="e.g. Plan → Build → Review"
          onChange={(e) => setForm((f) => ({ ...f, name: e.target.value }))}
        />
      </Field>
      <Field label="Description">
        <Input
          value={form.description}
          placeholder="What this flow is for…"
          onChange={(e) => setForm((f) => ({ ...f, description: e.target.value }))}
        />
      </Field>
      {form.steps.length > 0 ? <Pipeline steps={form.steps} /> : null}
      <div className="flex flex-col gap-2">
        <span className="text-xs font-medium">Steps</span>
        {form.steps.map((step, i) => (
          <StepCard
            key={step.id}
            step={step}
            index={i}
            steps={form.steps}
            expanded={expanded.has(step.id)}
            catalog={catalog}
            onToggle={() => toggle(step.id)}
            onChange={(next) => setSteps(form.steps.map((s, j) => (j === i ? next : s)))}
            onMove={(by) => setSteps(moveStep(form.steps, i, by))}
            onRemove={() => setSteps(form.steps.filter((_, j) => j !== i))}
          />
        ))}
        <div className="flex items-center gap-2">
          <Button variant="outline" size="sm" onClick={() => addStep(newStep())}>
            <Plus /> Add step
          </Button>
          <InsertFromTemplate onInsert={addStep} />
        </div>
      </div>
      <div className="border-t pt-4">
        <EditorFooter
          builtIn={flow?.isBuiltin ?? false}
          deletable={flow !== undefined}
          deleteLabel="Delete flow"
          runningTip="Stop active runs before deleting flows"
          saveLabel={flow ? "Save changes" : "Create flow"}
          actions={actions}
          onDelete={() => setConfirming(true)}
          onSave={save}
        />
      </div>
      <ConfirmDialog
        open={confirming}
        title="Delete flow?"
        confirmLabel="Delete"
        failure="Failed to delete flow"
        onConfirm={remove}
        onClose={() => setConfirming(false)}
      >
        {`“${flow?.name ?? ""}” will be permanently removed. This cannot be undone.`}
      </ConfirmDialog>
    </div>
  );
}
