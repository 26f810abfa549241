import { describe, expect, it } from "vitest";
import { FileIconCache, IconQueue, fileIconKey } from "./icons";

function deferredFetcher() {
  const pending: { path: string; resolve: (v: string) => void; reject: (r: unknown) => void }[] = [];
  const fetchIcon = (path: string) => new Promise<string>((resolve, reject) => pending.push({ path, resolve, reject }));
  return { pending, fetchIcon };
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("icon queue", () => {
  it("runs at most two requests and starts the next when one ends, failures included", async () => {
    const { pending, fetchIcon } = deferredFetcher();
    const queue = new IconQueue(2, fetchIcon);
    const results = ["/a", "/b", "/c", "/d"].map((path) => queue.request(path, 64));
    expect(pending.map((p) => p.path)).toEqual(["/a", "/b"]);
    expect(queue.pending).toBe(2);

    pending[0]!.reject("no icon");
    await flush();
    expect(pending.map((p) => p.path)).toEqual(["/a", "/b", "/c"]);
    pending[1]!.resolve("data:b");
    pending[2]!.resolve("data:c");
    await flush();
    pending[3]!.resolve("data:d");
    expect(await Promise.all(results)).toEqual([null, "data:b", "data:c", "data:d"]);
    expect(queue.active).toBe(0);
  });
});

describe("file icon keys", () => {
  it.each([
    ["/Users/u/report.PDF", false, "64:type:pdf"],
    ["/Applications/Mail.App", false, "64:path:/Applications/Mail.App"],
    ["/Users/u/.profile", false, "64:type:file"],
    ["/Users/u/trailing.", false, "64:type:file"],
    ["/Users/u/a.b/noext", false, "64:type:file"],
    ["/Users/u/notes.txt", true, "64:path:/Users/u/notes.txt"],
  ])("%s (per path %s) is %s", (path, perPath, key) => {
    expect(fileIconKey(path, 64, perPath)).toBe(key);
  });

  it("keeps apart two items whose paths read the same", () => {
    const shown = "/Users/u/bad\ufffd\ufffd.app";
    expect(fileIconKey(shown, 64, false, "id-one")).not.toBe(fileIconKey(shown, 64, false, "id-two"));
  });
});

describe("file icon cache", () => {
  it("evicts the oldest entry when a 129th key arrives", async () => {
    const asked: string[] = [];
    const queue = new IconQueue(2, async (path) => {
      asked.push(path);
      return `icon:${path}`;
    });
    const cache = new FileIconCache(queue);
    for (let i = 0; i < 128; i += 1) await cache.get(`/f/file.ext${i}`, 64);
    expect(cache.size).toBe(128);
    expect(cache.has("64:type:ext0")).toBe(true);

    await cache.get("/f/file.ext128", 64);
    expect(cache.size).toBe(128);
    expect(cache.has("64:type:ext0")).toBe(false);
    expect(cache.has("64:type:ext1")).toBe(true);

    // A cached key asks the native side no more; the evicted one asks again.
    await cache.get("/g/other.ext1", 64);
    expect(asked).toHaveLength(129);
    await cache.get("/g/other.ext0", 64);
    expect(asked).toHaveLength(130);
  });
});
