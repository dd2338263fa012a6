import { useEffect, type RefObject } from "react";

const TAB_STOPS = [
  "a[href]",
  "button:not([disabled])",
  "input:not([disabled])",
  "select:not([disabled])",
  "textarea:not([disabled])",
  '[tabindex]:not([tabindex="-1"])',
].join(",");

// The controls inside `root` that Tab stops at, in document order.
export function tabStops(root: HTMLElement): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(TAB_STOPS)].filter((el) => !el.closest("[hidden]"));
}

// Keeps keyboard focus inside `box` while it is shown. When it appears, focus goes to `start`
// (or the box). Tab and Shift+Tab wrap around the box's own controls, and focus that lands
// outside it (on the page's body after a click on the backdrop, or on anything behind) is
// brought back. Giving focus back when the box goes is the opener's part: it knows which
// control to return to.
export function useFocusTrap(box: RefObject<HTMLElement | null>, start: RefObject<HTMLElement | null>) {
  useEffect(() => {
    const root = box.current;
    if (root === null) return;
    (start.current ?? root).focus();

    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key !== "Tab") return;
      const stops = tabStops(root);
      const active = document.activeElement;
      // The box itself holds focus after a click on its text; it is no stop, and the browser
      // would take Shift+Tab from it to the control before the box, behind it.
      const onStop = active instanceof Node && active !== root && root.contains(active);
      if (stops.length === 0) {
        event.preventDefault();
        return;
      }
      const first = stops[0];
      const last = stops[stops.length - 1];
      if (event.shiftKey && (!onStop || active === first)) {
        event.preventDefault();
        last.focus();
      } else if (!event.shiftKey && (!onStop || active === last)) {
        event.preventDefault();
        first.focus();
      }
    };
    const onFocusIn = (event: FocusEvent) => {
      if (event.target instanceof Node && !root.contains(event.target)) (tabStops(root)[0] ?? root).focus();
    };
    document.addEventListener("keydown", onKeyDown, true);
    document.addEventListener("focusin", onFocusIn);
    return () => {
      document.removeEventListener("keydown", onKeyDown, true);
      document.removeEventListener("focusin", onFocusIn);
    };
  }, [box, start]);
}
