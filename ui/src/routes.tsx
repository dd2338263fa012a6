import { Navigate, useRoutes, type RouteObject } from "react-router";
import { AppLayout } from "./layout/AppLayout";
import { WatchedFoldersPage } from "./views/WatchedFoldersPage";
import { CreateRulePage } from "./views/CreateRulePage";
import { ActivityLogPage } from "./views/ActivityLogPage";
import { SettingsPage } from "./views/SettingsPage";
import { HelpPage } from "./views/HelpPage";

// Paths match without regard to case and with or without trailing slashes. Anything else,
// including further segments under a view, goes back to the start, replacing the history
// entry so that going back does not return to the unknown path.
export const routes: RouteObject[] = [
  {
    path: "/",
    element: <AppLayout />,
    children: [
      { index: true, element: <WatchedFoldersPage /> },
      { path: "rules", element: <CreateRulePage /> },
      { path: "activity", element: <ActivityLogPage /> },
      { path: "settings", element: <SettingsPage /> },
      { path: "help", element: <HelpPage /> },
      { path: "*", element: <Navigate to="/" replace /> },
    ],
  },
];

export function AppRoutes() {
  return useRoutes(routes);
}
