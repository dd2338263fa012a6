import { act, renderHook } from "@testing-library/react";
import { useRef } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { PULSE_CYCLE_MS, PULSE_STEPS, pulseOpacity, usePulse } from "./usePulse";

const STEP_MS = PULSE_CYCLE_MS / PULSE_STEPS;

// jsdom has no window system: whether the window has the focus, whether the page is shown and
// what the user prefers are set here, and changed with the events a browser sends.
function windowSystem({ focused = true, reducedMotion = false } = {}) {
  const state = { focused, visibility: "visible" as DocumentVisibilityState };
  vi.spyOn(document, "hasFocus").mockImplementation(() => state.focused);
  vi.spyOn(document, "visibilityState", "get").mockImplementation(() => state.visibility);
  const listeners = new Set<() => void>();
  const motion = {
    matches: reducedMotion,
    addEventListener: (_: string, listener: () => void) => listeners.add(listener),
    removeEventListener: (_: string, listener: () => void) => listeners.delete(listener),
  };
  vi.stubGlobal("matchMedia", (query: string) => {
    expect(query).toBe("(prefers-reduced-motion: reduce)");
    return motion;
  });
  return {
    blur() {
      state.focused = false;
      act(() => void window.dispatchEvent(new Event("blur")));
    },
    focus() {
      state.focused = true;
      act(() => void window.dispatchEvent(new Event("focus")));
    },
    show(visible: boolean) {
      state.visibility = visible ? "visible" : "hidden";
      act(() => void document.dispatchEvent(new Event("visibilitychange")));
    },
    preferReducedMotion(reduce: boolean) {
      motion.matches = reduce;
      act(() => listeners.forEach((listener) => listener()));
    },
    listenerCount: () => listeners.size,
  };
}

// An element pulsed by the hook; `result.current` is the opacity it is drawn with.
function pulsing() {
  const element = document.createElement("div");
  const rendered = renderHook(() => usePulse(useRef(element)));
  const result = {
    get current() {
      return Number(element.style.opacity);
    },
  };
  return { result, unmount: rendered.unmount };
}

// The opacities drawn at each of the next `steps` steps.
function watch(result: { current: number }, steps: number): number[] {
  const seen: number[] = [];
  for (let i = 0; i < steps; i++) {
    act(() => vi.advanceTimersByTime(STEP_MS));
    seen.push(result.current);
  }
  return seen;
}

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("pulseOpacity", () => {
  it("goes from full down to half at the middle of the cycle and back", () => {
    const cases: [number, number][] = [
      [0, 1],
      [0.25, 0.75],
      [0.5, 0.5],
      [0.75, 0.75],
    ];
    for (const [phase, opacity] of cases) expect(pulseOpacity(phase), `phase ${phase}`).toBeCloseTo(opacity, 6);
  });

  it("eases in and out of each half, the way back mirroring the way down", () => {
    // Slow near the ends and fast through the middle of each half: above the straight line
    // from 1 to 0.5 in its first half, below it in its second.
    const straight = (phase: number) => 1 - phase;
    expect(pulseOpacity(0.05)).toBeGreaterThan(straight(0.05) + 0.02);
    expect(pulseOpacity(0.45)).toBeLessThan(straight(0.45) - 0.02);
    for (const phase of [0.05, 0.1, 0.2, 0.3, 0.45]) {
      expect(pulseOpacity(1 - phase), `phase ${phase}`).toBeCloseTo(pulseOpacity(phase), 6);
      expect(pulseOpacity(phase + 0.01)).toBeLessThan(pulseOpacity(phase));
    }
  });
});

describe("usePulse", () => {
  it("steps through the cycle while the window is shown and has the focus", () => {
    windowSystem();
    const { result } = pulsing();
    expect(result.current).toBe(1);
    const cycle = watch(result, 2 * PULSE_STEPS);
    expect(cycle.map((o) => o.toFixed(2))).toEqual(["0.75", "0.50", "0.75", "1.00", "0.75", "0.50", "0.75", "1.00"]);
    // One timer, a few steps a second; no frame-by-frame work.
    expect(vi.getTimerCount()).toBe(1);
  });

  it("stands still at full opacity while the window has no focus, and goes on when it gets it back", () => {
    const system = windowSystem();
    const { result } = pulsing();
    watch(result, 2);
    expect(result.current).toBe(0.5);

    system.blur();
    expect(result.current).toBe(1);
    expect(vi.getTimerCount()).toBe(0);
    expect(watch(result, 3)).toEqual([1, 1, 1]);

    system.focus();
    expect(new Set(watch(result, PULSE_STEPS)).size).toBe(3);
  });

  it("stands still while the page is hidden, and a hidden window that gets the focus stays still", () => {
    const system = windowSystem();
    const { result } = pulsing();
    watch(result, 1);
    system.show(false);
    expect(result.current).toBe(1);
    expect(vi.getTimerCount()).toBe(0);

    system.blur();
    system.focus();
    expect(vi.getTimerCount()).toBe(0);
    system.show(true);
    expect(watch(result, 1)).toEqual([0.75]);
  });

  it("does not start in a window that opens without the focus", () => {
    windowSystem({ focused: false });
    const { result } = pulsing();
    expect(vi.getTimerCount()).toBe(0);
    expect(watch(result, 2)).toEqual([1, 1]);
  });

  it("is a steady disc when the user asks for reduced motion, also when asked while it pulses", () => {
    const still = windowSystem({ reducedMotion: true });
    const first = pulsing();
    expect(vi.getTimerCount()).toBe(0);
    expect(watch(first.result, 2)).toEqual([1, 1]);
    still.preferReducedMotion(false);
    expect(watch(first.result, 1)).toEqual([0.75]);
    first.unmount();

    const moving = windowSystem();
    const second = pulsing();
    watch(second.result, 1);
    moving.preferReducedMotion(true);
    expect(second.result.current).toBe(1);
    expect(vi.getTimerCount()).toBe(0);
  });

  it("leaves no timer and no listener behind when the component goes", () => {
    const system = windowSystem();
    const { unmount } = pulsing();
    expect(system.listenerCount()).toBe(1);
    unmount();
    expect(vi.getTimerCount()).toBe(0);
    expect(system.listenerCount()).toBe(0);
    system.blur();
    system.focus();
    expect(vi.getTimerCount()).toBe(0);
  });
});
