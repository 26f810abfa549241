import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./App";
import { PageController } from "./state/controller";
import "./styles.css";

// One controller per page load: the boot runs once however often the root mounts.
const controller = new PageController();
const root = document.getElementById("root");
if (root) {
  createRoot(root).render(
    <StrictMode>
      <App controller={controller} />
    </StrictMode>,
  );
}
