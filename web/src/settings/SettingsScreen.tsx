import { useState } from "react";

import { MainHeader } from "../pages/MainHeader";
import { useEscapeGoesBack } from "../ui/useEscapeGoesBack";
import { AboutSection } from "./about/AboutSection";
import { AppearanceSection } from "./appearance/AppearanceSection";
import { ProvidersSection } from "./providers/ProvidersSection";
import { settingsSections, type SectionId } from "./sections";
import { SettingsNav } from "./SettingsNav";
import { WebSearchSection } from "./websearch/WebSearchSection";

const content: Record<SectionId, () => React.JSX.Element> = {
  providers: ProvidersSection,
  websearch: WebSearchSection,
  appearance: AppearanceSection,
  about: AboutSection,
};

// Replaces the sidebar and the centre until the user goes back. The first section is always
// Providers: the choice is not remembered.
export function SettingsScreen({
  sidebarWidth,
  onBack,
  onResize,
}: {
  sidebarWidth: number;
  onBack: () => void;
  onResize: (width: number) => void;
}) {
  const [active, setActive] = useState<SectionId>("providers");
  useEscapeGoesBack(onBack);
  const section = settingsSections.find((s) => s.id === active) ?? settingsSections[0];
  const Content = content[section.id];
  return (
    <div className="flex h-screen overflow-hidden">
      <SettingsNav
        active={section.id}
        width={sidebarWidth}
        onSelect={setActive}
        onBack={onBack}
        onResize={onResize}
      />
      <div className="flex min-w-0 flex-1 flex-col">
        <MainHeader />
        <main className="min-h-0 flex-1 overflow-y-auto">
          <div className="mx-auto flex w-full max-w-[46rem] flex-col gap-6 px-6 py-8">
            <div className="flex flex-col gap-1">
              <h1 className="kpw-display text-xl font-semibold">{section.label}</h1>
              <p className="text-sm text-muted-foreground">{section.description}</p>
            </div>
            <Content />
          </div>
        </main>
      </div>
    </div>
  );
}
