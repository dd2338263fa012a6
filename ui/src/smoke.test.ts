import { describe, expect, it } from "vitest";

describe("test set-up", () => {
  it("runs under jsdom", () => {
    expect(document.createElement("div").tagName).toBe("DIV");
  });
});
