"""The cleanup flow in the real window, on a fixture home: review two categories and move them
to the Trash, empty the Trash and read the clean in Impact, delete permanently with DELETE
typed, cancel a clean part way, send feedback to a local service, a clean that leaves a locked
folder where it was (its notice's controls clear of the toasts, the newest toast in sight), a
large file in Documents moved to the Trash, and an installer two categories list counted once,
in the found toast too.

The steps run in order on one window; each one lays out its own files and scans again."""

import json
import os
import pathlib
import re
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from bw_window import AppWindow  # noqa: E402
import layout  # noqa: E402
from page import Page  # noqa: E402
from selenium.common.exceptions import TimeoutException  # noqa: E402
from selenium.webdriver.support.ui import WebDriverWait  # noqa: E402

PROGRAM = os.environ.get("BW_E2E_PROGRAM")
SHOTS = os.environ.get("BW_E2E_SCREENSHOTS")
FEEDBACK_SERVER = pathlib.Path(__file__).resolve().parent.parent / "app" / "feedback" / "https_fixture_server.py"

# The control named `name` (its aria-label, else its text), inside the dialog named `scope`.
FIND = """
const [name, scope] = arguments;
let root = document;
if (scope) {
  root = [...document.querySelectorAll('[role=dialog],[role=alertdialog]')]
    .find((d) => d.getAttribute('aria-label') === scope);
  if (!root) return null;
}
return [...root.querySelectorAll('button, input, textarea')].find(
  (el) => (el.getAttribute('aria-label') || el.textContent.trim()) === name) || null;
"""

# A fake container engine: reports reclaimable space, and holds every prune until released.
DOCKER = """#!/bin/sh
echo "$*" >> "{dir}/docker.log"
case "$*" in
  "system df"*)
    echo '{{"Reclaimable":"120MB (50%)","Type":"Containers"}}'
    echo '{{"Reclaimable":"1.5GB (40%)","Type":"Images"}}'
    echo '{{"Reclaimable":"300MB","Type":"Build Cache"}}'
    ;;
  *prune*)
    touch "{dir}/prune-started"
    while [ ! -e "{dir}/release" ]; do sleep 0.1; done
    ;;
esac
"""


def write_tree(root, files):
    for relative, size in files.items():
        path = root / relative
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(b"x" * size)


def allocated(root, folders=False):
    """Bytes on disk under root, as the scan measures them: the Trash's entries are measured
    whole, folders included; a cache item counts its files."""
    return sum(path.lstat().st_blocks * 512 for path in root.rglob("*") if folders or path.is_file())


def size_text(size):
    """The page's size text for the sizes these steps use (KB and MB)."""
    return "%.1f KB" % (size / 1000) if size < 1_000_000 else "%.1f MB" % (size / 1_000_000)


def tree(root):
    if not root.exists():
        return []
    return sorted(str(path.relative_to(root)) for path in root.rglob("*") if path.is_file())


class CleanupFlowTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory(prefix="bw-e2e-clean-")
        work = pathlib.Path(cls.work.name)
        cls.home = work / "home"
        cls.home.mkdir()
        cls.bin = work / "bin"
        cls.bin.mkdir()
        cls.tools = work / "tools"
        cls.tools.mkdir()
        # The machine's own package tools stay out of the fixture: these answer nothing.
        for name in ("npm", "pip", "pip3", "mvn"):
            stub = cls.bin / name
            stub.write_text("#!/bin/sh\nexit 1\n")
            stub.chmod(0o755)
        docker = cls.bin / "docker"
        docker.write_text(DOCKER.format(dir=cls.tools))
        docker.chmod(0o755)

        cls.service_dir = work / "service"
        cls.service_dir.mkdir()
        cls.service = subprocess.Popen(["/usr/bin/python3", str(FEEDBACK_SERVER), str(cls.service_dir)],
                                       stdout=subprocess.DEVNULL)
        deadline = time.monotonic() + 30
        while not (cls.service_dir / "port").exists():
            if time.monotonic() > deadline or cls.service.poll() is not None:
                raise RuntimeError("the feedback service did not start")
            time.sleep(0.05)
        port = (cls.service_dir / "port").read_text().strip()

        cls.app = AppWindow(PROGRAM, home=cls.home, path=cls.bin, env={
            "BRACKENWOLDE_API_URL": "https://127.0.0.1:%s/created" % port,
            "BRACKENWOLDE_AUTOMATION_ROOTS": str(cls.service_dir / "root.pem"),
        })
        cls.app.__enter__()
        cls.app.wait_for_boot()
        cls.driver = cls.app.driver
        for event in ("scan:done", "clean:done", "clean:item_done"):
            cls.app.listen(event)

    @classmethod
    def tearDownClass(cls):
        cls.app.__exit__(None, None, None)
        (cls.tools / "release").touch()
        cls.service.terminate()
        cls.service.wait(10)
        cls.work.cleanup()

    # -- page helpers -----------------------------------------------------------------------
    def control(self, name, scope=None, enabled=True, timeout=30):
        def found(driver):
            element = driver.execute_script(FIND, name, scope)
            if element is None or (enabled and not element.is_enabled()):
                return False
            return element
        try:
            return WebDriverWait(self.driver, timeout).until(found)
        except TimeoutException:
            # Say what the page showed instead, so that a failure on a busy machine explains itself.
            shown = self.driver.execute_script("return document.body.innerText")
            raise AssertionError("no %s control %r in %r; the page shows:\n%s"
                                 % ("enabled" if enabled else "", name, scope, shown)) from None

    def press(self, name, scope=None):
        self.driver.execute_script("arguments[0].click()", self.control(name, scope))

    def go(self, view):
        """Shows a view through the sidebar (its entries carry badges after their names)."""
        button = self.app.wait_for(
            "[...document.querySelectorAll('nav[aria-label=App] button')]"
            ".find((b) => b.querySelector('span').textContent === %r)" % view)
        self.driver.execute_script("arguments[0].click()", button)

    def dialog_text(self, label):
        return self.app.wait_for(
            "(() => { const d = [...document.querySelectorAll('[role=dialog],[role=alertdialog]')]"
            ".find((e) => e.getAttribute('aria-label') === %r); return d && d.textContent; })()" % label)

    def no_dialog(self, label):
        self.app.wait_for(
            "![...document.querySelectorAll('[role=dialog],[role=alertdialog]')]"
            ".some((e) => e.getAttribute('aria-label') === %r)" % label)

    def scan(self):
        """Starts a full scan from the top bar and waits for its end."""
        seen = len(self.app.events("scan:done"))
        self.press("Scan")
        self.app.wait_for_event("scan:done", seen + 1, timeout=60)
        self.app.wait_for("!document.querySelector('[aria-label=\"Scan progress\"]')")

    def wait_clean(self):
        seen = len(self.app.events("clean:done"))
        return lambda: self.app.wait_for_event("clean:done", seen + 1, timeout=60)[-1]

    def set_category(self, display_name, on):
        box = self.control("Select %s" % display_name)
        if box.is_selected() != on:
            self.driver.execute_script("arguments[0].click()", box)
        WebDriverWait(self.driver, 10).until(
            lambda d: self.control("Select %s" % display_name).is_selected() == on)

    def only_category(self, display_name):
        """Ticks one category of the Cleanup view and unticks every other one that can be."""
        names = self.driver.execute_script(
            "return [...document.querySelectorAll('.bw-row input[type=checkbox]')]"
            ".filter((b) => !b.disabled).map((b) => b.getAttribute('aria-label'))")
        for name in names:
            self.set_category(name[len("Select "):], name == "Select " + display_name)

    def toast_parts(self, title):
        """The texts of the toast titled `title`, once it shows."""
        toast = self.app.wait_for(
            "[...document.querySelectorAll('.bw-toast')].find((t) => "
            "t.querySelector('p').textContent === %r)" % title)
        return self.driver.execute_script(
            "return [...arguments[0].querySelectorAll('p')].map((p) => p.textContent)", toast)

    def found_toasts(self):
        """The titles of the scans' "found" toasts, once one shows."""
        return self.app.wait_for(
            "(() => { const t = [...document.querySelectorAll('.bw-toast > p:first-child')]"
            ".map((p) => p.textContent).filter((t) => t.endsWith(' found')); return t.length && t; })()")

    def dismiss_toasts(self):
        """Dismisses every toast shown, so a later toast_parts reads only what comes next."""
        self.driver.execute_script(
            "document.querySelectorAll('.bw-toast').forEach((t) => "
            "[...t.querySelectorAll('button')].find((b) => b.textContent === 'Dismiss').click())")
        self.app.wait_for("document.querySelectorAll('.bw-toast').length === 0")

    def immutable(self, path):
        """Marks a path immutable, undone when the step ends; False where the file system refuses."""
        marked = subprocess.run(["chattr", "+i", str(path)], capture_output=True, text=True)
        if marked.returncode != 0:
            print("cannot mark %s immutable here: %s" % (path, marked.stderr.strip() or "chattr failed"),
                  file=sys.stderr)
            return False
        self.addCleanup(subprocess.run, ["chattr", "-i", str(path)], check=False)
        return True

    def shot(self, name):
        if SHOTS:
            Page(self.app).shoot_everywhere(SHOTS, name)

    def start(self):
        """The first run asks about access once; afterwards the scan starts by itself."""
        if not getattr(CleanupFlowTest, "_started", False):
            self.press("Start scan", "Choose scan permissions")
            self.app.wait_for_event("scan:done", 1, timeout=60)
            CleanupFlowTest._started = True

    # -- the flow ---------------------------------------------------------------------------
    def test_1_review_two_categories_and_move_them_to_the_trash(self):
        caches = self.home / "Library" / "Caches"
        logs = self.home / "Library" / "Logs"
        write_tree(caches, {"com.example.viewer/cache.db": 40_000, "com.example.viewer/blobs/a": 25_000,
                            "org.sample.editor/index": 60_000})
        write_tree(logs, {"viewer/viewer.log": 12_000, "editor.log": 8_000})
        cache_bytes, log_bytes = allocated(caches), allocated(logs)
        total = cache_bytes + log_bytes
        CleanupFlowTest.moved = total
        self.start()
        self.scan()
        self.go("Cleanup")
        self.set_category("User Caches", True)
        self.set_category("User Logs", True)
        self.press("Review cleanup")
        text = self.dialog_text("Clean selected items")
        self.assertIn("Review selected cleanup", text)
        self.assertIn("5 items, %s selected. Nothing has moved yet." % size_text(total), text)
        self.assertIn("User Caches3 items%sReview files" % size_text(cache_bytes), text)
        self.assertIn("User Logs2 items%sReview files" % size_text(log_bytes), text)
        # The categories' hints, once each, as the preview's warnings.
        self.assertIn("Apps recreate these caches on next launch.", text)
        self.press("Review files in User Caches", "Clean selected items")
        self.app.wait_for("document.querySelector('[aria-label=\"Files in User Caches\"]')")
        self.shot("review-dialog")

        done = self.wait_clean()
        self.press("Move to Trash", "Clean selected items")
        result = done()
        self.assertEqual(result["freed_bytes"], total)
        self.assertEqual(result["skipped"], [])
        self.no_dialog("Clean selected items")
        self.assertEqual(tree(caches), [])
        self.assertEqual(tree(logs), [])
        self.assertEqual(tree(self.home / ".Trash"), [
            "com.example.viewer/blobs/a", "com.example.viewer/cache.db", "editor.log",
            "org.sample.editor/index", "viewer/viewer.log"])
        self.app.wait_for("[...document.querySelectorAll('[role=status]')].some((t) => "
                          "t.textContent.includes('Moved to Trash') && t.textContent.includes("
                          "'%s moved. Empty Trash when you’re ready to free disk space.'))"
                          % size_text(total))
        self.assertIn("Moved %s to Trash. Empty Trash to free space on disk." % size_text(total),
                      self.driver.execute_script("return document.body.textContent"))

    def test_2_empty_the_trash_and_read_the_clean_in_impact(self):
        self.start()
        self.app.wait_for_event("scan:done", len(self.app.events("scan:done")), timeout=60)
        self.scan()
        self.go("Overview")
        button = self.app.wait_for("[...document.querySelectorAll('button')].find((b) => "
                                   "b.textContent.startsWith('Empty Trash') && !b.disabled)")
        self.driver.execute_script("arguments[0].click()", button)
        text = self.dialog_text("Empty Trash?")
        in_trash = allocated(self.home / ".Trash", folders=True)
        self.assertIn("This permanently deletes 4 items and %s already in Trash. You cannot undo this."
                      % size_text(in_trash), text)
        self.press("Empty Trash", "Empty Trash?")
        self.no_dialog("Empty Trash?")
        self.assertEqual(list((self.home / ".Trash").iterdir()), [])
        self.app.wait_for("[...document.querySelectorAll('[role=status]')].some((t) => "
                          "t.textContent.includes('Trash emptied') && "
                          "t.textContent.includes('%s permanently freed from disk.'))"
                          % size_text(in_trash))

        self.press("Impact")
        text = self.dialog_text("Impact")
        self.assertIn("Space recovered", text)
        self.assertIn("Reclaimed across 2 cleanups since", text)
        self.assertIn("I've reclaimed %s with Brackenwolde across 2 cleanups." % size_text(self.moved + in_trash), text)
        self.assertIn("Cleanup journal", text)
        self.shot("impact-dialog")
        self.press("Close impact", "Impact")
        self.no_dialog("Impact")

    def test_3_delete_permanently_with_delete_typed(self):
        logs = self.home / "Library" / "Logs"
        write_tree(logs, {"daemon/old.log": 30_000, "daemon/older.log": 20_000})
        # Removed for good: the daemon folder's own blocks come back with its files.
        deleted = allocated(logs, folders=True)
        self.start()
        self.scan()
        self.go("Cleanup")
        self.set_category("User Caches", False) if self.driver.execute_script(
            FIND, "Select User Caches", None) else None
        self.set_category("User Logs", True)
        self.press("Review cleanup")
        self.press("Delete permanently", "Clean selected items")
        field = self.control("Type DELETE to confirm", "Clean selected items")
        self.assertFalse(self.control("Delete permanently", "Clean selected items", enabled=False).is_enabled())
        field.send_keys("delete")
        self.assertFalse(self.control("Delete permanently", "Clean selected items", enabled=False).is_enabled())
        field.clear()
        field.send_keys("DELETE")
        self.shot("review-permanent-section")
        done = self.wait_clean()
        self.press("Delete permanently", "Clean selected items")
        result = done()
        self.assertEqual(result["freed_bytes"], deleted)
        self.assertEqual(tree(logs), [])
        self.assertFalse((self.home / ".Trash").exists() and any((self.home / ".Trash").iterdir()))
        # The page tells what happened: freed, not moved, and nothing to empty.
        parts = ("[...arguments[0].querySelectorAll('p, span, button')]"
                 ".map((e) => e.textContent.trim()).filter((t) => t)")
        toast = self.app.wait_for(
            "[...document.querySelectorAll('[role=status]')].find((t) => "
            "t.textContent.startsWith('Deleted permanently'))")
        self.assertEqual(self.driver.execute_script("return " + parts, toast),
                         ["Deleted permanently", "%s freed." % size_text(deleted), "Dismiss"])
        notice = self.app.wait_for(
            "[...document.querySelectorAll('.bw-notice')].find((n) => n.textContent.startsWith('Deleted'))")
        self.assertEqual(self.driver.execute_script("return " + parts, notice),
                         ["Deleted %s permanently." % size_text(deleted), "Dismiss"])
        # The top bar, with the lifetime figure of three cleans beside the volume, fits the
        # default width.
        page = Page(self.app)
        layout.set_width(page, 960)
        self.assertEqual(page.js(layout.TOP_BAR_CUTS), [])
        self.assertTrue(page.js("return [...document.querySelectorAll('.bw-topbar button')].some("
                                "(b) => b.innerText.trim() === 'Local and private')"))

    def test_4_a_cancelled_clean_leaves_the_remaining_items_untouched(self):
        self.start()
        self.scan()
        self.go("Cleanup")
        if self.driver.execute_script(FIND, "Select User Caches", None):
            self.set_category("User Caches", False)
        if self.driver.execute_script(FIND, "Select User Logs", None):
            self.set_category("User Logs", False)
        self.set_category("Docker Unused", True)
        self.press("Review cleanup")
        # Tool actions count no files of their own.
        self.assertIn("0 items, 1.92 GB selected.", self.dialog_text("Clean selected items"))
        self.press("Move to Trash", "Clean selected items")
        # At 1.92 GB the large-selection question does not come up; the first prune runs.
        deadline = time.monotonic() + 30
        while not (self.tools / "prune-started").exists():
            self.assertLess(time.monotonic(), deadline, "the first prune never started")
            time.sleep(0.1)
        done = self.wait_clean()
        self.press("Cancel")
        # The cancel is asked for while the first prune runs, which it stops.
        result = done()
        prunes = [line for line in (self.tools / "docker.log").read_text().splitlines() if "prune" in line]
        self.assertEqual(prunes, ["container prune -f"])
        self.assertEqual([(s["item_id"], s["reason"]) for s in result["skipped"]],
                         [("docker:prune_containers", "cancelled"), ("docker:prune_images", "cancelled"),
                          ("docker:prune_build_cache", "cancelled")])
        self.no_dialog("Clean selected items")
        # Told as the cancel it was, not as prunes that failed.
        self.app.wait_for("[...document.querySelectorAll('[role=status]')].some((t) => "
                          "t.textContent.includes('Clean cancelled') && "
                          "t.textContent.includes('Nothing was removed.'))")
        self.assertNotIn("could not be removed", self.driver.execute_script("return document.body.textContent"))

    def test_5_feedback_reaches_the_service(self):
        self.start()
        self.driver.execute_script("window.__BRACKENWOLDE__.__dispatch('menu:feedback', 'feedback')")
        self.dialog_text("Send feedback")
        email = self.driver.execute_script(
            "return document.querySelector('[aria-label=\"Send feedback\"] input[type=email]')")
        email.send_keys("tester@example.org")
        message = self.driver.execute_script(
            "return document.querySelector('[aria-label=\"Send feedback\"] textarea')")
        message.send_keys("The review list scrolled smoothly.")
        self.press("Send feedback", "Send feedback")
        self.app.wait_for(
            "document.querySelector('[aria-label=\"Send feedback\"] [role=status]')", timeout=40)
        text = self.dialog_text("Send feedback")
        self.assertIn("Message saved. Email delivery is unavailable right now, so a reply may take longer.", text)
        requests = [json.loads(line) for line in
                    (self.service_dir / "requests.jsonl").read_text().splitlines()]
        self.assertEqual([r["path"] for r in requests], ["/created/v1/feedback"])
        self.assertEqual(json.loads(requests[0]["body"]), {
            "app_version": "0.2.4", "email": "tester@example.org", "kind": "feedback",
            "message": "The review list scrolled smoothly.", "os": "macos"})
        self.press("Done", "Send feedback")

    def test_6_a_partly_failed_clean_says_what_moved_and_what_stayed(self):
        caches = self.home / "Library" / "Caches"
        write_tree(caches, {"com.example.free/cache.db": 40_000, "com.example.locked/blob": 60_000})
        free, locked = caches / "com.example.free", caches / "com.example.locked"
        if not self.immutable(locked):
            self.skipTest("the file system refuses chattr +i: no partly failed clean to show")
        free_bytes, locked_bytes = allocated(free), allocated(locked)
        self.start()
        self.scan()
        scans = len(self.app.events("scan:done"))
        self.go("Cleanup")
        self.only_category("User Caches")
        self.press("Review cleanup")
        self.assertIn("2 items, %s selected." % size_text(free_bytes + locked_bytes),
                      self.dialog_text("Clean selected items"))
        done = self.wait_clean()
        self.press("Move to Trash", "Clean selected items")
        result = done()
        self.assertEqual(result["freed_bytes"], free_bytes)
        self.assertEqual([skip["path"] for skip in result["skipped"]], [str(locked)])
        # On disk: the free folder in the Trash, the locked one where it was.
        self.assertEqual(tree(locked), ["blob"])
        self.assertFalse(free.exists())
        self.assertTrue((self.home / ".Trash" / "com.example.free" / "cache.db").is_file())
        self.assertFalse((self.home / ".Trash" / "com.example.locked").exists())

        told = "Moved %s to Trash. 1 item could not be moved (%s)." % (size_text(free_bytes), size_text(locked_bytes))
        self.assertEqual(self.toast_parts("Some items were not moved"), ["Some items were not moved", told])
        notice = self.app.wait_for("document.querySelector('[aria-label=\"Last clean\"]')")
        self.assertEqual(self.driver.execute_script("return arguments[0].querySelector('p').textContent", notice),
                         told)
        self.press("Show skipped items")
        skipped = self.app.wait_for(
            "(() => { const l = document.querySelector('[aria-label=\"Skipped items\"]');"
            " return l && [...l.querySelectorAll('li')].map((i) => i.innerText.replace(/\\s+/g, ' ')); })()")
        self.assertEqual(len(skipped), 1)
        self.assertTrue(skipped[0].startswith("com.example.locked "), skipped)
        self.assertIn("Operation not permitted", skipped[0])

        # The rescan's "found" toast, and those of later scan ends, come one at a time, and no
        # toast stands over the notice's controls, in the smallest window either.
        self.app.wait_for_event("scan:done", scans + 1, timeout=60)
        self.found_toasts()
        for _ in range(2):
            self.driver.execute_script(
                "window.__BRACKENWOLDE__.__dispatch('scan:done', {duration_ms: 1000, totals_by_tier: "
                "{safe: 0, rebuildable: 0, optional: 0, dangerous: 0}})")
        self.app.wait_for("document.querySelectorAll('.bw-toast').length === 2")
        try:
            for width, height in ((960, 720), (720, 520)):
                self.driver.set_window_size(width, height)
                self.app.wait_for("window.innerWidth === %d" % width)
                self.assertEqual(len(self.found_toasts()), 1)
                self.assertEqual(self.driver.execute_script(layout.COVERED, "[aria-label='Last clean'] button"), [],
                                 "at %d x %d" % (width, height))
                # The found toast came last: where the two do not fit, it is the one in sight.
                self.assertEqual(self.driver.execute_script(layout.NEWEST_TOAST_HIDDEN), [],
                                 "at %d x %d" % (width, height))
        finally:
            self.driver.set_window_size(960, 720)
        self.shot("partial-clean-notice")

    def test_7_a_large_file_in_documents_moves_to_the_trash(self):
        film = self.home / "Documents" / "Reports" / "archive.mov"
        film.parent.mkdir(parents=True, exist_ok=True)
        film.write_bytes(b"m" * 11_000_000)
        # Old enough and over 10 MiB: listed under the default thresholds.
        old = time.time() - 200 * 86_400
        os.utime(film, (old, old))
        size = film.stat().st_blocks * 512
        self.start()
        self.scan()
        self.go("Large Files")
        box = self.control("Select archive.mov")
        self.driver.execute_script("arguments[0].click()", box)
        self.press("Review cleanup")
        self.assertIn("1 file, %s selected." % size_text(size), self.dialog_text("Review selected files"))
        # An earlier step's "Moved to Trash" may still be showing.
        self.dismiss_toasts()
        done = self.wait_clean()
        self.press("Move to Trash", "Review selected files")
        result = done()
        self.assertEqual(result["skipped"], [])
        self.assertEqual(result["freed_bytes"], size)
        self.assertFalse(film.exists())
        self.assertTrue((self.home / "Documents" / "Reports").is_dir())
        self.assertEqual((self.home / ".Trash" / "archive.mov").stat().st_size, 11_000_000)
        self.assertEqual(self.toast_parts("Moved to Trash"), [
            "Moved to Trash", "%s moved. Empty Trash when you’re ready to free disk space." % size_text(size)])

    def test_8_an_installer_two_categories_list_is_counted_and_cleaned_once(self):
        installer = self.home / "Downloads" / "Setup-3.0.pkg"
        installer.parent.mkdir(parents=True, exist_ok=True)
        installer.write_bytes(b"p" * 2_097_152)
        old = time.time() - 120 * 86_400
        os.utime(installer, (old, old))
        settings = self.app.invoke("get_settings")
        # Over the large-file minimum as well: "Large & Old Files" lists it under the same id.
        self.app.invoke("set_settings", {"settings": dict(settings, large_file_min_bytes=1_048_576)})
        self.start()
        self.dismiss_toasts()
        self.scan()
        # The scan's toast counts the installer once, as the Overview's heading does.
        found = self.found_toasts()
        self.go("Overview")
        heading = self.app.wait_for("document.querySelector('main h1').textContent")
        self.assertEqual([heading.replace(" ready to reclaim", " found")], found)
        self.go("Cleanup")
        self.only_category("Old Downloads Installers")
        self.set_category("Large & Old Files", True)
        bar = self.app.wait_for(
            "(() => { const s = document.querySelector('[aria-label=\"Selected cleanup actions\"]');"
            " return s && s.textContent; })()")
        shown = re.search(r"Selected\s*(\S+ \S+)", bar).group(1)
        self.press("Review cleanup")
        text = self.dialog_text("Clean selected items")
        reviewed = re.search(r"items?, (\S+ \S+) selected", text).group(1)
        # The action bar and the review count the installer once, as the preview does.
        self.assertEqual(shown, reviewed)
        self.dismiss_toasts()
        done = self.wait_clean()
        self.press("Move to Trash", "Clean selected items")
        result = done()
        self.assertEqual(result["skipped"], [])
        self.assertEqual(result["errors"], [])
        self.assertEqual(size_text(result["requested_bytes"]), reviewed)
        self.assertFalse(installer.exists())
        self.assertEqual([p.name for p in (self.home / ".Trash").glob("Setup-3.0*")], ["Setup-3.0.pkg"])
        self.app.invoke("set_settings", {"settings": settings})


if __name__ == "__main__":
    if not PROGRAM:
        sys.exit("BW_E2E_PROGRAM names the program to start")
    unittest.main(verbosity=2, failfast=True)
