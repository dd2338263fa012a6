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
    files: ["src/views/**/*.{ts,tsx}", "src/components/**/*.{ts,tsx}"],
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
      "no-restricted-properties": [
        "error",
        {
          object: "window",
          property: "__DOVREL__",
          message: "Only the bridge module touches the window's bridge.",
        },
      ],
    },
  },
);
