import type { EngineId, SafeSearch } from "../../api/records";

export interface EngineRow {
  id: EngineId;
  label: string;
  description: string;
}

export const engineRows: readonly EngineRow[] = [
  { id: "duckduckgo", label: "DuckDuckGo", description: "Keyless scraper" },
  { id: "brave", label: "Brave Search", description: "Keyless scraper" },
  { id: "bing", label: "Bing", description: "Keyless scraper" },
  { id: "wikipedia", label: "Wikipedia", description: "Official API — reference results" },
  { id: "braveApi", label: "Brave Search API", description: "Official API — requires a key" },
];

export function engineLabel(id: EngineId): string {
  return engineRows.find((row) => row.id === id)?.label ?? id;
}

// The empty value stands for no locale: each engine's own default.
export const regions: readonly { value: string; label: string }[] = [
  { value: "", label: "Auto (engine default)" },
  ...[
    "en-US",
    "en-GB",
    "pt-BR",
    "de-DE",
    "es-ES",
    "fr-FR",
    "it-IT",
    "ja-JP",
    "nl-NL",
    "pl-PL",
    "zh-CN",
  ].map((value) => ({ value, label: value })),
];

export const safeSearchLevels: readonly { value: SafeSearch; label: string }[] = [
  { value: "off", label: "Off" },
  { value: "moderate", label: "Moderate" },
  { value: "strict", label: "Strict" },
];
