// Native icons: one queue bounding the native work to two requests, and the two caches.
import { getNativeFileIcon, probeCategoryItems } from "./commands";

export const ICON_CONCURRENCY = 2;
export const FILE_ICON_CACHE_LIMIT = 128;

type Job = () => Promise<void>;

export class IconQueue {
  private running = 0;
  private readonly waiting: Job[] = [];

  constructor(
    private readonly limit = ICON_CONCURRENCY,
    private readonly fetchIcon: (path: string, size: number, itemId?: string) => Promise<string> = getNativeFileIcon,
  ) {}

  /** Resolves with the image source, or null when the native side had none. */
  request(path: string, size: number, itemId?: string): Promise<string | null> {
    return new Promise((resolve) => {
      this.waiting.push(() =>
        this.fetchIcon(path, size, itemId).then(
          (source) => resolve(source),
          () => resolve(null),
        ),
      );
      this.pump();
    });
  }

  get active(): number {
    return this.running;
  }

  get pending(): number {
    return this.waiting.length;
  }

  private pump(): void {
    while (this.running < this.limit && this.waiting.length > 0) {
      const job = this.waiting.shift() as Job;
      this.running += 1;
      void job().finally(() => {
        this.running = Math.max(0, this.running - 1);
        this.pump();
      });
    }
  }
}

/** A path's own icon is keyed by its item too: two names may read the same and be two files. */
export function fileIconKey(path: string, size: number, perPath = false, itemId?: string): string {
  if (perPath || path.toLowerCase().endsWith(".app"))
    return itemId === undefined ? `${size}:path:${path}` : `${size}:path:${path}#${itemId}`;
  const name = path.slice(path.lastIndexOf("/") + 1);
  const dot = name.lastIndexOf(".");
  const extension = dot > 0 && dot < name.length - 1 ? name.slice(dot + 1).toLowerCase() : "file";
  return `${size}:type:${extension}`;
}

/** At most 128 entries; the oldest inserted goes first. A failure is kept as "no icon". */
export class FileIconCache {
  private readonly entries = new Map<string, Promise<string | null>>();

  constructor(
    private readonly queue: IconQueue,
    private readonly limit = FILE_ICON_CACHE_LIMIT,
  ) {}

  get(path: string, size: number, perPath = false, itemId?: string): Promise<string | null> {
    const key = fileIconKey(path, size, perPath, itemId);
    const cached = this.entries.get(key);
    if (cached) return cached;
    if (this.entries.size >= this.limit) {
      const oldest = this.entries.keys().next().value as string;
      this.entries.delete(oldest);
    }
    const request = this.queue.request(path, size, itemId);
    this.entries.set(key, request);
    return request;
  }

  has(key: string): boolean {
    return this.entries.has(key);
  }

  get size(): number {
    return this.entries.size;
  }
}

export interface IconCategory {
  category_id: string;
  bytes: number;
  mtime_ms: number | null;
}

/** Category icons: the first app bundle, else the first path, among the first 8 items. */
export class CategoryIconCache {
  private readonly entries = new Map<string, Promise<string | null>>();

  constructor(private readonly queue: IconQueue) {}

  static key(category: IconCategory): string {
    return `${category.category_id}:${category.bytes}:${category.mtime_ms ?? 0}`;
  }

  get(category: IconCategory): Promise<string | null> {
    const key = CategoryIconCache.key(category);
    let request = this.entries.get(key);
    if (!request) {
      request = this.load(category.category_id);
      this.entries.set(key, request);
    }
    return request;
  }

  private async load(categoryId: string): Promise<string | null> {
    try {
      const page = await probeCategoryItems(categoryId);
      const item =
        page.items.find((entry) => entry.path?.toLowerCase().endsWith(".app")) ??
        page.items.find((entry) => entry.path);
      return item?.path ? await this.queue.request(item.path, 64, item.id) : null;
    } catch {
      return null;
    }
  }
}

export const iconQueue = new IconQueue();
export const fileIcons = new FileIconCache(iconQueue);
export const categoryIcons = new CategoryIconCache(iconQueue);
