import type { ReactNode } from "react";
import { Label } from "../../components/ui/label";
import { cn } from "../../lib/cn";
import { card } from "../../styles/surfaces";

// One card of the Settings page, under its heading.
export function Section({ title, className, children }: { title: ReactNode; className?: string; children: ReactNode }) {
  return (
    <section className={cn(card, "p-6", className)}>
      <h2 className="mb-4 flex items-center gap-2 text-lg font-semibold text-gray-900">{title}</h2>
      {children}
    </section>
  );
}

// A setting's caption and line on the left, its control on the right.
export function SettingRow({ caption, line, children }: { caption: string; line: string; children: ReactNode }) {
  return (
    <div className="flex items-center justify-between gap-4">
      <div className="space-y-1">
        <Label className="text-base">{caption}</Label>
        <p className="text-sm text-gray-500">{line}</p>
      </div>
      {children}
    </div>
  );
}
