import { useLayoutEffect, useRef } from "react";
import { AppRoutes } from "./routes";
import { useAppStore } from "./store/appStore";

// The root: loads the watched folders once when first shown (the guard keeps it to once even
// when effects are run twice in development), then shows the route for the current fragment.
// The load starts in a layout effect, as soon as the first render is in the document, rather
// than after the browser has painted it: the page's first call waits for nothing else.
export function App() {
  const loadFolders = useAppStore((state) => state.loadFolders);
  const loaded = useRef(false);
  useLayoutEffect(() => {
    if (loaded.current) return;
    loaded.current = true;
    void loadFolders();
  }, [loadFolders]);
  return <AppRoutes />;
}
