import { afterEach, describe, expect, it, vi } from "vitest";
import { applyStoredTheme, applyTheme, SYSTEM_DARK_QUERY, THEMES, wantsDark } from "./theme";
import { readNotificationsEnabled, readStoredTheme, storeNotificationsEnabled } from "./preferences";

function systemPrefers(dark: boolean) {
  const matchMedia = vi.fn((query: string) => ({ matches: dark && query === SYSTEM_DARK_QUERY }));
  vi.stubGlobal("matchMedia", matchMedia);
  return matchMedia;
}

afterEach(() => {
  vi.unstubAllGlobals();
  document.documentElement.className = "";
  localStorage.clear();
});

describe("the theme table", () => {
  it("offers Light, Dark and System in that order", () => {
    expect(THEMES.map((t) => [t.value, t.label])).toEqual([
      ["light", "Light"],
      ["dark", "Dark"],
      ["system", "System"],
    ]);
  });

  it.each([
    ["light", false, false],
    ["light", true, false],
    ["dark", false, true],
    ["dark", true, true],
    ["system", false, false],
    ["system", true, true],
    ["purple", true, false],
    ["", true, false],
  ])("%s with the system dark: %s gives dark %s", (theme, systemDark, dark) => {
    expect(wantsDark(theme, systemDark)).toBe(dark);
    systemPrefers(systemDark);
    document.documentElement.classList.toggle("dark", !dark);
    applyTheme(theme);
    expect(document.documentElement.classList.contains("dark")).toBe(dark);
  });

  it("reads the system's preference only when applying, leaving other classes alone", () => {
    const matchMedia = systemPrefers(true);
    document.documentElement.classList.add("keep");
    applyTheme("system");
    expect(matchMedia).toHaveBeenCalledTimes(1);
    systemPrefers(false);
    expect(document.documentElement.className).toBe("keep dark");
  });
});

describe("stored preferences", () => {
  it.each([
    [null, null],
    ["", null],
    ["dark", "dark"],
    ["purple", "purple"],
  ])("theme stored as %j reads %j", (stored, expected) => {
    if (stored !== null) localStorage.setItem("theme", stored);
    expect(readStoredTheme()).toBe(expected);
  });

  it.each([
    [null, true],
    ["true", true],
    ["false", false],
    ["", true],
    ["not json {", true],
    ["0", true],
    ['"false"', true],
  ])("notifications stored as %j read %s", (stored, expected) => {
    if (stored !== null) localStorage.setItem("notifications_enabled", stored);
    expect(readNotificationsEnabled()).toBe(expected);
  });

  it("writes the switch as JSON text", () => {
    storeNotificationsEnabled(false);
    expect(localStorage.getItem("notifications_enabled")).toBe("false");
    storeNotificationsEnabled(true);
    expect(localStorage.getItem("notifications_enabled")).toBe("true");
  });
});

describe("applyStoredTheme", () => {
  it.each([
    ["dark", true],
    ["light", false],
  ])("puts a stored %s scheme in force", (stored, dark) => {
    localStorage.setItem("theme", stored);
    const root = document.createElement("html");
    root.classList.toggle("dark", !dark);
    applyStoredTheme(root);
    expect(root.classList.contains("dark")).toBe(dark);
  });

  it("leaves the document alone when nothing is stored", () => {
    localStorage.removeItem("theme");
    const root = document.createElement("html");
    root.classList.add("dark");
    applyStoredTheme(root);
    expect(root.classList.contains("dark")).toBe(true);
  });
});
