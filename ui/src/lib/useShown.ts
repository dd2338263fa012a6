import { useEffect, useRef, type RefObject } from "react";

// True while the component that asks is on the screen, false once it has gone (left, closed,
// or started afresh under another key). Answers and timers arrive after a view may have gone;
// each checks this first, so that what arrives late changes nothing.
export function useShown(): RefObject<boolean> {
  const shown = useRef(true);
  useEffect(() => {
    // Set again for a component that is shown a second time, as React's strict mode does.
    shown.current = true;
    return () => {
      shown.current = false;
    };
  }, []);
  return shown;
}
