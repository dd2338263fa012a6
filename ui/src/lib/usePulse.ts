import { type RefObject, useEffect } from "react";

// The slow pulse of an empty state: full opacity down to 0.5 at the middle of a 2 s cycle and
// back, along cubic-bezier(0.4, 0, 0.6, 1) in each half.
//
// A timer sets the opacity in a few steps per cycle; no CSS animation or transition runs. The
// web view draws a frame for every frame of a running animation, and where it paints on the
// processor each frame costs a core some tens of milliseconds, so an endless animation would
// keep the idle window busy for as long as it is open; here each step is one frame. The step is
// written straight to the element's style, not through React's state: a render of the
// component on every step costs as much processor time again as the frame's own drawing. A
// plain opacity is drawn with the page: an animated one gets a compositing layer of its own,
// and taking that layer away with a change of view leaves the window blank for a frame.
//
// The pulse stands still at full opacity while nobody can see it move: the page hidden (the
// window minimised or on another desktop), the window without the focus, or the user asking
// for reduced motion.
//
// Threading: the page's single thread; the timer and the listeners go when the component does.

export const PULSE_CYCLE_MS = 2000;
// Four steps keep the look (down, the low point, up, the top) and give three opacities
// within any 2 s; each more step is one more frame drawn.
export const PULSE_STEPS = 4;

const REDUCED_MOTION = "(prefers-reduced-motion: reduce)";

// cubic-bezier(0.4, 0, 0.6, 1) at `x` in [0, 1]: the curve's parameter for x is found by
// bisection (x grows with it), then its y is read.
function ease(x: number): number {
  const bezier = (t: number, p1: number, p2: number) =>
    3 * (1 - t) * (1 - t) * t * p1 + 3 * (1 - t) * t * t * p2 + t * t * t;
  let low = 0;
  let high = 1;
  for (let i = 0; i < 30; i++) {
    const mid = (low + high) / 2;
    if (bezier(mid, 0.4, 0.6) < x) low = mid;
    else high = mid;
  }
  return bezier((low + high) / 2, 0, 1);
}

// The opacity at `phase` of the cycle, in [0, 1), to a thousandth.
export function pulseOpacity(phase: number): number {
  const opacity = phase < 0.5 ? 1 - 0.5 * ease(phase * 2) : 0.5 + 0.5 * ease(phase * 2 - 1);
  return Math.round(opacity * 1000) / 1000;
}

// Pulses the opacity of the element that `target` holds (full opacity while it stands still).
export function usePulse(target: RefObject<HTMLElement | null>): void {
  useEffect(() => {
    const element = target.current;
    if (!element) return;
    const motion = typeof window.matchMedia === "function" ? window.matchMedia(REDUCED_MOTION) : null;
    let focused = document.hasFocus();
    let timer: ReturnType<typeof setInterval> | undefined;
    let step = 0;

    const draw = () => {
      element.style.setProperty("opacity", String(pulseOpacity(step / PULSE_STEPS)));
    };
    const update = () => {
      const moving = focused && document.visibilityState === "visible" && !(motion?.matches ?? false);
      if (moving && timer === undefined) {
        timer = setInterval(() => {
          step = (step + 1) % PULSE_STEPS;
          draw();
        }, PULSE_CYCLE_MS / PULSE_STEPS);
      } else if (!moving && timer !== undefined) {
        clearInterval(timer);
        timer = undefined;
        step = 0;
        draw();
      }
    };
    const onFocus = () => {
      focused = true;
      update();
    };
    const onBlur = () => {
      focused = false;
      update();
    };

    draw();
    update();
    document.addEventListener("visibilitychange", update);
    window.addEventListener("focus", onFocus);
    window.addEventListener("blur", onBlur);
    motion?.addEventListener("change", update);
    return () => {
      clearInterval(timer);
      document.removeEventListener("visibilitychange", update);
      window.removeEventListener("focus", onFocus);
      window.removeEventListener("blur", onBlur);
      motion?.removeEventListener("change", update);
    };
  }, [target]);
}
