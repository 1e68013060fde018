import { fileIcon } from "../../theme/fileIcons";
import { useEditorPrefs, type FileIconStyle } from "../../theme/editorPrefs";
import { ChoiceCard, ChoiceHeading } from "./ChoiceCard";

const styles = [
  { id: "colored", label: "Colored", description: "Per-filetype icons and colors" },
  { id: "monochrome", label: "Monochrome", description: "Flat, single-color icons" },
] as const satisfies readonly { id: FileIconStyle; label: string; description: string }[];

const files = ["app.tsx", "styles.css", "package.json", "README.md"];

function MiniTree({ style }: { style: FileIconStyle }) {
  const row = (name: string, type: "dir" | "file", indent: boolean) => {
    const { icon: Icon, className } = fileIcon(name, type, true, style);
    return (
      <li key={name} className={`flex items-center gap-1.5 ${indent ? "pl-4" : ""}`}>
        <Icon aria-hidden className={`size-3.5 ${className}`} />
        {name}
      </li>
    );
  };
  return (
    <ul aria-hidden className="rounded-md border bg-background p-2 font-mono text-[11px]">
      {row("src", "dir", false)}
      {files.map((name) => row(name, "file", true))}
    </ul>
  );
}

export function FileIconCards() {
  const { fileIcons, setFileIcons } = useEditorPrefs();
  return (
    <section className="flex flex-col gap-3">
      <ChoiceHeading>File explorer icons</ChoiceHeading>
      <div className="grid grid-cols-2 gap-3">
        {styles.map(({ id, label, description }) => (
          <ChoiceCard
            key={id}
            label={label}
            chosen={fileIcons === id}
            onChoose={() => setFileIcons(id)}
          >
            <MiniTree style={id} />
            <span className="font-medium">{label}</span>
            <span className="text-xs text-muted-foreground">{description}</span>
          </ChoiceCard>
        ))}
      </div>
    </section>
  );
}
