import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { deferred, installBridge, removeBridge, type ScriptedBridge } from "../test/scriptedBridge";
import { SettingsPage } from "./SettingsPage";
import { CLEAR_QUESTION } from "./settings/DangerZone";

const settle = () => act(async () => {});

// Rendering is slow on a busy machine; nothing here asserts on time.
vi.setConfig({ testTimeout: 30_000 });
const advance = (ms: number) => act(async () => void (await vi.advanceTimersByTimeAsync(ms)));
const root = document.documentElement;
const themeButton = (label: string) => screen.getByRole("button", { name: label });
const pressedThemes = () =>
  ["Light", "Dark", "System"].filter((l) => themeButton(l).getAttribute("aria-pressed") === "true");
const switchOf = (label: string) => screen.getByRole("switch", { name: label });

function systemPrefersDark(dark: boolean) {
  vi.stubGlobal("matchMedia", (query: string) => ({
    matches: dark && query === "(prefers-color-scheme: dark)",
  }));
}

let bridge: ScriptedBridge;

beforeEach(() => {
  bridge = installBridge({
    "plugin:autostart|is_enabled": () => false,
    "plugin:autostart|enable": () => null,
    "plugin:autostart|disable": () => null,
    "plugin:dialog|confirm": () => true,
    clear_activity_logs: () => null,
  });
  systemPrefersDark(false);
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  removeBridge();
  localStorage.clear();
  root.className = "";
});

describe("opening", () => {
  it("with nothing stored: Light, notifications on, the document untouched, login as the plugin says", async () => {
    const answer = deferred<boolean>();
    bridge.handlers["plugin:autostart|is_enabled"] = () => answer.promise;
    root.classList.add("dark");
    render(<SettingsPage />);
    expect(pressedThemes()).toEqual(["Light"]);
    expect(switchOf("Notifications")).toBeChecked();
    expect(switchOf("Start on Login")).not.toBeChecked();
    expect(root).toHaveClass("dark");
    answer.resolve(true);
    await settle();
    expect(switchOf("Start on Login")).toBeChecked();
    expect(screen.getByText("Dovrel v0.1.0")).toBeInTheDocument();
  });

  it.each<[string, boolean, string[], boolean]>([
    ["dark", false, ["Dark"], true],
    ["light", true, ["Light"], false],
    ["system", true, ["System"], true],
    ["system", false, ["System"], false],
    ["purple", true, [], false],
  ])("stored theme %s with the system dark: %s", async (stored, systemDark, pressed, dark) => {
    localStorage.setItem("theme", stored);
    systemPrefersDark(systemDark);
    root.classList.toggle("dark", !dark);
    render(<SettingsPage />);
    await settle();
    expect(pressedThemes()).toEqual(pressed);
    expect(root.classList.contains("dark")).toBe(dark);
  });

  it.each([
    ["false", false],
    ["true", true],
    ["not json", true],
    ["null", true],
  ])("stored notifications %j show the switch on: %s", async (stored, on) => {
    localStorage.setItem("notifications_enabled", stored);
    render(<SettingsPage />);
    await settle();
    expect(switchOf("Notifications").getAttribute("aria-checked")).toBe(String(on));
  });

  it("logs a failed start-at-login query and leaves the switch off", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    bridge.handlers["plugin:autostart|is_enabled"] = () => {
      throw "autostart entry unreadable";
    };
    render(<SettingsPage />);
    await settle();
    expect(error).toHaveBeenCalledWith("Failed to check autostart status:", "autostart entry unreadable");
    expect(switchOf("Start on Login")).not.toBeChecked();
  });
});

describe("changing preferences", () => {
  it("stores and applies each chosen scheme; the class stays after the view is left", async () => {
    systemPrefersDark(true);
    const view = render(<SettingsPage />);
    await settle();
    for (const [label, value, dark] of [
      ["Dark", "dark", true],
      ["Light", "light", false],
      ["System", "system", true],
    ] as const) {
      fireEvent.click(themeButton(label));
      expect(localStorage.getItem("theme")).toBe(value);
      expect(pressedThemes()).toEqual([label]);
      expect(root.classList.contains("dark")).toBe(dark);
    }
    view.unmount();
    expect(root).toHaveClass("dark");
  });

  it("stores the notifications switch, which the view shows again when reopened", async () => {
    const view = render(<SettingsPage />);
    await settle();
    fireEvent.click(switchOf("Notifications"));
    expect(localStorage.getItem("notifications_enabled")).toBe("false");
    expect(switchOf("Notifications")).not.toBeChecked();
    view.unmount();
    render(<SettingsPage />);
    expect(switchOf("Notifications")).not.toBeChecked();
  });

  it("moves the login switch only once the plugin has done it", async () => {
    const enable = deferred<null>();
    bridge.handlers["plugin:autostart|enable"] = () => enable.promise;
    render(<SettingsPage />);
    await settle();
    fireEvent.click(switchOf("Start on Login"));
    await settle();
    expect(switchOf("Start on Login")).not.toBeChecked();
    enable.resolve(null);
    await settle();
    expect(switchOf("Start on Login")).toBeChecked();
    fireEvent.click(switchOf("Start on Login"));
    await settle();
    expect(bridge.calls.map((c) => c.name)).toEqual([
      "plugin:autostart|is_enabled",
      "plugin:autostart|enable",
      "plugin:autostart|disable",
    ]);
    expect(switchOf("Start on Login")).not.toBeChecked();
  });

  it("keeps the login switch where it was when the plugin fails", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    bridge.handlers["plugin:autostart|enable"] = () => {
      throw "cannot write the autostart entry";
    };
    render(<SettingsPage />);
    await settle();
    fireEvent.click(switchOf("Start on Login"));
    await settle();
    expect(switchOf("Start on Login")).not.toBeChecked();
    expect(error).toHaveBeenCalledWith("Failed to toggle autostart:", "cannot write the autostart entry");
    expect(screen.queryByRole("status")).toBeNull();
  });
});

describe("clearing the log", () => {
  const clearButton = () => screen.getByRole("button", { name: /Clear Logs|Clearing\.\.\./ });

  it("asks first and does nothing on no", async () => {
    bridge.handlers["plugin:dialog|confirm"] = () => false;
    render(<SettingsPage />);
    await settle();
    fireEvent.click(clearButton());
    await settle();
    expect(bridge.callsOf("plugin:dialog|confirm")).toEqual([
      { name: "plugin:dialog|confirm", args: { message: CLEAR_QUESTION } },
    ]);
    expect(bridge.callsOf("clear_activity_logs")).toEqual([]);
    expect(clearButton()).toBeEnabled();
    expect(screen.queryByRole("status")).toBeNull();
  });

  it("clears on yes, busy while pending, with the green strip for 3,000 ms", async () => {
    vi.useFakeTimers();
    const cleared = deferred<null>();
    bridge.handlers.clear_activity_logs = () => cleared.promise;
    render(<SettingsPage />);
    await settle();
    fireEvent.click(clearButton());
    await settle();
    expect(clearButton()).toHaveTextContent("Clearing...");
    expect(clearButton()).toBeDisabled();
    cleared.resolve(null);
    await settle();
    expect(clearButton()).toHaveTextContent("Clear Logs");
    expect(clearButton()).toBeEnabled();
    expect(screen.getByRole("status")).toHaveTextContent(/^✓ Activity logs cleared successfully$/);
    await advance(2_999);
    expect(screen.getByRole("status")).toBeInTheDocument();
    await advance(1);
    expect(screen.queryByRole("status")).toBeNull();
  });

  it("shows the red strip for 3,000 ms when the clear fails", async () => {
    vi.useFakeTimers();
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    bridge.handlers.clear_activity_logs = () => {
      throw "database is locked";
    };
    render(<SettingsPage />);
    await settle();
    fireEvent.click(clearButton());
    await settle();
    expect(screen.getByRole("status")).toHaveTextContent(/^✗ Failed to clear activity logs$/);
    expect(error).toHaveBeenCalledWith("Failed to clear logs:", "database is locked");
    expect(clearButton()).toBeEnabled();
    await advance(3_000);
    expect(screen.queryByRole("status")).toBeNull();
  });

  it("a second clear removes the strip before its call, and the first timer clears the second strip", async () => {
    vi.useFakeTimers();
    render(<SettingsPage />);
    await settle();
    fireEvent.click(clearButton());
    await settle();
    await advance(2_000);
    const second = deferred<null>();
    bridge.handlers.clear_activity_logs = () => second.promise;
    fireEvent.click(clearButton());
    await settle();
    expect(screen.queryByRole("status")).toBeNull();
    second.resolve(null);
    await settle();
    expect(screen.getByRole("status")).toBeInTheDocument();
    await advance(1_000);
    expect(screen.queryByRole("status")).toBeNull();
  });
});
