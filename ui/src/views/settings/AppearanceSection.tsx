import { useEffect, useState } from "react";
import { Button } from "../../components/ui/button";
import { cn } from "../../lib/cn";
import { readStoredTheme, storeTheme } from "../../settings/preferences";
import { applyTheme, THEMES } from "../../settings/theme";
import { Section } from "./SettingsParts";

// The colour scheme: one button per scheme, the stored one pressed.
export function AppearanceSection() {
  // A stored value that is none of the three highlights no button.
  const [selectedTheme, setSelectedTheme] = useState(() => readStoredTheme() ?? "light");

  useEffect(() => {
    // Only a stored scheme is put in force; with none the document is left as it is.
    const stored = readStoredTheme();
    if (stored !== null) applyTheme(stored);
  }, []);

  const chooseTheme = (theme: string) => {
    setSelectedTheme(theme);
    storeTheme(theme);
    applyTheme(theme);
  };

  return (
    <Section title="Appearance">
      <div className="grid grid-cols-3 gap-4">
        {THEMES.map(({ value, label, icon: Icon }) => {
          const chosen = value === selectedTheme;
          return (
            <Button
              key={value}
              variant="outline"
              aria-pressed={chosen}
              className={cn(
                "h-auto flex-col gap-2 py-4",
                chosen && "border-2 border-blue-600 bg-blue-50 text-blue-700 hover:bg-blue-50 hover:text-blue-700",
              )}
              onClick={() => chooseTheme(value)}
            >
              <Icon size={24} aria-hidden="true" />
              {label}
            </Button>
          );
        })}
      </div>
    </Section>
  );
}
