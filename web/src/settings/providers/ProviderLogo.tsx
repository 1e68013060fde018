import type { ProviderKind } from "../../api/records";

// Each provider's mark: a glyph on its colour. OpenAI and ChatGPT wear the Codex mark.
const marks: Record<ProviderKind, { glyph: string; colour: string }> = {
  claude: { glyph: "✳", colour: "bg-orange-500" },
  codex: { glyph: "◎", colour: "bg-sky-500" },
  chatgpt: { glyph: "◎", colour: "bg-emerald-500" },
  openai: { glyph: "◎", colour: "bg-teal-500" },
  anthropic: { glyph: "A", colour: "bg-red-500" },
  azure: { glyph: "Az", colour: "bg-blue-500" },
  grok: { glyph: "x", colour: "bg-[var(--vorlik-steel)]" },
  ollama: { glyph: "O", colour: "bg-violet-500" },
  openrouter: { glyph: "R", colour: "bg-cyan-500" },
  huggingface: { glyph: "HF", colour: "bg-amber-500" },
  cerebras: { glyph: "C", colour: "bg-rose-500" },
};

export function ProviderLogo({ provider }: { provider: ProviderKind }) {
  const { glyph, colour } = marks[provider];
  return (
    <span
      aria-hidden
      className={`inline-flex size-5 shrink-0 items-center justify-center rounded-md text-[10px] leading-none font-semibold text-white ${colour}`}
    >
      {glyph}
    </span>
  );
}
