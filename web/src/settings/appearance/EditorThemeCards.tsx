import { editorThemes, useEditorPrefs } from "../../theme/editorPrefs";
import type { ResolvedTheme } from "../../theme/theme";
import { ChoiceCard } from "./ChoiceCard";
import { EditorThemePreview } from "./EditorThemePreview";

const modes: readonly ResolvedTheme[] = ["light", "dark"];
const capitalised = (word: string) => word.charAt(0).toUpperCase() + word.slice(1);

// Loaded on demand: the previews are the heaviest part of the page.
export default function EditorThemeCards() {
  const prefs = useEditorPrefs();
  const chosen = { light: prefs.lightTheme, dark: prefs.darkTheme };
  const choose = { light: prefs.setLightTheme, dark: prefs.setDarkTheme };
  return (
    <>
      <p className="text-xs text-muted-foreground">
        Applies to the file viewer and the changes diff. The matching theme is used automatically
        when the app switches between light and dark.
      </p>
      {modes.map((mode) => (
        <div
          key={mode}
          role="group"
          aria-label={`${mode} mode theme`}
          className="flex flex-col gap-2"
        >
          <h4 className="text-xs font-medium text-muted-foreground">{`${capitalised(mode)} mode theme`}</h4>
          <div className="grid grid-cols-2 gap-3 sm:grid-cols-3">
            {editorThemes
              .filter((theme) => theme.appearance === mode)
              .map((theme) => (
                <ChoiceCard
                  key={theme.id}
                  label={theme.label}
                  chosen={chosen[mode] === theme.id}
                  onChoose={() => choose[mode](theme.id)}
                >
                  <EditorThemePreview themeId={theme.id} />
                  <span className="font-medium">{theme.label}</span>
                </ChoiceCard>
              ))}
          </div>
        </div>
      ))}
    </>
  );
}
