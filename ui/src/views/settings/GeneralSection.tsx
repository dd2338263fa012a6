import { useEffect, useState } from "react";
import { Separator } from "../../components/ui/separator";
import { Switch } from "../../components/ui/switch";
import { useShown } from "../../lib/useShown";
import { disableAutostart, enableAutostart, isAutostartEnabled } from "../../native/autostart";
import { readNotificationsEnabled, storeNotificationsEnabled } from "../../settings/preferences";
import { Section, SettingRow } from "./SettingsParts";

// Start at login, as the login entry stands, and the stored notifications switch.
export function GeneralSection() {
  // An answer that arrives after the page was left changes nothing.
  const shown = useShown();
  const [autostartEnabled, setAutostartEnabled] = useState(false);
  const [notificationsEnabled, setNotificationsEnabled] = useState(readNotificationsEnabled);

  useEffect(() => {
    isAutostartEnabled().then(
      (enabled) => {
        if (shown.current) setAutostartEnabled(enabled);
      },
      (error: unknown) => console.error("Failed to check autostart status:", error),
    );
  }, [shown]);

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

  return (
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
  );
}
