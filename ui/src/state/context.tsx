import { createContext, useContext, useSyncExternalStore, type ReactNode } from "react";
import type { PageController } from "./controller";
import type { PageState } from "./pageState";

const ControllerContext = createContext<PageController | null>(null);

export function ControllerProvider({ controller, children }: { controller: PageController; children: ReactNode }) {
  return <ControllerContext.Provider value={controller}>{children}</ControllerContext.Provider>;
}

export function useController(): PageController {
  const controller = useContext(ControllerContext);
  if (!controller) throw new Error("useController outside ControllerProvider");
  return controller;
}

export function usePageState(): PageState {
  const controller = useController();
  return useSyncExternalStore(controller.store.subscribe, controller.store.get);
}
