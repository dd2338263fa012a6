// @vitest-environment node
// The lint rule that keeps views and components off the bridge: it must reach every view and
// component, and only them, or a call slipped past the store would pass unnoticed.

import { ESLint } from "eslint";
import { describe, expect, it } from "vitest";

const eslint = new ESLint({ cwd: decodeURIComponent(new URL("..", import.meta.url).pathname) });

async function restrictions(filePath: string, code: string): Promise<string[]> {
  const [result] = await eslint.lintText(code, { filePath });
  return result.messages.map((m) => m.ruleId ?? m.message);
}

// The first lint loads the whole configuration and its plugins, which on a busy machine takes
// longer than a test's usual time.
const LINT_TIMEOUT_MS = 60_000;

const IMPORTS = "no-restricted-imports";
const SYNTAX = "no-restricted-syntax";

describe("the bridge is out of bounds for views and components", () => {
  it.each<[string, string, string[]]>([
    ["src/views/Probe.tsx", 'import { invokeCommand } from "../bridge";\nvoid invokeCommand;\n', [IMPORTS, IMPORTS]],
    ["src/views/watched-folders/Probe.tsx", 'import { NO_BRIDGE_ERROR } from "../../bridge";\nvoid NO_BRIDGE_ERROR;\n', [IMPORTS]],
    ["src/components/rule-editor/Probe.ts", 'import { invokeCommand } from "../../store/relay";\nvoid invokeCommand;\n', [IMPORTS]],
    ["src/components/Probe.tsx", "export const b = window.__DOVREL__;\n", ["no-restricted-properties"]],
    // Roads round the rule: a module loaded on demand, the window's bridge under another name
    // of the global object, and the page's frame, which is a component as much as a view is.
    ["src/views/Probe.tsx", 'export const load = () => import("../bridge");\n', [SYNTAX]],
    ["src/components/Probe.tsx", "export const b = globalThis.__DOVREL__;\n", ["no-restricted-properties"]],
    ["src/layout/Probe.tsx", 'import { invokeCommand } from "../bridge";\nvoid invokeCommand;\n', [IMPORTS, IMPORTS]],
    ["src/App.tsx", 'import { invokeCommand } from "./bridge";\nvoid invokeCommand;\n', [IMPORTS, IMPORTS]],
    // The roads they are given, and the modules that make up the road itself.
    ["src/views/Probe.tsx", 'import { showMessage } from "../native/dialogs";\nvoid showMessage;\n', []],
    ["src/store/Probe.ts", 'import { invokeCommand } from "../bridge";\nvoid invokeCommand;\n', []],
    ["src/native/Probe.ts", 'import { invokePlugin } from "../bridge";\nvoid invokePlugin;\n', []],
    // A view's test stands in for the window, and may speak of it.
    ["src/views/Probe.test.tsx", 'import { NO_BRIDGE_ERROR } from "../bridge";\nvoid NO_BRIDGE_ERROR;\n', []],
  ])(
    "%s: %j",
    async (file, code, expected) => {
      expect(await restrictions(file, code)).toEqual(expected);
    },
    LINT_TIMEOUT_MS,
  );
});
