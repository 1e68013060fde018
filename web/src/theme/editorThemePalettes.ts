// The colours each editor theme gives the preview's tokens.
export interface Palette {
  background: string;
  text: string;
  keyword: string;
  string: string;
  function: string;
  comment: string;
  type: string;
}

const vorlikLight: Palette = {
  background: "color-mix(in srgb, var(--vorlik-steel) 5%, white)",
  text: "color-mix(in srgb, var(--vorlik-void) 55%, var(--vorlik-panel))",
  keyword: "#b8480a",
  string: "oklch(59.6% .145 163.225)",
  function: "oklch(50% .13 255)",
  comment: "var(--vorlik-steel)",
  type: "oklch(66.6% .179 58.318)",
};

const vorlikDark: Palette = {
  background: "var(--vorlik-void)",
  text: "var(--vorlik-cream)",
  keyword: "var(--vorlik-orange)",
  string: "oklch(76.5% .177 163.223)",
  function: "oklch(72% .11 252)",
  comment: "color-mix(in srgb, var(--vorlik-cream) 55%, var(--vorlik-steel))",
  type: "oklch(82.8% .189 84.429)",
};

const palette = (
  background: string,
  text: string,
  keyword: string,
  string: string,
  fn: string,
  comment: string,
  type: string,
): Palette => ({ background, text, keyword, string, function: fn, comment, type });

export const palettes: Record<string, Palette> = {
  "github-light": palette(
    "#ffffff",
    "#24292e",
    "#d73a49",
    "#032f62",
    "#6f42c1",
    "#6a737d",
    "#005cc5",
  ),
  "vscode-light": palette(
    "#ffffff",
    "#000000",
    "#0000ff",
    "#a31515",
    "#795e26",
    "#008000",
    "#267f99",
  ),
  "solarized-light": palette(
    "#fdf6e3",
    "#657b83",
    "#859900",
    "#2aa198",
    "#268bd2",
    "#93a1a1",
    "#b58900",
  ),
  "vorlik-light": vorlikLight,
  "github-dark": palette(
    "#24292e",
    "#e1e4e8",
    "#f97583",
    "#9ecbff",
    "#b392f0",
    "#6a737d",
    "#79b8ff",
  ),
  "vscode-dark": palette(
    "#1e1e1e",
    "#d4d4d4",
    "#569cd6",
    "#ce9178",
    "#dcdcaa",
    "#6a9955",
    "#4ec9b0",
  ),
  dracula: palette("#282a36", "#f8f8f2", "#ff79c6", "#f1fa8c", "#50fa7b", "#6272a4", "#8be9fd"),
  "tokyo-night": palette(
    "#1a1b26",
    "#a9b1d6",
    "#bb9af7",
    "#9ece6a",
    "#7aa2f7",
    "#565f89",
    "#2ac3de",
  ),
  "solarized-dark": palette(
    "#002b36",
    "#839496",
    "#859900",
    "#2aa198",
    "#268bd2",
    "#586e75",
    "#b58900",
  ),
  "vorlik-dark": vorlikDark,
};
