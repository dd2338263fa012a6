import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { createMemoryRouter, RouterProvider } from "react-router";
import { HelpPage } from "./HelpPage";

function renderHelp() {
  const router = createMemoryRouter(
    [
      { path: "/", element: <p>folders view</p> },
      { path: "/help", element: <HelpPage /> },
    ],
    { initialEntries: ["/help"] },
  );
  render(<RouterProvider router={router} />);
  return router;
}

const paragraphs = () => [...document.querySelectorAll("p")].map((p) => p.textContent);

describe("HelpPage", () => {
  it("shows every text exactly", () => {
    renderHelp();
    const headings = [...document.querySelectorAll("h1, h2, h3")].map((h) => h.textContent);
    expect(headings).toEqual([
      "Master Your File Organization",
      "How Dovrel Works",
      "Watch a Folder",
      "Define Rules",
      "Let It Run",
      "Key Features",
      "Undo Capabilities",
      "Smart Date Grouping",
      "Instant Testing",
      "Rich Conditions",
      "Detailed Guides",
      "Adding your first Watched Folder",
      "creating a Move Rule",
      "Using Date Grouping",
    ]);
    expect(paragraphs()).toEqual([
      "Dovrel automates your file management with powerful rules, ensuring every file lands exactly where it belongs.",
      "Select any directory on your computer for Dovrel to monitor.",
      'Set conditions (e.g., "is PDF") and actions (e.g., "Move to Documents").',
      "Dovrel processes files automatically. Undo any time if you change your mind.",
      "Made a mistake? Easily revert any action from the Activity Log with a single click.",
      "Organize photos and docs into folders by Year, Month, or Day. Fully customizable formats.",
      "Test your rules against existing files before saving to ensure they work exactly as expected.",
      "Filter files by Name, Extension, and more. Chain multiple conditions for precise control.",
      "1. Go to the Dashboard.",
      "2. Click the Add Folder button in the sidebar.",
      "3. Select the directory you want to organize. It will appear in your list.",
      "1. Select a folder from the sidebar.",
      "2. Click the large Add New Rule card.",
      '3. Name your rule (e.g., "Move Images").',
      "4. Under Conditions, set File Extension is jpg.",
      "5. Under Actions, choose Move to... and select your destination folder.",
      "6. Click Save Rule.",
      "Perfect for cleaning up photo dumps!",
      "1. In the Rule Builder, choose Group by... as the action.",
      "2. Select Date (Created) as the strategy.",
      "3. Pick a preset format (e.g., Year/Month) or choose Custom... to define your own pattern (like %Y - %B).",
    ]);
    expect([...document.querySelectorAll("strong")].map((s) => s.textContent)).toEqual([
      "Dashboard",
      "Add New Rule",
      "Conditions",
      "Actions",
      "Save Rule",
      "Group by...",
      "Date (Created)",
      "Custom...",
    ]);
    expect([...document.querySelectorAll("em")].map((s) => s.textContent)).toEqual([
      "File Extension is jpg",
      "Move to...",
    ]);
    expect(screen.getByText("Dovrel v0.1.0")).toBeInTheDocument();
    expect(["01", "02", "03"].map((n) => screen.getByText(n).textContent)).toEqual(["01", "02", "03"]);
  });

  it("Get Started Now is one link, not a button inside a link, and leads to the folders view", () => {
    const router = renderHelp();
    expect(screen.queryByRole("button", { name: "Get Started Now" })).toBeNull();
    const link = screen.getByRole("link", { name: "Get Started Now" });
    expect(link.querySelector("button, a")).toBeNull();
    fireEvent.click(link);
    expect(router.state.location.pathname).toBe("/");
    expect(screen.getByText("folders view")).toBeInTheDocument();
  });
});
