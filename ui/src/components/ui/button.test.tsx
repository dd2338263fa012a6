import { describe, expect, it, vi } from "vitest";
import { createRef } from "react";
import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { Button, type ButtonProps } from "./button";
import { Input } from "./input";

const classesOf = (props: ButtonProps) => {
  render(<Button {...props}>Go</Button>);
  return screen.getByRole("button").className.split(" ");
};

const base = ["inline-flex", "items-center", "justify-center", "whitespace-nowrap", "rounded-md", "font-medium"];
// Classes that give a colour, a border or a shadow, at rest or under the pointer.
const colouring = /^(hover:)?(bg|border|shadow)(-|$)|^(hover:)?text-(gray|red)-/;
const box = /^(h|w|px|py|p)-/;

describe("Button", () => {
  const looks: [string, ButtonProps, string[], string[]][] = [
    ["no variant or size: the default look and size", {}, ["bg-gray-900", "text-gray-50", "shadow-sm", "hover:bg-gray-900/90", "h-9", "px-4", "py-2", "text-sm"], []],
    ["secondary", { variant: "secondary" }, ["bg-gray-100", "text-gray-900", "hover:bg-gray-100/80"], ["shadow-sm"]],
    ["outline", { variant: "outline" }, ["border", "border-gray-200", "bg-white", "hover:bg-gray-100", "hover:text-gray-900"], ["shadow-sm"]],
    ["ghost", { variant: "ghost" }, ["hover:bg-gray-100", "hover:text-gray-900"], ["shadow-sm", "border"]],
    ["destructive", { variant: "destructive" }, ["bg-red-500", "text-gray-50", "hover:bg-red-500/90"], ["shadow-sm"]],
    ["sm: its text size replaces the base one", { size: "sm" }, ["h-8", "px-3", "text-xs"], ["text-sm", "py-2"]],
    ["lg", { size: "lg" }, ["h-10", "px-8"], ["py-2"]],
    ["icon", { size: "icon" }, ["h-9", "w-9"], ["px-4", "py-2"]],
    ["a caller's height and width replace the icon size's", { size: "icon", className: "h-8 w-8" }, ["h-8", "w-8"], ["h-9", "w-9"]],
    ["a caller's height alone keeps the icon width", { size: "icon", className: "h-8" }, ["h-8", "w-9"], ["h-9"]],
    [
      "a caller's colour at rest keeps the variant's colour under the pointer",
      { variant: "ghost", className: "text-gray-400" },
      ["text-gray-400", "hover:text-gray-900"],
      [],
    ],
  ];

  it.each(looks)("%s", (_title, props, present, absent) => {
    const classes = classesOf(props);
    expect(classes).toEqual(expect.arrayContaining([...base, ...present]));
    for (const c of absent) expect(classes).not.toContain(c);
  });

  it("a variant outside the list adds no colours and keeps the base look", () => {
    const classes = classesOf({ variant: "loud" as ButtonProps["variant"] });
    expect(classes.filter((c) => colouring.test(c))).toEqual([]);
    expect(classes).toEqual(expect.arrayContaining([...base, "text-sm", "h-9"]));
  });

  it("a size outside the list adds no box and keeps the base look", () => {
    const classes = classesOf({ size: "huge" as ButtonProps["size"] });
    expect(classes.filter((c) => box.test(c))).toEqual([]);
    expect(classes).toEqual(expect.arrayContaining([...base, "text-sm", "bg-gray-900"]));
  });

  it("passes attributes and the element through to the caller", async () => {
    const ref = createRef<HTMLButtonElement>();
    const onClick = vi.fn();
    render(
      <Button ref={ref} title="Run" type="submit" onClick={onClick}>
        Run
      </Button>,
    );
    await userEvent.click(screen.getByTitle("Run"));
    expect(onClick).toHaveBeenCalledOnce();
    expect(ref.current).toBe(screen.getByRole("button"));
    expect(ref.current?.type).toBe("submit");
  });

  it("a disabled button cannot be pressed and drops the pointer", async () => {
    const onClick = vi.fn();
    render(
      <Button disabled onClick={onClick}>
        Run
      </Button>,
    );
    await userEvent.click(screen.getByRole("button"));
    expect(onClick).not.toHaveBeenCalled();
    expect(screen.getByRole("button")).toHaveClass("disabled:pointer-events-none", "disabled:opacity-50");
  });
});

describe("Input", () => {
  it("is a plain text field whose caller can replace its width and reach the element", () => {
    const ref = createRef<HTMLInputElement>();
    render(<Input ref={ref} placeholder="%Y-%m-%d" className="w-64" defaultValue="x" />);
    const field = screen.getByPlaceholderText("%Y-%m-%d");
    expect(ref.current).toBe(field);
    expect(field).toHaveClass("w-64", "h-9", "border-gray-200", "placeholder:text-gray-500", "focus:ring-1");
    expect(field).not.toHaveClass("w-full");
    expect(field).not.toHaveAttribute("type");
  });
});
