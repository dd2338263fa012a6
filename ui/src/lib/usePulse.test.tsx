import { act, renderHook } from "@testing-library/react";
import { useRef } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { removeBridge } from "../test/fakeBridge";
import { PULSE_STEP_MS, PULSE_STEPS, pulseOpacity, pulseStepOpacity, usePulse } from "./usePulse";

const STEP_MS = PULSE_STEP_MS;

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
function pulsing(overlay?: HTMLCanvasElement) {
  const element = document.createElement("div");
  const rendered = renderHook(() => usePulse(useRef(element), useRef(overlay ?? null)));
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
  removeBridge();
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

  it("gives its steps three opacities a cycle, near the top, near the low point and between", () => {
    const steps = Array.from({ length: PULSE_STEPS }, (_, step) => pulseStepOpacity(step));
    expect(new Set(steps).size).toBe(3);
    expect(Math.max(...steps)).toBeGreaterThan(0.95);
    expect(Math.min(...steps)).toBeLessThan(0.55);
    for (const opacity of steps) expect(opacity).toBeGreaterThanOrEqual(0.5);
    // On the drawn curve, and the same again every cycle.
    for (let step = 0; step < PULSE_STEPS; step++) {
      expect(pulseStepOpacity(step)).toBe(pulseOpacity((step + 0.25) / PULSE_STEPS));
      expect(pulseStepOpacity(step + PULSE_STEPS)).toBe(pulseStepOpacity(step));
    }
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
    expect(cycle.map((o) => o.toFixed(2))).toEqual(["0.53", "0.75", "0.97", "0.53", "0.75", "0.97"]);
    // One timer, a few steps a second; no frame-by-frame work.
    expect(vi.getTimerCount()).toBe(1);
  });

  it("shows three opacities within any 2 s, with room for a step that comes late", () => {
    windowSystem();
    const { result } = pulsing();
    // The opacity drawn at each 10 ms over three cycles.
    const tick = 10;
    const drawn: number[] = [];
    for (let at = 0; at < 3 * PULSE_STEPS * STEP_MS; at += tick) {
      drawn.push(result.current);
      act(() => vi.advanceTimersByTime(tick));
    }
    // Each 2 s from the first step on, shortened by the slack a late timer may take.
    const span = (2000 - 90) / tick;
    for (let from = STEP_MS / tick; from + span <= drawn.length; from++) {
      const seen = new Set(drawn.slice(from, from + span));
      expect(seen.size, `from ${from * tick} ms`).toBeGreaterThanOrEqual(3);
    }
  });

  it("stands still at full opacity while the window has no focus, and goes on when it gets it back", () => {
    const system = windowSystem();
    const { result } = pulsing();
    watch(result, 2);
    expect(result.current).toBe(0.75);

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
    expect(watch(result, 1)).toEqual([0.53]);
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
    expect(watch(first.result, 1)).toEqual([0.53]);
    first.unmount();

    const moving = windowSystem();
    const second = pulsing();
    watch(second.result, 1);
    moving.preferReducedMotion(true);
    expect(second.result.current).toBe(1);
    expect(vi.getTimerCount()).toBe(0);
  });

  it("draws on the element itself where the window composites the whole page, or the canvas cannot be drawn on", () => {
    // jsdom gives a canvas no 2D context, as a web view without one would not.
    const cases: [string, boolean][] = [
      ["the whole window composited", false],
      ["only what changed composited, no 2D context", true],
    ];
    for (const [name, tracksDamage] of cases) {
      windowSystem();
      window.__DOVREL__ = { invoke: () => Promise.resolve(null), drawing: { tracksDamage } };
      const canvas = document.createElement("canvas");
      const { result, unmount } = pulsing(canvas);
      expect(watch(result, PULSE_STEPS).map((o) => o.toFixed(2)), name).toEqual(["0.53", "0.75", "0.97"]);
      expect(canvas.width, name).toBe(300); // never sized to be drawn on
      unmount();
    }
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
