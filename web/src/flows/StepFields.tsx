import type { FlowStep } from "../api/contract";
import type { ModelCatalogEntry } from "../api/pending";
import { EffortPicker } from "../runSettings/EffortPicker";
import { ModelPicker } from "../runSettings/ModelPicker";
import { chooseModel } from "../runSettings/session";
import { TemplateRolePicker } from "../runSettings/TemplateRolePicker";
import { Field, Textarea } from "../ui/field";

// Who runs a step (or a fan-out branch): role, model, effort and its instructions.
export function StepFields({
  step,
  catalog,
  onChange,
}: {
  step: FlowStep;
  catalog: readonly ModelCatalogEntry[];
  onChange: (step: FlowStep) => void;
}) {
  return (
    <>
      <div className="flex flex-wrap gap-6">
        <Field label="Role" picker>
          <TemplateRolePicker role={step.role} onChoose={(role) => onChange({ ...step, role })} />
        </Field>
        <Field label="Model" picker>
          <ModelPicker
            value={step.model}
            provider={step.provider}
            catalog={catalog}
            onChoose={(model, provider) => onChange(chooseModel(step, catalog, model, provider))}
          />
        </Field>
        <Field label="Effort" picker>
          <EffortPicker
            provider={step.provider}
            model={step.model}
            effort={step.effort}
            onChoose={(effort) => onChange({ ...step, effort })}
          />
        </Field>
      </div>
      <Field label={step.role ? "Extra instructions (optional)" : "Instructions"}>
        <Textarea
          value={step.systemPrompt}
          placeholder={
            step.role
              ? "Optional notes layered on top of the role's prompt…"
              : "What this agent should do…"
          }
          onChange={(e) => onChange({ ...step, systemPrompt: e.target.value })}
        />
      </Field>
    </>
  );
}
