import js from "@eslint/js";
import globals from "globals";
import reactHooks from "eslint-plugin-react-hooks";
import tseslint from "typescript-eslint";

export default tseslint.config(
  { ignores: ["dist", "node_modules"] },
  {
    files: ["**/*.{ts,tsx}"],
    extends: [js.configs.recommended, ...tseslint.configs.recommended],
    languageOptions: { ecmaVersion: 2022, globals: globals.browser },
    plugins: { "react-hooks": reactHooks },
    rules: {
      ...reactHooks.configs.recommended.rules,
    },
  },
  {
    // Views and components reach the back end only through the store's actions, and the
    // window's plugins through native/: neither calls a command nor touches the bridge itself.
    // The page's frame and root are components too.
    files: [
      "src/views/**/*.{ts,tsx}",
      "src/components/**/*.{ts,tsx}",
      "src/layout/**/*.{ts,tsx}",
      "src/App.tsx",
      "src/routes.tsx",
    ],
    ignores: ["**/*.test.{ts,tsx}"],
    rules: {
      "no-restricted-imports": [
        "error",
        {
          patterns: [
            {
              regex: "(^|/)bridge(\\.ts)?$",
              message: "Views and components reach the back end through the store's actions.",
            },
            {
              // From any of the page's own modules, should one pass them on.
              regex: "^\\.",
              importNames: ["invokeCommand", "invokePlugin"],
              message: "Views and components reach the back end through the store's actions.",
            },
          ],
        },
      ],
      // The same module loaded on demand, which the import rule does not see.
      "no-restricted-syntax": [
        "error",
        {
          selector: "ImportExpression[source.value=/(^|\\x2F)bridge(\\.ts)?$/]",
          message: "Views and components reach the back end through the store's actions.",
        },
      ],
      "no-restricted-properties": [
        "error",
        ...["window", "globalThis", "self"].map((object) => ({
          object,
          property: "__DOVREL__",
          message: "Only the bridge module touches the window's bridge.",
        })),
      ],
    },
  },
);
