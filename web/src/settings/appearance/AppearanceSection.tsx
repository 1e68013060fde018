import { lazy, Suspense } from "react";

import { ChoiceHeading } from "./ChoiceCard";
import { FileIconCards } from "./FileIconCards";
import { ThemeCards } from "./ThemeCards";

const EditorThemeCards = lazy(() => import("./EditorThemeCards"));

export function AppearanceSection() {
  return (
    <div className="flex flex-col gap-8">
      <ThemeCards />
      <section className="flex flex-col gap-3">
        <ChoiceHeading>Editor theme</ChoiceHeading>
        <Suspense
          fallback={<p className="text-xs text-muted-foreground">Loading theme previews…</p>}
        >
          <EditorThemeCards />
        </Suspense>
      </section>
      <FileIconCards />
    </div>
  );
}
