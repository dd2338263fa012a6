import { describe, expect, it } from "vitest";
import { cn } from "./cn";

describe("the class joiner", () => {
  it("drops empty parts, flattens lists and takes the classes of a map whose condition holds", () => {
    expect(cn("a", false, null, undefined, "", ["b", ["c", 0]], { d: true, e: false })).toBe(
      "a b c d",
    );
  });

  const conflicts: [string, string[], string][] = [
    ["the later height and width win", ["h-9 w-9", "h-8 w-8"], "h-8 w-8"],
    ["a later height alone leaves the width", ["h-9 w-9", "h-8"], "w-9 h-8"],
    ["padding shorthand replaces both axes", ["px-4 py-2", "p-0"], "p-0"],
    ["one axis replaces only its own", ["px-4 py-2", "px-2"], "py-2 px-2"],
    ["a radius replaces a radius", ["rounded-md", "rounded-lg"], "rounded-lg"],
    ["a text size replaces a text size", ["text-sm", "text-xs"], "text-xs"],
    ["a text size and a text colour both stay", ["text-sm", "text-gray-400"], "text-sm text-gray-400"],
    [
      "a colour at rest leaves the colour under the pointer",
      ["text-gray-500 hover:text-gray-900", "text-gray-400"],
      "hover:text-gray-900 text-gray-400",
    ],
    [
      "a colour under the pointer replaces only that",
      ["hover:bg-gray-100", "hover:bg-red-50"],
      "hover:bg-red-50",
    ],
    ["the same condition conflicts", ["focus-visible:ring-1", "focus-visible:ring-2"], "focus-visible:ring-2"],
    [
      "different sides of a list are different conditions",
      ["data-[side=bottom]:translate-y-1", "data-[side=top]:-translate-y-1"],
      "data-[side=bottom]:translate-y-1 data-[side=top]:-translate-y-1",
    ],
    ["different window widths stay apart", ["hidden", "sm:inline"], "hidden sm:inline"],
    ["a disabled look and a resting one stay apart", ["disabled:opacity-50", "opacity-100"], "disabled:opacity-50 opacity-100"],
    ["a border colour replaces a border colour", ["border border-gray-200", "border-red-200"], "border border-red-200"],
    [
      "a shadow size and a shadow colour both stay",
      ["shadow-sm", "shadow-lg shadow-blue-500/20"],
      "shadow-lg shadow-blue-500/20",
    ],
    ["a face colour with opacity replaces a face colour", ["bg-gray-900", "bg-gray-900/90"], "bg-gray-900/90"],
  ];

  it.each(conflicts)("%s", (_title, parts, joined) => {
    expect(cn(...parts)).toBe(joined);
  });
});
