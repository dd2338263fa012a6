// The figure of the "Processed today" card: the selected folder's count of files that the
// back end processed since local midnight, read through the store when the card is shown,
// every 5 s while it stays shown, and again at local midnight, when a new day's count begins.

import { useEffect } from "react";
import { useAppStore } from "../../store/appStore";

export const PROCESSED_TODAY_POLL_MS = 5_000;

// "1 File" for one, "N Files" for any other number.
export function filesFigure(count: number): string {
  return `${count} ${count === 1 ? "File" : "Files"}`;
}

// From `now` to the next local midnight, in milliseconds (a day of 23 or 25 hours included).
export function msUntilLocalMidnight(now: Date): number {
  const next = new Date(now.getFullYear(), now.getMonth(), now.getDate() + 1);
  return next.getTime() - now.getTime();
}

// The folder's count as the store last heard it; 0 until its first answer.
export function useProcessedToday(folderPath: string): number {
  const load = useAppStore((state) => state.loadProcessedToday);
  const count = useAppStore((state) => state.processedToday[folderPath] ?? 0);

  useEffect(() => {
    void load(folderPath);
    const poll = setInterval(() => void load(folderPath), PROCESSED_TODAY_POLL_MS);
    // Set again after each midnight; a timer that fires a little early finds a few
    // milliseconds left and waits for them.
    let midnight: ReturnType<typeof setTimeout>;
    const untilMidnight = () => {
      midnight = setTimeout(() => {
        void load(folderPath);
        untilMidnight();
      }, msUntilLocalMidnight(new Date()));
    };
    untilMidnight();
    return () => {
      clearInterval(poll);
      clearTimeout(midnight);
    };
  }, [folderPath, load]);

  return count;
}
