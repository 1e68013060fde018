import { palettes, type Palette } from "../../theme/editorThemePalettes";

type Kind = keyof Omit<Palette, "background">;
type Token = readonly [Kind, string];

// The sample as the TypeScript syntax of `sample.ts` colours it.
const sample: readonly (readonly Token[])[] = [
  [["comment", "// Greets someone by name"]],
  [
    ["keyword", "export function "],
    ["function", "greet"],
    ["text", "(name: "],
    ["type", "string"],
    ["text", "): "],
    ["type", "string"],
    ["text", " {"],
  ],
  [
    ["keyword", "  const "],
    ["text", "message = "],
    ["string", "`Hello, "],
    ["text", "${name}"],
    ["string", "!`"],
    ["text", ";"],
  ],
  [
    ["text", "  console."],
    ["function", "log"],
    ["text", "(message);"],
  ],
  [
    ["keyword", "  return "],
    ["text", "message;"],
  ],
  [["text", "}"]],
];

// A read-only picture of the sample in one editor theme: no line numbers, 11px monospace.
export function EditorThemePreview({ themeId }: { themeId: string }) {
  const colours = palettes[themeId] ?? palettes["github-dark"];
  return (
    <pre
      aria-hidden
      className="overflow-hidden rounded-md border px-3 py-2 font-mono text-[11px] leading-[1.5]"
      style={{ background: colours.background, color: colours.text }}
    >
      {sample.map((line, row) => (
        <div key={row} className="whitespace-pre">
          {line.map(([kind, text], i) => (
            <span key={i} style={{ color: colours[kind] }}>
              {text}
            </span>
          ))}
        </div>
      ))}
    </pre>
  );
}
