// Lint rules for the front end; formatting is Prettier's alone (see .prettierrc.json).
import { readdirSync } from "node:fs";
import { join } from "node:path";

import js from "@eslint/js";
import prettier from "eslint-config-prettier";
import { createNodeResolver, importX } from "eslint-plugin-import-x";
import reactHooks from "eslint-plugin-react-hooks";
import globals from "globals";
import tseslint from "typescript-eslint";

// The folders of src/, lowest first. A folder's code imports only from itself and the folders
// before it; tests may reach any folder they test, and only tests import from src/test/.
const layers = [
  "ipc",
  "api",
  "state",
  "prefs",
  "models",
  "ui",
  "theme",
  "runSettings",
  "runs",
  "layout",
  "sidebar",
  "composer",
  "messages",
  "artifacts",
  "git",
  "projects",
  "venture",
  "workspace",
  "shell",
  "boot",
  "pages",
  "settings",
  "agents",
  "flows",
  "app",
];

// A new folder has no place until it is given one above.
const src = join(import.meta.dirname, "src");
const unplaced = readdirSync(src, { withFileTypes: true })
  .filter((entry) => entry.isDirectory() && entry.name !== "test")
  .map((entry) => entry.name)
  .filter((name) => !layers.includes(name));
if (unplaced.length > 0)
  throw new Error(`eslint.config.js: place src/${unplaced.join(", src/")} in \`layers\``);

const at = (folder) => join(src, folder);

const upward = layers.slice(0, -1).map((folder, index) => ({
  target: at(folder),
  from: layers.slice(index + 1).map(at),
  message: ` src/${folder}/ sits below it (see \`layers\` in eslint.config.js).`,
}));

// A folder's subfolders are its own insides; other folders use the files at its top.
const insides = layers.map((folder) => ({
  target: [join(src, "*.{ts,tsx}"), join(src, `!(${folder})`, "**")],
  from: join(src, folder, "*", "**"),
  message: ` It lies inside src/${folder}/; import what that folder offers at its top.`,
}));

const testSupport = {
  target: src,
  from: at("test"),
  message: " Only tests use the test support.",
};

const tests = ["src/**/*.test.{ts,tsx}", "src/test/**"];

export default tseslint.config(
  { ignores: ["dist/", "node_modules/"] },
  js.configs.recommended,
  tseslint.configs.recommended,
  reactHooks.configs.flat.recommended,
  {
    languageOptions: { globals: { ...globals.browser } },
    rules: {
      // A leading underscore marks a binding left out on purpose (`const { [key]: _, ...rest }`).
      "@typescript-eslint/no-unused-vars": [
        "error",
        { varsIgnorePattern: "^_", argsIgnorePattern: "^_", ignoreRestSiblings: true },
      ],
      eqeqeq: ["error", "always"],
    },
  },
  {
    files: ["src/**/*.{ts,tsx}"],
    plugins: { "import-x": importX },
    settings: {
      "import-x/extensions": [".ts", ".tsx", ".js"],
      "import-x/resolver-next": [createNodeResolver({ extensions: [".ts", ".tsx", ".js"] })],
    },
    rules: {
      "import-x/no-cycle": "error",
      "import-x/no-restricted-paths": ["error", { zones: insides }],
    },
  },
  {
    files: ["src/**/*.{ts,tsx}"],
    ignores: tests,
    rules: {
      "import-x/no-restricted-paths": ["error", { zones: [...upward, ...insides, testSupport] }],
    },
  },
  { files: ["*.config.{js,ts}"], languageOptions: { globals: { ...globals.node } } },
  prettier,
);
