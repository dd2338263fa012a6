import { beforeAll, describe, expect, it, vi } from "vitest";
import { useState } from "react";
import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from "./select";

// jsdom lacks the pointer capture and scrolling calls that the list makes when it opens.
beforeAll(() => {
  Element.prototype.hasPointerCapture ??= () => false;
  Element.prototype.releasePointerCapture ??= () => {};
  Element.prototype.scrollIntoView ??= () => {};
});

function Choice({ value, onValueChange }: { value: string; onValueChange?: (v: string) => void }) {
  return (
    <div className="overflow-hidden" data-testid="clipping">
      <Select value={value} onValueChange={onValueChange}>
        <SelectTrigger className="w-24">
          <SelectValue placeholder="Choose a unit" />
        </SelectTrigger>
        <SelectContent>
          <SelectItem value="kb">Kilobytes</SelectItem>
          <SelectItem value="mb">Megabytes</SelectItem>
        </SelectContent>
      </Select>
    </div>
  );
}

function Driven({ onPick }: { onPick: (v: string) => void }) {
  const [value, setValue] = useState("");
  return (
    <Choice
      value={value}
      onValueChange={(v) => {
        onPick(v);
        setValue(v);
      }}
    />
  );
}

describe("Select", () => {
  const faces: [string, string, string, boolean][] = [
    ["an empty value shows the placeholder", "", "Choose a unit", true],
    ["a value shows its item's text", "mb", "Megabytes", false],
    ["a value that matches no item leaves the trigger blank", "gb", "", false],
  ];

  it.each(faces)("%s", (_title, value, text, placeholder) => {
    render(<Choice value={value} />);
    const trigger = screen.getByRole("combobox");
    expect(trigger).toHaveTextContent(new RegExp(`^${text}$`));
    expect(trigger.hasAttribute("data-placeholder")).toBe(placeholder);
    expect(trigger).toHaveClass("data-[placeholder]:text-gray-500", "w-24");
    expect(trigger).not.toHaveClass("w-full");
  });

  it("picking an item calls onValueChange and closes the list, which hangs from the body", async () => {
    const onPick = vi.fn();
    render(<Driven onPick={onPick} />);
    await userEvent.click(screen.getByRole("combobox"));

    const list = await screen.findByRole("listbox");
    expect(screen.getByTestId("clipping")).not.toContainElement(list);
    expect(document.body).toContainElement(list);
    expect(list.closest(".z-50")).not.toBeNull();

    await userEvent.click(screen.getByRole("option", { name: "Megabytes" }));
    expect(onPick).toHaveBeenCalledWith("mb");
    expect(screen.queryByRole("listbox")).toBeNull();
    expect(screen.getByRole("combobox")).toHaveTextContent("Megabytes");
  });

  it("dismissing the list picks nothing", async () => {
    const onPick = vi.fn();
    render(<Driven onPick={onPick} />);
    await userEvent.click(screen.getByRole("combobox"));
    await screen.findByRole("listbox");
    await userEvent.keyboard("{Escape}");
    expect(screen.queryByRole("listbox")).toBeNull();
    expect(onPick).not.toHaveBeenCalled();
  });
});
