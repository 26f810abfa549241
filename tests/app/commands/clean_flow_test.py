#!/usr/bin/env python3
"""A whole scan and two cleans through `bw-bench invoke` on a fixture home.

scan_disk, list_category_items, preview_clean and run_clean in mode "trash" (the user caches)
and then "permanent" (the user logs): the events in their order, the files moved into
HOME/.Trash or gone, everything else left alone, and history.json and stats.json written.
Usage: clean_flow_test.py BW_BENCH
"""
import json
import os
import queue
import subprocess
import sys
import tempfile
import threading
import unittest

BENCH = None
TIMEOUT_S = 120


class Driver:
    """One `bw-bench invoke` process fed a line at a time; collects what it prints."""

    def __init__(self, home):
        env = {"HOME": home, "PATH": os.path.join(home, "bin"), "LANG": "C.UTF-8"}
        self.proc = subprocess.Popen([BENCH, "invoke"], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, text=True, env=env)
        self.out = queue.Queue()
        self.seen = []
        # Events printed while a reply was awaited, for the next events_until.
        self.pending = []
        self.next_id = 1
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            self.out.put(json.loads(line))
        self.out.put(None)

    def _next(self):
        line = self.out.get(timeout=TIMEOUT_S)
        if line is None:
            raise AssertionError("the driver ended early; printed so far: %s" % self.seen)
        self.seen.append(line)
        return line

    def call(self, cmd, args):
        """Sends one call and returns its reply line; events met on the way are kept."""
        call_id = self.next_id
        self.next_id += 1
        self.proc.stdin.write(json.dumps({"id": call_id, "cmd": cmd, "args": args}) + "\n")
        self.proc.stdin.flush()
        while True:
            line = self._next()
            if line.get("id") == call_id:
                return line
            if "event" in line:
                self.pending.append(line)

    def wait_idle(self):
        """Makes the driver wait, before its next line, until the running job has ended."""
        self.proc.stdin.write(json.dumps({"wait": "idle"}) + "\n")
        self.proc.stdin.flush()

    def events_until(self, name):
        """The events from now up to and including the first one called `name`."""
        events = []
        while True:
            line = self.pending.pop(0) if self.pending else self._next()
            if "event" in line:
                events.append(line)
                if line["event"] == name:
                    return events

    def close(self):
        self.proc.stdin.close()
        code = self.proc.wait(timeout=TIMEOUT_S)
        rest = []
        while (line := self.out.get(timeout=TIMEOUT_S)) is not None:
            rest.append(line)
        return code, rest


def on_disk_bytes(root):
    """Space a tree takes on disk: every folder and file in it, blocks x 512."""
    total = os.lstat(root).st_blocks * 512
    for folder, dirs, files in os.walk(root):
        for name in dirs + files:
            total += os.lstat(os.path.join(folder, name)).st_blocks * 512
    return total


def format_bytes(size):
    """A size as the page writes it: decimal units, one decimal for KB and MB, two above."""
    if size <= 0:
        return "0 B"
    units, decimals = ["B", "KB", "MB", "GB", "TB"], [0, 1, 1, 2, 2]
    value, unit = float(size), 0
    while value >= 1000 and unit < len(units) - 1:
        value /= 1000
        unit += 1
    scale = 10 ** decimals[unit]
    return "%.*f %s" % (decimals[unit], int(value * scale + 0.5) / scale, units[unit])


def write(path, size):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(b"z" * size)


class CleanFlow(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="bw-clean-flow-")
        self.home = self.tmp.name
        os.mkdir(os.path.join(self.home, "bin"))
        self.h = lambda *parts: os.path.join(self.home, *parts)
        write(self.h("Library/Caches/com.example.app/blob.bin"), 20000)
        write(self.h("Library/Caches/com.example.app/sub/index"), 3000)
        write(self.h("Library/Caches/org.example.tool/data"), 9000)
        write(self.h("Library/Logs/example/app.log"), 7000)
        write(self.h("Documents/keep.txt"), 10)
        self.driver = Driver(self.home)

    def tearDown(self):
        if self.driver.proc.poll() is None:
            self.driver.proc.kill()
            self.driver.proc.wait()
        self.tmp.cleanup()

    def ok(self, cmd, args):
        reply = self.driver.call(cmd, args)
        self.assertIn("ok", reply, "%s %s: %s" % (cmd, args, reply))
        return reply["ok"]

    def scan(self):
        self.ok("scan_disk", {})
        events = self.driver.events_until("scan:done")
        self.driver.wait_idle()
        statuses = [(e["payload"]["category_id"], e["payload"]["status"])
                    for e in events if e["event"] == "scan:category"]
        scanning = [c for c, s in statuses if s == "scanning"]
        finals = [c for c, s in statuses if s != "scanning"]
        # Every announcement first, then one final event for each announced category.
        self.assertEqual(statuses[:len(scanning)], [(c, "scanning") for c in scanning])
        self.assertEqual(sorted(finals), sorted(scanning))
        self.assertIn(("user_caches", "ready"), statuses)
        self.assertEqual(list(events[-1]["payload"]), ["duration_ms", "totals_by_tier"])
        return events

    def items(self, category):
        page = self.ok("list_category_items", {"categoryId": category})
        return page["items"]

    def clean(self, ids, mode):
        preview = self.ok("preview_clean", {"itemIds": ids})
        started = self.ok("run_clean", {"itemIds": ids, "mode": mode,
                                        "confirmToken": preview["confirm_token"]})
        self.assertEqual(len(started["job_id"]), 36)
        events = self.driver.events_until("clean:done")
        self.driver.wait_idle()
        return preview, events

    def check_clean_events(self, events, ids, requested, freed=None):
        names = [e["event"] for e in events]
        self.assertEqual(names, ["clean:progress", "clean:item_done"] * len(ids) +
                         ["clean:progress", "clean:done"])
        fracs = [e["payload"]["frac"] for e in events if e["event"] == "clean:progress"]
        self.assertEqual(fracs, [i / len(ids) for i in range(len(ids))] + [1.0])
        done = events[-1]["payload"]
        self.assertEqual(list(done), ["requested_bytes", "freed_bytes", "files_moved", "skipped",
                                      "errors", "partly_cleaned"])
        self.assertEqual(done["requested_bytes"], requested)
        self.assertEqual(done["freed_bytes"], requested if freed is None else freed)
        self.assertEqual(done["skipped"], [])
        return done

    def test_scan_then_trash_then_permanent(self):
        self.scan()
        caches = self.items("user_caches")
        cache_paths = sorted(item["path"] for item in caches)
        self.assertEqual(cache_paths, [self.h("Library/Caches/com.example.app"),
                                       self.h("Library/Caches/org.example.tool")])
        ids = [item["id"] for item in caches]
        preview, events = self.clean(ids, "trash")
        self.assertEqual(preview["bytes"], sum(item["bytes"] for item in caches))
        self.assertEqual([row["display_name"] for row in preview["category_breakdown"]],
                         ["User Caches"])
        first = self.check_clean_events(events, ids, preview["bytes"])
        for name in ("com.example.app", "org.example.tool"):
            self.assertFalse(os.path.exists(self.h("Library/Caches", name)))
            self.assertTrue(os.path.isdir(self.h(".Trash", name)), name)
        self.assertTrue(os.path.isfile(self.h(".Trash/com.example.app/sub/index")))
        self.assertEqual(os.stat(self.h(".Trash")).st_mode & 0o777, 0o700)

        # A second scan no longer finds the caches; the logs go for good.
        self.scan()
        self.assertEqual(self.items("user_caches"), [])
        logs = self.items("user_logs")
        self.assertEqual([item["path"] for item in logs], [self.h("Library/Logs/example")])
        # Removed for good, the folders' own blocks come back too.
        on_disk = on_disk_bytes(self.h("Library/Logs/example"))
        preview, events = self.clean([logs[0]["id"]], "permanent")
        second = self.check_clean_events(events, [logs[0]["id"]], preview["bytes"], on_disk)
        self.assertFalse(os.path.exists(self.h("Library/Logs/example")))
        self.assertFalse(os.path.exists(self.h(".Trash/example")))
        self.assertTrue(os.path.isfile(self.h("Documents/keep.txt")))

        # The same token a second time is refused.
        again = self.driver.call("run_clean", {"itemIds": [logs[0]["id"]], "mode": "permanent",
                                               "confirmToken": preview["confirm_token"]})
        self.assertEqual(again.get("err"), "confirm token invalid or expired")

        code, rest = self.driver.close()
        self.assertEqual(code, 0)
        self.assertEqual(rest, [])

        support = self.h("Library/Application Support/app.brackenwolde.desktop")
        with open(os.path.join(support, "history.json")) as f:
            entries = json.load(f)["entries"]
        self.assertEqual([e["freed_bytes"] for e in entries],
                         [second["freed_bytes"], first["freed_bytes"]])
        self.assertEqual(sorted(entries[1]["item_ids"]), sorted(ids))
        with open(os.path.join(support, "stats.json")) as f:
            stats = f.read()
        self.assertIn(str(first["freed_bytes"] + second["freed_bytes"]), stats)
        self.assertIn("User Logs", stats)

    def test_bytes_named_elsewhere_are_not_promised(self):
        """Hard links: a store linked into a project, a cache holding links to documents, a
        large file with a second name. What has a name outside the selection stays, so the scan
        does not offer it, the review names it, and the clean frees what was promised."""
        def link(source, name):
            os.makedirs(os.path.dirname(name), exist_ok=True)
            os.link(source, name)

        store = self.h("Library/pnpm/store/v10")
        write(os.path.join(store, "files/00/shared"), 100000)
        write(os.path.join(store, "files/01/own"), 50000)
        link(os.path.join(store, "files/00/shared"), self.h("proj/node_modules/.pnpm/shared"))
        bun = self.h(".bun/install/cache")
        write(os.path.join(bun, "pkg@1/index.js"), 40000)
        write(os.path.join(bun, "pkg@1/package.json"), 8000)
        link(os.path.join(bun, "pkg@1/index.js"), self.h("app/node_modules/pkg/index.js"))
        linker = self.h("Library/Caches/com.example.linker")
        write(self.h("Documents/report.bin"), 200000)
        link(self.h("Documents/report.bin"), os.path.join(linker, "report.bin"))
        write(os.path.join(linker, "own.bin"), 10000)
        write(self.h("Documents/big.bin"), 3 * 1024 * 1024)
        link(self.h("Documents/big.bin"), self.h(".snapshots/big.bin"))
        settings = self.ok("get_settings", {})
        self.ok("set_settings", {"settings": dict(settings, large_file_min_bytes=1_048_576)})
        blocks = lambda path: os.lstat(path).st_blocks * 512

        self.scan()
        by_path = {item["path"]: item
                   for category in ("pkg_pnpm", "pkg_bun", "user_caches", "large_files")
                   for item in self.items(category)}
        linked = {store: blocks(os.path.join(store, "files/00/shared")),
                  bun: blocks(os.path.join(bun, "pkg@1/index.js")),
                  linker: blocks(os.path.join(linker, "report.bin")),
                  self.h("Documents/big.bin"): blocks(self.h("Documents/big.bin"))}
        # du's figure for the two stores, the walk's (files only) for the cache, and nothing
        # for the file with a second name.
        offered = {store: on_disk_bytes(store) - linked[store],
                   bun: on_disk_bytes(bun) - linked[bun],
                   linker: blocks(os.path.join(linker, "own.bin")),
                   self.h("Documents/big.bin"): 0}
        self.assertEqual({path: by_path[path]["bytes"] for path in offered}, offered)

        ids = [by_path[path]["id"] for path in offered]
        linker_folder = blocks(linker)
        preview, events = self.clean(ids, "permanent")
        self.assertEqual(preview["bytes"], sum(offered.values()))
        told = "%s of this is hard-linked from elsewhere and is freed only when those copies go"
        self.assertIn(told % format_bytes(sum(linked.values())), preview["warnings"])
        # What left the disk is what was promised, and the cache's folder, which a walk does
        # not count.
        self.check_clean_events(events, ids, preview["bytes"], preview["bytes"] + linker_folder)
        for other in ("proj/node_modules/.pnpm/shared", "app/node_modules/pkg/index.js",
                      "Documents/report.bin", ".snapshots/big.bin"):
            self.assertTrue(os.path.isfile(self.h(other)), other)
        self.assertFalse(os.path.exists(store))


if __name__ == "__main__":
    BENCH = sys.argv.pop(1)
    unittest.main()
