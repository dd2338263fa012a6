// Program-wide preferences: start at login, the stored notifications switch, the colour scheme,
// and clearing the whole activity log. Each card holds its own state.

import { AppearanceSection } from "./settings/AppearanceSection";
import { DangerZone } from "./settings/DangerZone";
import { GeneralSection } from "./settings/GeneralSection";

export function SettingsPage() {
  return (
    <div className="h-full overflow-y-auto">
      <div className="mx-auto max-w-3xl space-y-6 p-8">
        <header>
          <h1 className="text-3xl font-bold tracking-tight text-gray-900">Settings</h1>
          <p className="mt-1 text-gray-500">Manage global application preferences.</p>
        </header>
        <GeneralSection />
        <AppearanceSection />
        <DangerZone />
        <p className="text-center text-sm text-gray-500">Dovrel v0.1.0</p>
      </div>
    </div>
  );
}
