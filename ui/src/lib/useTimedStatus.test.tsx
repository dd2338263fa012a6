import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useTimedStatus } from "./useTimedStatus";

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe("useTimedStatus", () => {
  it("each status goes when its own time is up, and an earlier timer takes a newer status with it", () => {
    const { result } = renderHook(() => useTimedStatus<string>(5_000));
    act(() => result.current[1]("first"));
    expect(result.current[0]).toBe("first");

    act(() => vi.advanceTimersByTime(3_000));
    act(() => result.current[1]("second"));
    expect(result.current[0]).toBe("second");

    // The first status's timer was never cancelled: it clears what is shown when it fires.
    act(() => vi.advanceTimersByTime(2_000));
    expect(result.current[0]).toBeNull();
  });

  it("clear takes the status down at once", () => {
    const { result } = renderHook(() => useTimedStatus<string>(5_000));
    act(() => result.current[1]("shown"));
    act(() => result.current[2]());
    expect(result.current[0]).toBeNull();
  });

  it("a show after the view has gone starts nothing", () => {
    const { result, unmount } = renderHook(() => useTimedStatus<string>(5_000));
    const show = result.current[1];
    unmount();
    show("late");
    expect(vi.getTimerCount()).toBe(0);
  });
});
