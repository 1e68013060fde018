import { Globe, Info, Palette, Plug, type LucideIcon } from "lucide-react";

export type SectionId = "providers" | "websearch" | "appearance" | "about";

export interface Section {
  id: SectionId;
  label: string;
  description: string;
  icon: LucideIcon;
}

export const settingsSections: readonly Section[] = [
  {
    id: "providers",
    label: "Providers",
    description: "Connect the AI CLIs and API keys Vorlik runs your agents with.",
    icon: Plug,
  },
  {
    id: "websearch",
    label: "Web search",
    description: "Embedded metasearch every agent uses for web_search and web_fetch.",
    icon: Globe,
  },
  {
    id: "appearance",
    label: "Appearance",
    description: "Theme, editor colors, and file explorer icons.",
    icon: Palette,
  },
  { id: "about", label: "About", description: "App version and local paths.", icon: Info },
];
