import { ChoicePicker, type Choice } from "./ChoicePicker";
import { buildRoles } from "./roles";

const choices: readonly Choice[] = [
  ...buildRoles.map(({ id, name, description }) => ({ id, name, description })),
  { id: "", name: "Custom" },
];

// The role of an agent template or a flow step: a build role, or "Custom" (no role). A role that
// is not a build role shows as "Custom" and stays as it is until another is picked.
export function TemplateRolePicker({
  role,
  onChoose,
}: {
  role: string;
  onChoose: (role: string) => void;
}) {
  const known = buildRoles.find((r) => r.id === role);
  return (
    <ChoicePicker
      title="Role"
      current={known ? role : ""}
      currentName={known?.name ?? "Custom"}
      choices={choices}
      onChoose={onChoose}
    />
  );
}
