import { type RefObject, useEffect } from "react";
import { windowTracksDamage } from "../bridge";

// The slow pulse of an empty state: full opacity down to 0.5 at the middle of a cycle and back,
// along cubic-bezier(0.4, 0, 0.6, 1) in each half.
//
// A timer draws the opacity in a few steps per cycle; no CSS animation or transition runs. The
// web view draws a frame for every frame of a running animation, and where it paints on the
// processor each frame costs a core some tens of milliseconds, so an endless animation would
// keep the idle window busy for as long as it is open; here each step is one frame. No step
// goes through React's state: a render of the component on every step costs as much processor
// time again as the frame's own drawing.
//
// How a step is drawn depends on how the window composites. Where it composites only what
// changed (windowTracksDamage), the step is painted on a canvas laid over the element: the
// canvas covers the element's round face with what it stands on at 1 - opacity, which looks
// the same as the element drawn at that opacity (o * element + (1 - o) * ground either way),
// and only the canvas's square is redrawn. Elsewhere every change composites the whole window
// anyway, and the opacity is written straight to the element's style: a plain opacity is drawn
// with the page, where an animated one gets a compositing layer of its own, and taking that
// layer away with a change of view leaves the window blank for a frame. The canvas is cleared,
// and the style at full opacity, while the pulse stands still.
//
// The pulse stands still at full opacity while nobody can see it move: the page hidden (the
// window minimised or on another desktop), the window without the focus, or the user asking
// for reduced motion.
//
// Threading: the page's single thread; the timer and the listeners go when the component does.

// What the pulse costs is its count of steps. Without a graphics device a step costs the
// window's processes some 12 to 17 ms of processor time, spent passing the frame between
// WebKit's threads and processes, whatever the step changes: a single pixel of the canvas costs
// what the whole disc does, and so does the disc's style opacity. Three opacities within any
// 2 s take a step at least every second (any 2 s then holds two steps); 950 ms leaves a timer
// that fires late under load 100 ms of slack, and gives a cycle of 2.85 s. Three steps sampled
// a quarter step into each third of the cycle fall near the top, near the low point and on the
// way up (0.97, 0.53, 0.75). Sampled at the thirds themselves, the two on either side of the
// low point would mirror each other and look alike.
export const PULSE_STEPS = 3;
export const PULSE_STEP_MS = 950;
export const PULSE_CYCLE_MS = PULSE_STEPS * PULSE_STEP_MS;
const STEP_OFFSET = 0.25;

// The opacity drawn at `step` of the cycle while the pulse moves.
export function pulseStepOpacity(step: number): number {
  return pulseOpacity((((step + STEP_OFFSET) / PULSE_STEPS) % 1 + 1) % 1);
}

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

// The colour the element stands on: the face of its nearest ancestor that paints one, else the
// web view's white.
function groundColour(element: HTMLElement): string {
  for (let at = element.parentElement; at; at = at.parentElement) {
    const face = getComputedStyle(at).backgroundColor;
    if (face && face !== "transparent" && !/^rgba\(.*,\s*0\)$/.test(face)) return face;
  }
  return "#fff";
}

// Draws the opacity of one step: (opacity) => void.
type Painter = (opacity: number) => void;

// Paints the step on `canvas`, laid over `element`, or nothing where it cannot be drawn on.
function canvasPainter(element: HTMLElement, canvas: HTMLCanvasElement): Painter | null {
  const context = canvas.getContext("2d");
  if (!context) return null;
  return (opacity) => {
    const scale = window.devicePixelRatio || 1;
    const width = Math.round(canvas.clientWidth * scale);
    const height = Math.round(canvas.clientHeight * scale);
    if (canvas.width !== width || canvas.height !== height) {
      canvas.width = width;
      canvas.height = height;
    } else {
      context.clearRect(0, 0, width, height);
    }
    if (opacity >= 1) return;
    context.globalAlpha = 1 - opacity;
    context.fillStyle = groundColour(element);
    context.beginPath();
    context.ellipse(width / 2, height / 2, width / 2, height / 2, 0, 0, 2 * Math.PI);
    context.fill();
  };
}

// Pulses the opacity of the element that `target` holds (full opacity while it stands still):
// on the canvas that `overlay` holds, laid over the element and the size of its round face,
// where the window composites only what changed, else on the element's style.
export function usePulse(
  target: RefObject<HTMLElement | null>,
  overlay?: RefObject<HTMLCanvasElement | null>,
): void {
  useEffect(() => {
    const element = target.current;
    if (!element) return;
    const canvas = overlay?.current ?? null;
    const motion = typeof window.matchMedia === "function" ? window.matchMedia(REDUCED_MOTION) : null;
    const onCanvas = canvas && windowTracksDamage() ? canvasPainter(element, canvas) : null;
    const paint: Painter =
      onCanvas ??
      ((opacity) => {
        element.style.setProperty("opacity", String(opacity));
      });
    let focused = document.hasFocus();
    let timer: ReturnType<typeof setInterval> | undefined;
    let step = 0;

    const draw = () => {
      paint(timer === undefined ? 1 : pulseStepOpacity(step));
    };
    const update = () => {
      const moving = focused && document.visibilityState === "visible" && !(motion?.matches ?? false);
      if (moving && timer === undefined) {
        timer = setInterval(() => {
          step = (step + 1) % PULSE_STEPS;
          draw();
        }, PULSE_STEP_MS);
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
  }, [target, overlay]);
}
