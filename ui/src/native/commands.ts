// One typed wrapper per native command. Each resolves with the command's reply or rejects with
// the command's error text, exactly as the native side sent it.
import { invoke } from "./bridge";
import { ITEM_PAGE_SIZE, remainingItems } from "./pages";
import type {
  CatalogItem,
  CleanPreview,
  CleanResult,
  FeedbackAck,
  ImpactReport,
  ItemPage,
  ItemRescan,
  JobStarted,
  LifetimeStats,
  NotificationPermission,
  Settings,
  TrashAccess,
  VolumeInfo,
} from "./types";

export const getVolumes = () => invoke<VolumeInfo[]>("get_volumes");
export const scanDisk = () => invoke<JobStarted>("scan_disk", { volume: null });
export const scanCategory = (categoryId: string) => invoke<JobStarted>("scan_category", { categoryId });
export const scanItem = (itemId: string) => invoke<ItemRescan>("scan_item", { itemId });
export const listCategoryItems = (categoryId: string, limit = 500, offset = 0) =>
  invoke<ItemPage>("list_category_items", { categoryId, limit, offset });
export const listItemChildren = (itemId: string, limit: number, offset = 0) =>
  invoke<ItemPage>("list_item_children", { itemId, limit, offset });
export const previewClean = (itemIds: string[]) => invoke<CleanPreview>("preview_clean", { itemIds });
export const runClean = (itemIds: string[], confirmToken: string, mode = "trash") =>
  invoke<JobStarted>("run_clean", { itemIds, mode, confirmToken });
export const cancelJob = (jobId: string) => invoke<unknown>("cancel_job", { jobId });
export const getImpact = (recentLimit = 30) => invoke<ImpactReport>("get_impact", { recentLimit });
export const getLifetimeStats = () => invoke<LifetimeStats>("get_lifetime_stats");
export const getAppVersion = () => invoke<string>("get_app_version");
export const submitFeedback = (kind: string, email: string, message: string) =>
  invoke<FeedbackAck>("submit_feedback", { kind, email, message });
export const emptyTrash = () => invoke<CleanResult>("empty_trash", { confirmed: true });
export const checkTrashAccess = () => invoke<TrashAccess>("check_trash_access");
export const openFullDiskAccessSettings = () => invoke<unknown>("open_full_disk_access_settings");
export const getSettings = () => invoke<Partial<Settings>>("get_settings");
export const setSettings = (settings: Settings) => invoke<Settings>("set_settings", { settings });
export const getNotificationPermissionStatus = () =>
  invoke<NotificationPermission>("get_notification_permission_status");
export const requestNotificationPermission = () => invoke<NotificationPermission>("request_notification_permission");
/**
 * A path of a scanned item goes with the item's id: the page holds only the path's text, and the
 * native side finds the item's exact bytes by the id (two names may differ only in bytes that are
 * not text).
 */
export const revealPath = (path: string, itemId?: string) =>
  invoke<unknown>("reveal_path", itemId === undefined ? { path } : { path, itemId });
/** Call only through the icon queue, which bounds the native work. */
export const getNativeFileIcon = (path: string, size = 64, itemId?: string) =>
  invoke<string>("get_native_file_icon", itemId === undefined ? { path, size } : { path, size, itemId });

/** Every item of a category, in pages of 2,000, the pages after the first asked at once. */
export async function loadAllCategoryItems(categoryId: string): Promise<{ items: CatalogItem[]; total: number }> {
  const first = await listCategoryItems(categoryId, ITEM_PAGE_SIZE, 0);
  const rest = await remainingItems(first, (offset) => listCategoryItems(categoryId, ITEM_PAGE_SIZE, offset));
  return { items: first.items.concat(rest), total: first.total };
}

/** The Cleanup view's icon probe: the first 8 items of a category. */
export const probeCategoryItems = (categoryId: string) => listCategoryItems(categoryId, 8, 0);
