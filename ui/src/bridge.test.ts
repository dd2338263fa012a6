import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
// The page's outer edge: the back end's commands, the native boxes and start at login, all
// carried by the window's bridge.
import { invokeCommand, NO_BRIDGE_ERROR } from "./bridge";
import { disableAutostart, enableAutostart, isAutostartEnabled } from "./native/autostart";
import { askDialog, confirmDialog, pickFolder, showMessage, type PickFolderOptions } from "./native/dialogs";
import { deferred, installBridge, removeBridge } from "./test/fakeBridge";

let consoleError: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  consoleError = vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(removeBridge);

describe("invokeCommand", () => {
  it("sends the name and the arguments, leaving out members without a value", async () => {
    const bridge = installBridge(() => "Watching /a");
    const args = { path: "/a", extra: undefined } as unknown as { path: string };
    await expect(invokeCommand("add_watched_folder", args)).resolves.toBe("Watching /a");
    expect(bridge.calls).toEqual([
      { name: "add_watched_folder", args: { path: "/a" }, options: undefined, argCount: 2 },
    ]);
    expect("extra" in bridge.calls[0].args).toBe(false);
  });

  it("sends an empty object when no arguments are given, and call options unchanged", async () => {
    const bridge = installBridge(() => []);
    const options = { headers: { a: "1" } };
    await invokeCommand("get_rules");
    await invokeCommand("get_rules", {}, options);
    expect(bridge.calls[0]).toMatchObject({ args: {}, argCount: 2 });
    expect(bridge.calls[1].options).toBe(options);
  });

  it("fails with the back end's error text itself", async () => {
    installBridge(() => {
      throw "Folder does not exist";
    });
    await expect(invokeCommand("run_rules_on_folder", { folderPath: "/x" })).rejects.toBe(
      "Folder does not exist",
    );
  });
});

describe("outside the program's window", () => {
  const calls: [string, () => Promise<unknown>][] = [
    ["invokeCommand", () => invokeCommand("get_watched_folders")],
    ["pickFolder", () => pickFolder({ directory: true, multiple: false })],
    ["askDialog", () => askDialog("Delete?", "Delete rule")],
    ["isAutostartEnabled", isAutostartEnabled],
    ["enableAutostart", enableAutostart],
    ["disableAutostart", disableAutostart],
  ];

  it.each(calls)("%s fails at once with an error text", async (_name, call) => {
    await expect(call()).rejects.toBe(NO_BRIDGE_ERROR);
  });

  it("the confirmation box counts as no, the message box returns quietly", async () => {
    await expect(confirmDialog("Clear all logs?")).resolves.toBe(false);
    expect(showMessage("Saved")).toBeUndefined();
  });
});

describe("pickFolder", () => {
  it("sends the options frozen, under the key options, and answers the chosen path", async () => {
    const bridge = installBridge(() => "/home/u/Downloads");
    const options: PickFolderOptions = { directory: true, multiple: false };
    await expect(pickFolder(options)).resolves.toBe("/home/u/Downloads");
    const sent = bridge.calls[0];
    expect(sent.name).toBe("plugin:dialog|open");
    expect(sent.args).toEqual({ options: { directory: true, multiple: false } });
    expect(sent.args.options).toBe(options);
    expect(Object.isFrozen(sent.args.options)).toBe(true);
  });

  it("sends a frozen empty object when no options are given, and passes a cancel on as null", async () => {
    const bridge = installBridge(() => null);
    await expect(pickFolder()).resolves.toBeNull();
    expect(bridge.calls[0].args).toEqual({ options: {} });
    expect(Object.isFrozen(bridge.calls[0].args.options)).toBe(true);
  });
});

describe("askDialog", () => {
  const mappings: [string, Parameters<typeof askDialog>[1] | undefined, Record<string, unknown>][] =
    [
      ["a text as the title", "Remove Folder", { message: "Sure?", title: "Remove Folder" }],
      [
        "a title and a kind, as the page's questions pass them",
        { title: "Delete Rule", kind: "warning" },
        { message: "Sure?", title: "Delete Rule", kind: "warning" },
      ],
      [
        "the labels under the plugin's names",
        { okLabel: "Delete", cancelLabel: "Keep" },
        { message: "Sure?", yesButtonLabel: "Delete", noButtonLabel: "Keep" },
      ],
      ["nothing but the message", undefined, { message: "Sure?" }],
      ["an empty options object", {}, { message: "Sure?" }],
    ];

  it.each(mappings)("sends %s", async (_title, options, sent) => {
    const bridge = installBridge(() => true);
    await expect(askDialog("Sure?", options)).resolves.toBe(true);
    expect(bridge.calls[0].name).toBe("plugin:dialog|ask");
    expect(bridge.calls[0].args).toEqual(sent);
    expect(Object.keys(bridge.calls[0].args).sort()).toEqual(Object.keys(sent).sort());
  });

  it("answers the user's choice", async () => {
    installBridge(() => false);
    await expect(askDialog("Sure?", "Title")).resolves.toBe(false);
  });
});

describe("message and confirmation boxes", () => {
  it("the message box returns before the box is closed", () => {
    const closed = deferred<null>();
    const bridge = installBridge(() => closed.promise);
    expect(showMessage("Rule saved")).toBeUndefined();
    expect(bridge.calls).toEqual([
      { name: "plugin:dialog|message", args: { message: "Rule saved" }, argCount: 2 },
    ]);
  });

  it("a message box that cannot be shown is logged, not thrown", async () => {
    installBridge(() => {
      throw "dialog.message not allowed";
    });
    showMessage("Rule saved");
    await vi.waitFor(() => expect(consoleError).toHaveBeenCalledWith("dialog.message not allowed"));
  });

  const answers: [string, () => unknown, boolean][] = [
    ["yes", () => true, true],
    ["no", () => false, false],
    [
      "a failed call",
      () => {
        throw "dialog.confirm not allowed";
      },
      false,
    ],
  ];

  it.each(answers)("the confirmation box awaits the answer: %s", async (_t, answer, expected) => {
    const bridge = installBridge(answer);
    await expect(confirmDialog("Clear all logs?")).resolves.toBe(expected);
    expect(bridge.calls[0]).toMatchObject({
      name: "plugin:dialog|confirm",
      args: { message: "Clear all logs?" },
    });
  });
});

describe("start at login", () => {
  const operations: [string, () => Promise<unknown>, string, unknown, unknown][] = [
    ["isAutostartEnabled", isAutostartEnabled, "plugin:autostart|is_enabled", true, true],
    ["enableAutostart", enableAutostart, "plugin:autostart|enable", null, undefined],
    ["disableAutostart", disableAutostart, "plugin:autostart|disable", null, undefined],
  ];

  it.each(operations)("%s calls its operation with no arguments", async (_n, call, name, answer, result) => {
    const bridge = installBridge(() => answer);
    await expect(call()).resolves.toBe(result);
    expect(bridge.calls).toEqual([{ name, args: {}, options: undefined, argCount: 2 }]);
  });

  it.each(operations)("%s passes the plugin's error on", async (_n, call) => {
    installBridge(() => {
      throw "failed to write the login entry";
    });
    await expect(call()).rejects.toBe("failed to write the login entry");
  });
});
