import { useEffect, useLayoutEffect, useRef } from "react";
import { installFocusKeeper } from "./components/focus";
import { DrillDown } from "./dialogs/DrillDown";
import { EmptyTrashDialog } from "./dialogs/EmptyTrashDialog";
import { FeedbackDialog } from "./dialogs/FeedbackDialog";
import { FullDiskAccessDialog } from "./dialogs/FullDiskAccessDialog";
import { ImpactDialog } from "./dialogs/ImpactDialog";
import { PrivacyDialog } from "./dialogs/PrivacyDialog";
import { UpdateDialog } from "./dialogs/UpdateDialog";
import { FinalConfirmDialog } from "./dialogs/FinalConfirmDialog";
import { FirstScanDialog } from "./dialogs/FirstScan";
import { ReviewDialog } from "./dialogs/ReviewDialog";
import { AccessNotice } from "./frame/AccessNotice";
import { AfterCleanNotice, ErrorNotice, ScanBanner, Toasts } from "./frame/Notices";
import { Sidebar } from "./frame/Sidebar";
import { TopBar } from "./frame/TopBar";
import type { PageController } from "./state/controller";
import { ControllerProvider, useController, pick, usePageState } from "./state/context";
import { shownTheme, type View } from "./state/pageState";
import { startReminderTimer } from "./flows/reminders";
import { Applications } from "./views/Applications";
import { Cleanup } from "./views/Cleanup";
import { Developer } from "./views/Developer";
import { LargeFiles } from "./views/LargeFiles";
import { Overview } from "./views/Overview";
import { Settings } from "./views/Settings";

export function App({ controller }: { controller: PageController }) {
  return (
    <ControllerProvider controller={controller}>
      <Page />
    </ControllerProvider>
  );
}

function useSystemTheme(controller: PageController) {
  useEffect(() => {
    if (typeof window.matchMedia !== "function") return;
    const query = window.matchMedia("(prefers-color-scheme: dark)");
    controller.appearance.setSystemPrefersDark(query.matches);
    const onChange = (event: MediaQueryListEvent) => controller.appearance.setSystemPrefersDark(event.matches);
    query.addEventListener("change", onChange);
    return () => query.removeEventListener("change", onChange);
  }, [controller]);
}

function Page() {
  const controller = useController();
  // The root decides only which parts are shown, so it reads flags, not the parts' own state:
  // re-rendering the root re-renders the whole page.
  const state = usePageState((page) => ({
    ...pick("dialogs", "settingsLoaded", "splashShown", "view")(page),
    theme: shownTheme(page),
    drillOpen: page.drill.categoryId !== null,
    reviewOpen: page.review.open && page.preview !== null,
    finalConfirmOpen: page.review.open && page.preview !== null && page.review.finalConfirmation !== null,
    updateOpen: page.update.info !== null || page.update.message !== null,
  }));
  const theme = state.theme;

  useEffect(() => controller.subscribe(), [controller]);
  useEffect(() => installFocusKeeper(), []);
  useEffect(() => controller.boot(), [controller]);
  useEffect(() => startReminderTimer(controller.host, controller.scan), [controller]);
  useSystemTheme(controller);
  useEffect(() => {
    document.documentElement.dataset.theme = theme;
  }, [theme]);
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape" && controller.handleEscape()) event.preventDefault();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [controller]);

  // The views share one scroller: each opens at its top, not where the last one was left.
  const workspace = useRef<HTMLElement>(null);
  useLayoutEffect(() => {
    if (workspace.current) workspace.current.scrollTop = 0;
  }, [state.view]);

  const open = (kind: string) => state.dialogs.some((dialog) => dialog.kind === kind);
  const impact = state.dialogs.find((dialog) => dialog.kind === "impact");

  return (
    <div className="bw-app flex h-full overflow-hidden bg-page text-ink">
      {state.settingsLoaded && <Sidebar />}
      <div className="flex min-w-0 flex-1 flex-col">
        <TopBar />
        <ErrorNotice />
        {state.settingsLoaded && (
          <>
            <AccessNotice />
            <ScanBanner />
            <AfterCleanNotice />
          </>
        )}
        {/* The toasts stand over the workspace alone: never over the notices above it, whose
            controls stay within reach, nor over the Cleanup action bar below it. */}
        <div className="relative flex min-h-0 flex-1 flex-col">
          <main ref={workspace} className="bw-workspace min-h-0 flex-1 overflow-auto">
            {state.settingsLoaded && <CurrentView view={state.view} />}
          </main>
          <Toasts />
        </div>
        {state.view === "results" && <div id="cleanup-action-host" />}
      </div>
      {state.drillOpen && <DrillDown />}
      {open("privacy") && <PrivacyDialog />}
      {impact && impact.kind === "impact" && <ImpactDialog report={impact.report} />}
      {open("full-disk-access") && <FullDiskAccessDialog />}
      {open("first-scan") && <FirstScanDialog />}
      {open("empty-trash") && <EmptyTrashDialog />}
      {state.reviewOpen && <ReviewDialog />}
      {state.finalConfirmOpen && <FinalConfirmDialog />}
      {state.updateOpen && <UpdateDialog />}
      {open("feedback") && <FeedbackDialog />}
      {state.splashShown && (
        <div
          className="bw-page-splash fixed inset-0 z-[9998] flex items-center justify-center bg-black"
          aria-hidden="true"
        >
          <img
            src="/splash-wordmark.webp"
            width={1200}
            height={382}
            alt=""
            className="h-auto w-[min(72vw,28rem)]"
            draggable={false}
          />
        </div>
      )}
    </div>
  );
}

function CurrentView({ view }: { view: View }) {
  if (view === "results") return <Cleanup />;
  if (view === "settings") return <Settings />;
  if (view === "large-files") return <LargeFiles />;
  if (view === "developer") return <Developer />;
  if (view === "applications") return <Applications />;
  return <Overview />;
}
