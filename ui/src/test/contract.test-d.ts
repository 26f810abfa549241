// The contract documents at the type level: each one is what the page declares for its call or
// event (the same keys, each value of a JSON type the field allows), so a field renamed in
// ui/src/native/types.ts, or in a document alone, fails here. Vitest runs this file through tsc.
import { expectTypeOf, test } from "vitest";
import * as commands from "../native/commands";
import type { FolderReply } from "../native/folderPicker";
import { cancelUpdate, checkForUpdate, restartApp, type DownloadEvent } from "../native/shell";
import type { CategorySummary, CleanProgress, CleanResult, HistoryEntry, ItemDone, ScanDone } from "../native/types";
import type { Conforms } from "./conforms";

import cCancelJob from "../../../contract/commands/cancel_job.json";
import cCheckTrashAccess from "../../../contract/commands/check_trash_access.json";
import cEmptyTrash from "../../../contract/commands/empty_trash.json";
import cGetAppVersion from "../../../contract/commands/get_app_version.json";
import cGetHistory from "../../../contract/commands/get_history.json";
import cGetImpact from "../../../contract/commands/get_impact.json";
import cGetLifetimeStats from "../../../contract/commands/get_lifetime_stats.json";
import cGetNativeFileIcon from "../../../contract/commands/get_native_file_icon.json";
import cGetNotificationPermissionStatus from "../../../contract/commands/get_notification_permission_status.json";
import cGetSettings from "../../../contract/commands/get_settings.json";
import cGetVolumes from "../../../contract/commands/get_volumes.json";
import cListCategoryItems from "../../../contract/commands/list_category_items.json";
import cListItemChildren from "../../../contract/commands/list_item_children.json";
import cOpenFullDiskAccessSettings from "../../../contract/commands/open_full_disk_access_settings.json";
import cPreviewClean from "../../../contract/commands/preview_clean.json";
import cRequestNotificationPermission from "../../../contract/commands/request_notification_permission.json";
import cRevealPath from "../../../contract/commands/reveal_path.json";
import cRunClean from "../../../contract/commands/run_clean.json";
import cScanCategory from "../../../contract/commands/scan_category.json";
import cScanDisk from "../../../contract/commands/scan_disk.json";
import cScanItem from "../../../contract/commands/scan_item.json";
import cSetSettings from "../../../contract/commands/set_settings.json";
import cSubmitFeedback from "../../../contract/commands/submit_feedback.json";
import cTestScanReminder from "../../../contract/commands/test_scan_reminder.json";
import eCleanDone from "../../../contract/events/clean.done.json";
import eCleanDoneAllSkipped from "../../../contract/events/clean.done@all_skipped.json";
import eCleanDonePartial from "../../../contract/events/clean.done@partial.json";
import eCleanDonePartly from "../../../contract/events/clean.done@partly.json";
import eCleanItemDone from "../../../contract/events/clean.item_done.json";
import eCleanItemDonePartly from "../../../contract/events/clean.item_done@partly.json";
import eCleanItemDoneSkipped from "../../../contract/events/clean.item_done@skipped.json";
import eCleanProgress from "../../../contract/events/clean.progress.json";
import eScanCategory from "../../../contract/events/scan.category.json";
import eScanDone from "../../../contract/events/scan.done.json";
import sDialogMessage from "../../../contract/shell/dialog.message.json";
import sDialogOpen from "../../../contract/shell/dialog.open.json";
import sDialogOpenMultiple from "../../../contract/shell/dialog.open@multiple.json";
import sDialogSave from "../../../contract/shell/dialog.save.json";
import sMenuCheckUpdates from "../../../contract/shell/menu.check_updates.json";
import sMenuFeedback from "../../../contract/shell/menu.feedback.json";
import sProcessRestart from "../../../contract/shell/process.restart.json";
import sUpdaterCancel from "../../../contract/shell/updater.cancel.json";
import sUpdaterCheck from "../../../contract/shell/updater.check.json";
import sUpdaterDownload from "../../../contract/shell/updater.download.json";
import sUpdaterDownloadAndInstall from "../../../contract/shell/updater.download_and_install.json";
import sUpdaterInstall from "../../../contract/shell/updater.install.json";
import sUpdaterProgressFinished from "../../../contract/shell/updater.progress@Finished.json";
import sUpdaterProgressProgress from "../../../contract/shell/updater.progress@Progress.json";
import sUpdaterProgressStarted from "../../../contract/shell/updater.progress@Started.json";

type Reply<F extends (...args: never[]) => Promise<unknown>> = Awaited<ReturnType<F>>;

test("every command reply is what its wrapper resolves with", () => {
  expectTypeOf<Conforms<typeof cCancelJob, Reply<typeof commands.cancelJob>>>().toEqualTypeOf<true>();
  expectTypeOf<Conforms<typeof cCheckTrashAccess, Reply<typeof commands.checkTrashAccess>>>().toEqualTypeOf<true>();
  expectTypeOf<Conforms<typeof cEmptyTrash, Reply<typeof commands.emptyTrash>>>().toEqualTypeOf<true>();
  expectTypeOf<Conforms<typeof cGetAppVersion, Reply<typeof commands.getAppVersion>>>().toEqualTypeOf<true>();
  expectTypeOf<Conforms<typeof cGetHistory, HistoryEntry[]>>().toEqualTypeOf<true>();
  expectTypeOf<Conforms<typeof cGetImpact, Reply<typeof commands.getImpact>>>().toEqualTypeOf<true>();
  expectTypeOf<Conforms<typeof cGetLifetimeStats, Reply<typeof commands.getLifetimeStats>>>().toEqualTypeOf<true>();
  expectTypeOf<Conforms<typeof cGetNativeFileIcon, Reply<typeof commands.getNativeFileIcon>>>().toEqualTypeOf<true>();
  expectTypeOf<
    Conforms<typeof cGetNotificationPermissionStatus, Reply<typeof commands.getNotificationPermissionStatus>>
  >().toEqualTypeOf<true>();
  expectTypeOf<Conforms<typeof cGetSettings, Reply<typeof commands.getSettings>>>().toEqualTypeOf<true>();
  expectTypeOf<Conforms<typeof cGetVolumes, Reply<typeof commands.getVolumes>>>().toEqualTypeOf<true>();
  expectTypeOf<Conforms<typeof cListCategoryItems, Reply<typeof commands.listCategoryItems>>>().toEqualTypeOf<true>();
  expectTypeOf<Conforms<typeof cListItemChildren, Reply<typeof commands.listItemChildren>>>().toEqualTypeOf<true>();
  expectTypeOf<
    Conforms<typeof cOpenFullDiskAccessSettings, Reply<typeof commands.openFullDiskAccessSettings>>
  >().toEqualTypeOf<true>();
  expectTypeOf<Conforms<typeof cPreviewClean, Reply<typeof commands.previewClean>>>().toEqualTypeOf<true>();
  expectTypeOf<
    Conforms<typeof cRequestNotificationPermission, Reply<typeof commands.requestNotificationPermission>>
  >().toEqualTypeOf<true>();
  expectTypeOf<Conforms<typeof cRevealPath, Reply<typeof commands.revealPath>>>().toEqualTypeOf<true>();
  expectTypeOf<Conforms<typeof cRunClean, Reply<typeof commands.runClean>>>().toEqualTypeOf<true>();
  expectTypeOf<Conforms<typeof cScanCategory, Reply<typeof commands.scanCategory>>>().toEqualTypeOf<true>();
  expectTypeOf<Conforms<typeof cScanDisk, Reply<typeof commands.scanDisk>>>().toEqualTypeOf<true>();
  expectTypeOf<Conforms<typeof cScanItem, Reply<typeof commands.scanItem>>>().toEqualTypeOf<true>();
  expectTypeOf<Conforms<typeof cSetSettings, Reply<typeof commands.setSettings>>>().toEqualTypeOf<true>();
  expectTypeOf<Conforms<typeof cSubmitFeedback, Reply<typeof commands.submitFeedback>>>().toEqualTypeOf<true>();
  expectTypeOf<Conforms<typeof cTestScanReminder, unknown>>().toEqualTypeOf<true>();
});

test("every command event is the record its listener reads", () => {
  expectTypeOf<Conforms<typeof eCleanDone, CleanResult>>().toEqualTypeOf<true>();
  expectTypeOf<Conforms<typeof eCleanDoneAllSkipped, CleanResult>>().toEqualTypeOf<true>();
  expectTypeOf<Conforms<typeof eCleanDonePartial, CleanResult>>().toEqualTypeOf<true>();
  expectTypeOf<Conforms<typeof eCleanDonePartly, CleanResult>>().toEqualTypeOf<true>();
  expectTypeOf<Conforms<typeof eCleanItemDone, ItemDone>>().toEqualTypeOf<true>();
  expectTypeOf<Conforms<typeof eCleanItemDonePartly, ItemDone>>().toEqualTypeOf<true>();
  expectTypeOf<Conforms<typeof eCleanItemDoneSkipped, ItemDone>>().toEqualTypeOf<true>();
  expectTypeOf<Conforms<typeof eCleanProgress, CleanProgress>>().toEqualTypeOf<true>();
  expectTypeOf<Conforms<typeof eScanCategory, CategorySummary>>().toEqualTypeOf<true>();
  expectTypeOf<Conforms<typeof eScanDone, ScanDone>>().toEqualTypeOf<true>();
});

test("every facility reply and shell event is what the page declares", () => {
  expectTypeOf<Conforms<typeof sDialogMessage, boolean>>().toEqualTypeOf<true>();
  expectTypeOf<Conforms<typeof sDialogOpen, FolderReply>>().toEqualTypeOf<true>();
  expectTypeOf<Conforms<typeof sDialogOpenMultiple, FolderReply>>().toEqualTypeOf<true>();
  expectTypeOf<Conforms<typeof sDialogSave, string | null>>().toEqualTypeOf<true>();
  expectTypeOf<Conforms<typeof sMenuCheckUpdates, null>>().toEqualTypeOf<true>();
  expectTypeOf<Conforms<typeof sMenuFeedback, string>>().toEqualTypeOf<true>();
  expectTypeOf<Conforms<typeof sProcessRestart, Reply<typeof restartApp>>>().toEqualTypeOf<true>();
  expectTypeOf<Conforms<typeof sUpdaterCancel, Reply<typeof cancelUpdate>>>().toEqualTypeOf<true>();
  expectTypeOf<Conforms<typeof sUpdaterCheck, Reply<typeof checkForUpdate>>>().toEqualTypeOf<true>();
  expectTypeOf<Conforms<typeof sUpdaterDownload, null>>().toEqualTypeOf<true>();
  expectTypeOf<Conforms<typeof sUpdaterDownloadAndInstall, null>>().toEqualTypeOf<true>();
  expectTypeOf<Conforms<typeof sUpdaterInstall, null>>().toEqualTypeOf<true>();
  expectTypeOf<Conforms<typeof sUpdaterProgressFinished, DownloadEvent>>().toEqualTypeOf<true>();
  expectTypeOf<Conforms<typeof sUpdaterProgressProgress, DownloadEvent>>().toEqualTypeOf<true>();
  expectTypeOf<Conforms<typeof sUpdaterProgressStarted, DownloadEvent>>().toEqualTypeOf<true>();
});
