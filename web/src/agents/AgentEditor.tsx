import { useQuery } from "@tanstack/react-query";
import { useState } from "react";
import { toast } from "sonner";

import type { changes } from "../api/changes";
import type { Agent } from "../api/contract";
import { queries } from "../api/queries";
import { EffortPicker } from "../runSettings/EffortPicker";
import { ModelPicker } from "../runSettings/ModelPicker";
import { chooseModel } from "../runSettings/session";
import { TemplateRolePicker } from "../runSettings/TemplateRolePicker";
import { ConfirmDialog } from "../ui/dialogs";
import { Field, Input, Textarea } from "../ui/field";
import { EditorFooter, useEditorActions } from "./editorActions";
import { agentForm, agentInput, agentProviders, newAgentForm, type AgentForm } from "./agentForm";

// The form of one template, or of a new one when `agent` is absent. Nothing is sent until Save.
export function AgentEditor({
  agent,
  change,
  onCreated,
  onDeleted,
}: {
  agent: Agent | undefined;
  change: ReturnType<typeof changes>;
  onCreated: (agent: Agent) => void;
  onDeleted: () => void;
}) {
  const [form, setForm] = useState<AgentForm>(() => (agent ? agentForm(agent) : newAgentForm()));
  const actions = useEditorActions({
    saveFailure: "Failed to save agent",
    runningRefusal: "Stop active runs before deleting agent configurations.",
  });
  const [confirming, setConfirming] = useState(false);
  const catalog = useQuery(queries.models()).data ?? [];
  const offered = catalog.filter((m) => agentProviders.includes(m.provider));
  const edit = (fields: Partial<AgentForm>) => setForm((f) => ({ ...f, ...fields }));

  const save = () => {
    const result = agentInput(form);
    if ("error" in result) return void toast.error(result.error);
    void actions.save(async () => {
      if (!agent) {
        onCreated(await change.createAgent(result.input));
        return "Agent created";
      }
      setForm(agentForm(await change.updateAgent({ id: agent.id, ...result.input })));
      return "Agent saved";
    });
  };

  const remove = () =>
    actions.remove(async () => {
      if (!agent) return;
      await change.deleteAgent(agent.id);
      toast.success("Agent deleted");
      onDeleted();
    });

  return (
    <div className="flex min-w-0 flex-1 flex-col gap-4">
      <div className="flex min-h-0 flex-1 flex-col gap-4 overflow-y-auto pr-1">
        <Field label="Name">
          <Input
            value={form.name}
            placeholder="e.g. Planner"
            onChange={(e) => edit({ name: e.target.value })}
          />
        </Field>
        <div className="flex gap-6">
          <Field label="Model" picker>
            <ModelPicker
              value={form.model}
              provider={form.provider}
              catalog={offered}
              onChoose={(model, provider) =>
                setForm((f) => chooseModel(f, catalog, model, provider))
              }
            />
          </Field>
          <Field label="Effort" picker>
            <EffortPicker
              provider={form.provider}
              model={form.model}
              effort={form.effort}
              onChoose={(effort) => edit({ effort })}
            />
          </Field>
          <Field
            label="Role"
            picker
            note="The role supplies a full, provider-adapted system prompt. Pick “Custom” to write your own."
          >
            <TemplateRolePicker role={form.role} onChoose={(role) => edit({ role })} />
          </Field>
        </div>
        <Field label={form.role ? "Additional instructions (optional)" : "System prompt"}>
          <Textarea
            value={form.systemPrompt}
            placeholder={
              form.role
                ? "Optional notes layered on top of the role's prompt…"
                : "Instructions that define how this agent behaves…"
            }
            onChange={(e) => edit({ systemPrompt: e.target.value })}
          />
        </Field>
        <div className="flex gap-4">
          <Field label="Max iterations" className="w-36">
            <Input
              type="number"
              min={1}
              max={100}
              value={form.maxIterations}
              onChange={(e) => edit({ maxIterations: e.target.value })}
            />
          </Field>
          <Field label="Temperature" className="w-36">
            <Input
              type="number"
              min={0}
              max={2}
              step={0.1}
              placeholder="default"
              value={form.temperature}
              onChange={(e) => edit({ temperature: e.target.value })}
            />
          </Field>
        </div>
      </div>
      <EditorFooter
        builtIn={agent?.isBuiltin ?? false}
        deletable={agent !== undefined && !agent.isBuiltin}
        deleteLabel="Delete agent"
        runningTip="Stop active runs before deleting agents"
        saveLabel={agent ? "Save changes" : "Create agent"}
        actions={actions}
        onDelete={() => setConfirming(true)}
        onSave={save}
      />
      <ConfirmDialog
        open={confirming}
        title="Delete agent?"
        confirmLabel="Delete"
        failure="Failed to delete agent"
        onConfirm={remove}
        onClose={() => setConfirming(false)}
      >
        {`"${agent?.name ?? ""}" will be permanently removed. This cannot be undone.`}
      </ConfirmDialog>
    </div>
  );
}
