import { useEffect, useRef } from "react";
import { AppRoutes } from "./routes";
import { useAppStore } from "./store/appStore";

// The root: loads the watched folders once when first shown (the guard keeps it to once even
// when effects are run twice in development), then shows the route for the current fragment.
export function App() {
  const loadFolders = useAppStore((state) => state.loadFolders);
  const loaded = useRef(false);
  useEffect(() => {
    if (loaded.current) return;
    loaded.current = true;
    void loadFolders();
  }, [loadFolders]);
  return <AppRoutes />;
}
