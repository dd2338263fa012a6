import { describe, expect, it, vi } from "vitest";
import { fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { Switch } from "./switch";
import { Label } from "./label";
import { Separator } from "./separator";

describe("Switch", () => {
  it.each([false, true])("checked %s: a flip asks for the opposite and changes nothing itself", async (checked) => {
    const onCheckedChange = vi.fn();
    render(<Switch checked={checked} onCheckedChange={onCheckedChange} />);
    const control = screen.getByRole("switch");
    await userEvent.click(control);
    expect(onCheckedChange).toHaveBeenCalledWith(!checked);
    expect(control).toHaveAttribute("aria-checked", String(checked));
    expect(control).toHaveAttribute("data-state", checked ? "checked" : "unchecked");
  });

  it("a disabled switch does not flip, and a label after it can follow that state", async () => {
    const onCheckedChange = vi.fn();
    render(
      <div>
        <Switch disabled checked={false} onCheckedChange={onCheckedChange} />
        <Label>Start at login</Label>
      </div>,
    );
    await userEvent.click(screen.getByRole("switch"));
    expect(onCheckedChange).not.toHaveBeenCalled();
    expect(screen.getByRole("switch")).toHaveClass("peer");
    expect(screen.getByText("Start at login")).toHaveClass("peer-disabled:opacity-70");
  });
});

describe("Label", () => {
  it("a double press on its text selects nothing, but one on a field inside it does", () => {
    render(
      <Label>
        Pattern <input aria-label="pattern" />
      </Label>,
    );
    const caption = screen.getByText(/Pattern/);
    expect(fireEvent.mouseDown(caption, { detail: 2 })).toBe(false);
    expect(fireEvent.mouseDown(screen.getByLabelText("pattern"), { detail: 2 })).toBe(true);
  });

  it("pressing a caption that names no control flips nothing", async () => {
    const onCheckedChange = vi.fn();
    render(
      <div>
        <Label>Notifications</Label>
        <Switch checked={false} onCheckedChange={onCheckedChange} />
      </div>,
    );
    await userEvent.click(screen.getByText("Notifications"));
    expect(onCheckedChange).not.toHaveBeenCalled();
  });
});

describe("Separator", () => {
  const table: [string | undefined, boolean | undefined, string, string | null, string | null][] = [
    [undefined, undefined, "horizontal", "none", null],
    ["vertical", undefined, "vertical", "none", null],
    ["diagonal", undefined, "horizontal", "none", null],
    ["horizontal", false, "horizontal", "separator", null],
    ["vertical", false, "vertical", "separator", "vertical"],
    ["diagonal", false, "horizontal", "separator", null],
  ];

  it.each(table)(
    "orientation %s, decorative %s: drawn %s, role %s, aria-orientation %s",
    (orientation, decorative, drawn, role, ariaOrientation) => {
      const { container } = render(
        <Separator
          orientation={orientation as "horizontal" | "vertical" | undefined}
          decorative={decorative}
        />,
      );
      const line = container.firstElementChild!;
      expect(line).toHaveAttribute("data-orientation", drawn);
      expect(line.getAttribute("role")).toBe(role);
      expect(line.getAttribute("aria-orientation")).toBe(ariaOrientation);
      expect(line).toHaveClass("shrink-0", "bg-gray-200");
    },
  );
});
