import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { act, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { HashRouter, matchRoutes, MemoryRouter, useLocation, useNavigate, useNavigationType } from "react-router";
import type { ReactElement } from "react";
import { AppRoutes, routes } from "./routes";
import { App } from "./App";
import { isActivePath } from "./layout/navigation";
import { WatchedFoldersPage } from "./views/WatchedFoldersPage";
import { CreateRulePage } from "./views/CreateRulePage";
import { ActivityLogPage } from "./views/ActivityLogPage";
import { SettingsPage } from "./views/SettingsPage";
import { HelpPage } from "./views/HelpPage";
import { installBridge, removeBridge, type FakeBridge } from "./test/fakeBridge";
import { appStore, startFolderLoad } from "./store/appStore";

// The views load their lists when they open; the program answers every list as empty.
let bridge: FakeBridge;
beforeEach(() => {
  bridge = installBridge((name) => (name.startsWith("get_") ? [] : null));
  appStore.setState({ folders: [], rules: [], isLoading: false });
});
afterEach(() => {
  removeBridge();
  window.location.hash = "";
});

function viewAt(path: string) {
  const matches = matchRoutes(routes, path);
  const leaf = matches?.[matches.length - 1].route;
  return leaf?.path === "*" ? "redirect" : (leaf?.element as ReactElement).type;
}

describe("the route table", () => {
  const table: [string, unknown][] = [
    ["/", WatchedFoldersPage],
    ["/rules", CreateRulePage],
    ["/activity", ActivityLogPage],
    ["/settings", SettingsPage],
    ["/help", HelpPage],
    ["/Activity/", ActivityLogPage],
    ["/HELP", HelpPage],
    ["/settings//", SettingsPage],
    ["/nowhere", "redirect"],
    ["/activity/x", "redirect"],
    ["/help/", HelpPage],
  ];

  it.each(table)("%s shows %o", (path, view) => {
    expect(viewAt(path)).toBe(view);
  });
});

function Probe() {
  const location = useLocation();
  const navigationType = useNavigationType();
  const navigate = useNavigate();
  return (
    <div>
      <output data-testid="path">{location.pathname}</output>
      <output data-testid="how">{navigationType}</output>
      <button onClick={() => navigate(-1)}>back</button>
    </div>
  );
}

function renderAt(entries: string[]) {
  return render(
    <MemoryRouter initialEntries={entries} initialIndex={entries.length - 1}>
      <AppRoutes />
      <Probe />
    </MemoryRouter>,
  );
}

const activeLinks = () =>
  screen
    .queryAllByRole("link")
    .filter((link) => link.getAttribute("aria-current") === "page")
    .map((link) => link.textContent);

describe("redirects", () => {
  it.each(["/nowhere", "/activity/x", "/Rules/extra"])(
    "%s is replaced by the start page, and going back skips it",
    async (unknown) => {
      renderAt(["/help", unknown]);
      expect(screen.getByTestId("path")).toHaveTextContent(/^\/$/);
      expect(screen.getByTestId("how")).toHaveTextContent("REPLACE");
      expect(activeLinks()).toEqual(["Watched Folders"]);

      await userEvent.click(screen.getByRole("button", { name: "back" }));
      expect(screen.getByTestId("path")).toHaveTextContent("/help");
    },
  );
});

describe("active links", () => {
  const table: [string, string[]][] = [
    ["/", ["Watched Folders"]],
    ["/activity", ["Activity Log"]],
    ["/Activity/", ["Activity Log"]],
    ["/SETTINGS", ["Settings"]],
    ["/help/", ["?Help"]],
    ["/rules", []],
  ];

  it.each(table)("at %s: %o", (path, active) => {
    renderAt([path]);
    expect(activeLinks()).toEqual(active);
  });

  it("following a header link shows its view and marks it alone as active", async () => {
    renderAt(["/"]);
    for (const [label, path] of [
      ["Activity Log", "/activity"],
      ["Settings", "/settings"],
      ["Help", "/help"],
      ["Watched Folders", "/"],
    ]) {
      await userEvent.click(screen.getByRole("link", { name: new RegExp(label) }));
      expect(screen.getByTestId("path")).toHaveTextContent(new RegExp(`^${path}$`));
      expect(activeLinks()).toHaveLength(1);
      expect(activeLinks()[0]).toContain(label);
    }
  });

  const rule: [string, string, boolean][] = [
    ["/activity", "/activity", true],
    ["/ACTIVITY", "/activity", true],
    ["/activity/", "/activity", true],
    ["/activity/x", "/activity", true],
    ["/activityx", "/activity", false],
    ["/activity", "/", false],
    ["/", "/", true],
    ["/rules", "/", false],
  ];

  it.each(rule)("path %s with target %s is active: %s", (path, target, active) => {
    expect(isActivePath(path, target)).toBe(active);
  });
});

describe("the page root under the fragment router", () => {
  function renderApp(hash: string) {
    window.location.hash = hash;
    return render(
      <HashRouter>
        <App />
      </HashRouter>,
    );
  }

  it("opens on the Watched Folders view when there is no fragment", () => {
    renderApp("");
    expect(activeLinks()).toEqual(["Watched Folders"]);
    expect(screen.getByRole("img", { name: "Dovrel Logo" })).toBeInTheDocument();
  });

  it("reads a fragment without a leading slash as a path", () => {
    renderApp("Settings");
    expect(activeLinks()).toEqual(["Settings"]);
  });

  it("loads the folders once per page load, not again on moving between views", async () => {
    renderApp("/");
    for (const label of ["Activity Log", "Settings", "Help", "Watched Folders"]) {
      await userEvent.click(screen.getByRole("link", { name: new RegExp(label) }));
    }
    await act(async () => {});
    expect(window.location.hash).toBe("#/");
    expect(bridge.names().filter((n) => n === "get_watched_folders")).toEqual([
      "get_watched_folders",
    ]);
  });

  it("takes up the load that the page's entry started instead of asking again", async () => {
    startFolderLoad();
    renderApp("/");
    await act(async () => {});
    expect(bridge.names().filter((n) => n === "get_watched_folders")).toEqual([
      "get_watched_folders",
    ]);
  });
});
