// Program-wide preferences: start at login, the stored notifications switch, the colour scheme,
// and clearing the whole activity log.

import { useEffect, useRef, useState, type ReactNode } from "react";
import { Trash2, TriangleAlert } from "lucide-react";
import {
  confirmDialog,
  disableAutostart,
  enableAutostart,
  invokeCommand,
  isAutostartEnabled,
} from "../bridge";
import { Button } from "../components/ui/button";
import { Label } from "../components/ui/label";
import { Separator } from "../components/ui/separator";
import { Switch } from "../components/ui/switch";
import { cn } from "../lib/cn";
import { card, statusMark, statusStrip } from "../styles/surfaces";
import { applyTheme, THEMES } from "../settings/theme";
import {
  readNotificationsEnabled,
  readStoredTheme,
  storeNotificationsEnabled,
  storeTheme,
} from "../settings/preferences";

export const CLEAR_STATUS_MS = 3_000;
export const CLEAR_QUESTION =
  "Are you sure you want to clear all activity logs? This action cannot be undone.";

type ClearStatus = "idle" | "success" | "error";

function Section({ title, className, children }: { title: ReactNode; className?: string; children: ReactNode }) {
  return (
    <section className={cn(card, "p-6", className)}>
      <h2 className="mb-4 flex items-center gap-2 text-lg font-semibold text-gray-900">{title}</h2>
      {children}
    </section>
  );
}

function SettingRow({ caption, line, children }: { caption: string; line: string; children: ReactNode }) {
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

export function SettingsPage() {
  const [autostartEnabled, setAutostartEnabled] = useState(false);
  const [notificationsEnabled, setNotificationsEnabled] = useState(readNotificationsEnabled);
  // A stored value that is none of the three highlights no button.
  const [selectedTheme, setSelectedTheme] = useState(() => readStoredTheme() ?? "light");
  const [isClearing, setIsClearing] = useState(false);
  const [clearStatus, setClearStatus] = useState<ClearStatus>("idle");
  // Answers and timers that arrive after the view was left change nothing.
  const shown = useRef(false);

  useEffect(() => {
    shown.current = true;
    isAutostartEnabled().then(
      (enabled) => {
        if (shown.current) setAutostartEnabled(enabled);
      },
      (error: unknown) => console.error("Failed to check autostart status:", error),
    );
    // Only a stored scheme is put in force; with none the document is left as it is.
    const stored = readStoredTheme();
    if (stored !== null) applyTheme(stored);
    return () => {
      shown.current = false;
    };
  }, []);

  // The switch shows the last confirmed state: it moves only once the plugin has done it.
  const toggleAutostart = async (enable: boolean) => {
    try {
      await (enable ? enableAutostart() : disableAutostart());
      if (shown.current) setAutostartEnabled(enable);
    } catch (error) {
      console.error("Failed to toggle autostart:", error);
    }
  };

  const toggleNotifications = (enabled: boolean) => {
    setNotificationsEnabled(enabled);
    storeNotificationsEnabled(enabled);
  };

  const chooseTheme = (theme: string) => {
    setSelectedTheme(theme);
    storeTheme(theme);
    applyTheme(theme);
  };

  const clearLogs = async () => {
    if (!(await confirmDialog(CLEAR_QUESTION))) return;
    if (!shown.current) return;
    setIsClearing(true);
    setClearStatus("idle");
    let status: ClearStatus;
    try {
      await invokeCommand("clear_activity_logs", {});
      status = "success";
    } catch (error) {
      console.error("Failed to clear logs:", error);
      status = "error";
    }
    if (!shown.current) return;
    setClearStatus(status);
    // Never cancelled: it clears whatever strip is shown when it fires.
    setTimeout(() => {
      if (shown.current) setClearStatus("idle");
    }, CLEAR_STATUS_MS);
    setIsClearing(false);
  };

  return (
    <div className="h-full overflow-y-auto">
      <div className="mx-auto max-w-3xl space-y-6 p-8">
        <header>
          <h1 className="text-3xl font-bold tracking-tight text-gray-900">Settings</h1>
          <p className="mt-1 text-gray-500">Manage global application preferences.</p>
        </header>

        <Section title="General">
          <div className="space-y-4">
            <SettingRow caption="Start on Login" line="Automatically start Dovrel when you log in.">
              <Switch
                aria-label="Start on Login"
                checked={autostartEnabled}
                onCheckedChange={(checked) => void toggleAutostart(checked)}
              />
            </SettingRow>
            <Separator />
            <SettingRow caption="Notifications" line="Show system notifications when rules run.">
              <Switch aria-label="Notifications" checked={notificationsEnabled} onCheckedChange={toggleNotifications} />
            </SettingRow>
          </div>
        </Section>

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

        <Section
          className="border-red-100"
          title={
            <span className="flex items-center gap-2 text-red-600">
              <TriangleAlert size={20} aria-hidden="true" />
              Danger Zone
            </span>
          }
        >
          <div className="flex items-center justify-between gap-4 rounded-lg border border-red-100 bg-red-50 p-4">
            <div>
              <h3 className="font-medium text-red-900">Clear Activity Logs</h3>
              <p className="text-sm text-red-700">Permanently remove all history of file operations.</p>
            </div>
            <Button variant="destructive" size="sm" disabled={isClearing} onClick={() => void clearLogs()}>
              <Trash2 size={16} className="mr-2" aria-hidden="true" />
              {isClearing ? "Clearing..." : "Clear Logs"}
            </Button>
          </div>
          {clearStatus === "success" && (
            <div role="status" className={cn(statusStrip.success, "mt-4 px-4 py-2")}>
              {statusMark.success + "Activity logs cleared successfully"}
            </div>
          )}
          {clearStatus === "error" && (
            <div role="status" className={cn(statusStrip.failure, "mt-4 px-4 py-2")}>
              {statusMark.failure + "Failed to clear activity logs"}
            </div>
          )}
        </Section>

        <p className="text-center text-sm text-gray-500">Dovrel v0.1.0</p>
      </div>
    </div>
  );
}
