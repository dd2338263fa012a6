import { cn } from "../../lib/cn";
import { statusMark, statusStrip } from "../../styles/surfaces";

interface StatusStripProps {
  failed: boolean;
  text: string;
  // The view's layout (margins, padding), and any change to the strip's own look.
  className?: string;
}

// The strip that reports how an action ended: green with a check mark, or red with a cross,
// before the text. Read out when it appears.
export function StatusStrip({ failed, text, className }: StatusStripProps) {
  return (
    <div role="status" className={cn(failed ? statusStrip.failure : statusStrip.success, className)}>
      {(failed ? statusMark.failure : statusMark.success) + text}
    </div>
  );
}
