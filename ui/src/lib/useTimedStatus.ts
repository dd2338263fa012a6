import { useCallback, useState } from "react";
import { useShown } from "./useShown";

// A status that a view shows for a while after an action: `show` puts one up and starts its
// timer; when the timer fires, whatever status is shown then goes (a newer one included, as
// no timer is ever cancelled). `clear` takes it down at once. Nothing happens after the view
// has gone, neither a late `show` nor a timer.
export function useTimedStatus<T>(durationMs: number): [T | null, (status: T) => void, () => void] {
  const [status, setStatus] = useState<T | null>(null);
  const shown = useShown();

  const show = useCallback(
    (next: T) => {
      if (!shown.current) return;
      setStatus(() => next);
      setTimeout(() => {
        if (shown.current) setStatus(null);
      }, durationMs);
    },
    [durationMs, shown],
  );
  const clear = useCallback(() => {
    if (shown.current) setStatus(null);
  }, [shown]);

  return [status, show, clear];
}
