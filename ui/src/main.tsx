// First of all: asks for the watched folders while the rest of the script is still to run.
import "./store/firstLoad";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { HashRouter } from "react-router";
import { App } from "./App";
import { applyStoredTheme } from "./settings/theme";
import "./index.css";

// The chosen scheme is in force from the first frame, not only once Settings is opened.
applyStoredTheme();

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <HashRouter>
      <App />
    </HashRouter>
  </StrictMode>,
);
