"""The page in the real window on a fixture home with fake tools: boot, the first-run gate,
a scan to "scan:done", the Cleanup view by tier, selection, and a category's drill-down with a
folder expanded and one item rescanned.

The steps share one window and run in order. With BW_E2E_SCREENSHOTS=DIR the Overview, the
Cleanup view, the first-run gate and the drill-down are kept in both themes at 960 and 800 pixels
wide.
"""

import os
import pathlib
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from bw_window import AppWindow  # noqa: E402
from fixture_home import make_home, write  # noqa: E402
from page import Page  # noqa: E402

PROGRAM = os.environ.get("BW_E2E_PROGRAM")
SHOTS = os.environ.get("BW_E2E_SCREENSHOTS")
SCAN_WAIT = 180

GROUP_NAMES = """[...document.querySelectorAll('main section[aria-label]')]
    .map((s) => s.getAttribute('aria-label'))
    .filter((l) => ['Safe', 'Rebuildable', 'Review'].includes(l))"""

GATE = "document.querySelector('[role=dialog][aria-label=\"Choose scan permissions\"]')"
DRILL = "document.querySelector('[role=dialog][aria-label=\"User Caches\"]')"


USER_CACHES_ROW = """[...document.querySelectorAll('main li')].find((li) =>
    li.querySelector('input[aria-label="Select User Caches"]'))"""
USER_CACHES_SIZE = USER_CACHES_ROW + ".querySelector('span.w-24').textContent"


def row_names(group):
    return """[...document.querySelectorAll('main section[aria-label=%s] li input[type=checkbox]')]
                .map((b) => b.getAttribute('aria-label'))""" % group


def drill_rows():
    return ("[...%s.querySelectorAll('li.bw-item')].map((li) => li.querySelector('p').textContent)"
            % DRILL)


class PageFlowTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.TemporaryDirectory(prefix="bw-page-e2e-")
        cls.home, tools = make_home(cls.root.name)
        cls.app = AppWindow(PROGRAM, home=cls.home, path=tools)
        cls.app.__enter__()
        cls.page = Page(cls.app)
        cls.app.driver.set_window_size(960, 720)
        cls.app.wait_for_boot()

    @classmethod
    def tearDownClass(cls):
        cls.app.__exit__(None, None, None)
        cls.root.cleanup()

    def test_1_boot_waits_for_the_first_run_gate(self):
        page = self.page
        page.dialog("Choose scan permissions")
        # The splash is gone and the page shows its frame; no scan has started behind the gate.
        page.wait("!document.getElementById('boot-splash') && "
                  "!document.querySelector('.bw-page-splash')")
        self.assertEqual(page.js("return document.documentElement.dataset.theme"), "dark")
        page.find("nav", "App")
        self.assertFalse(page.js("return !!document.querySelector('[aria-label=\"Scan progress\"]')"))
        self.assertFalse(self.app.invoke("get_settings")["permission_setup_complete"])
        shoot(self.page, "first-run")

    def test_2_start_scan_runs_to_scan_done(self):
        page, app = self.page, self.app
        app.listen("scan:done")
        app.listen("scan:category")
        page.press("Start scan", scope=GATE)
        done = app.wait_for_event("scan:done", timeout=SCAN_WAIT)[0]
        found = done["totals_by_tier"]
        self.assertGreater(found["safe"], 0)
        self.assertGreater(found["rebuildable"], 0)
        self.assertGreater(found["optional"], 0)
        toast = page.wait("""[...document.querySelectorAll('[role=status]')].find((t) =>
                               t.textContent.includes(' found'))""")
        self.assertIn("Review every item before choosing what moves to Trash",
                      toast.get_attribute("textContent"))
        # The toast's "Review results" leads to the Cleanup view (before its 9 seconds are up).
        page.click(page.button("Review results"))
        page.wait("document.querySelector('main h1').textContent === 'Cleanup'")
        self.assertFalse(page.js("return !!document.querySelector('[role=dialog]')"))
        # The answer is kept: the next start scans at once.
        self.assertTrue(app.invoke("get_settings")["permission_setup_complete"])
        page.wait("!document.querySelector('[aria-label=\"Scan progress\"]')")
        page.wait("document.querySelector('header').textContent.includes('Scanned ')")
        page.navigate("Overview")
        page.wait("document.querySelector('main h1').textContent.endsWith(' ready to reclaim')")

    def test_3_cleanup_lists_categories_by_tier(self):
        page = self.page
        page.navigate("Cleanup")
        self.assertEqual(page.wait("(() => { const g = %s; return g.length === 3 && g; })()"
                                   % GROUP_NAMES), ["Safe", "Rebuildable", "Review"])
        safe = page.js("return " + row_names("Safe"))
        for name in ("Select User Caches", "Select User Logs", "Select npm Cache",
                     "Select pip Cache"):
            self.assertIn(name, safe)
        self.assertNotIn("Select Trash", safe)
        rebuildable = page.js("return " + row_names("Rebuildable"))
        self.assertIn("Select Xcode DerivedData", rebuildable)
        self.assertIn("Select Maven Repository Cache", rebuildable)
        self.assertIn("Select Old Downloads Installers", page.js("return " + row_names("Review")))
        # Size, descending: the group's largest category first.
        self.assertEqual(rebuildable[0], "Select Xcode DerivedData")
        # Safe categories start ticked, the others unticked; the action bar shows the choice.
        self.assertTrue(page.find("input", "Select User Caches").is_selected())
        self.assertFalse(page.find("input", "Select Xcode DerivedData").is_selected())
        page.find("#cleanup-action-host section", "Selected cleanup actions")

        # Searching narrows the list; a search that matches nothing says so.
        search = page.find("input", "Search cleanup categories")
        search.send_keys("caches")
        page.wait("(() => { const g = %s; return g.length === 1 && g[0] === 'Safe'; })()"
                  % GROUP_NAMES)
        search.send_keys("zzz")
        page.wait("document.querySelector('main').textContent.includes('No categories match')")
        page.js("const s = arguments[0]; Object.getOwnPropertyDescriptor("
                "HTMLInputElement.prototype, 'value').set.call(s, '');"
                "s.dispatchEvent(new Event('input', {bubbles: true}));", search)
        page.wait("%s.length === 3" % GROUP_NAMES)

    def test_4_selection_follows_the_ticks(self):
        page = self.page
        bar = "#cleanup-action-host section[aria-label=\"Selected cleanup actions\"]"
        before = page.wait("document.querySelector(%r).textContent" % bar)
        page.click(page.find("input", "Select Xcode DerivedData"))
        page.wait("document.querySelector(%r).textContent !== %r" % (bar, before))
        self.assertTrue(page.find("input", "Select Xcode DerivedData").is_selected())
        page.click(page.find("input", "Select Xcode DerivedData"))
        page.wait("document.querySelector(%r).textContent === %r" % (bar, before))
        # The group checkbox over Safe is ticked while every safe category is.
        page.find("input", "Deselect all Safe categories")

    def test_5_drill_down_expands_a_folder_and_rescans_an_item(self):
        page = self.page
        page.navigate("Cleanup")
        size_before = page.js("return " + USER_CACHES_SIZE)
        page.press("Preview exact items in User Caches")
        dialog = page.dialog("User Caches")
        page.wait("%s.length === 2" % drill_rows())
        self.assertEqual(page.js("return " + drill_rows()),
                         ["com.example.editor", "com.example.browser"])  # size, descending
        head = page.wait("%s.querySelector('header p').textContent" % DRILL)
        self.assertTrue(head.endswith(" selected of 2 items"), head)

        # Expanding the ticked folder puts its five files, ticked, in its place.
        page.press("Show sub-items in com.example.editor", scope=DRILL)
        page.wait("%s.length === 6" % drill_rows())
        names = page.js("return " + drill_rows())
        self.assertNotIn("com.example.editor", names)
        self.assertIn("chunk4.bin", names)
        self.assertTrue(page.find("input", "Select chunk4.bin", scope=DRILL).is_selected())

        # Unticking one file lowers the selected figure and leaves the category on.
        selected = page.js("return %s.querySelector('footer').textContent" % DRILL)
        page.click(page.find("input", "Select chunk0.bin", scope=DRILL))
        page.wait("%s.querySelector('footer').textContent !== %r" % (DRILL, selected))
        self.assertFalse(page.find("input", "Select chunk0.bin", scope=DRILL).is_selected())

        # A file grown on disk shows its new size after its own rescan.
        chunk = pathlib.Path(self.home) / "Library" / "Caches" / "com.example.editor" / "chunk0.bin"
        write(chunk, 3_000_000)
        page.press("Rescan only chunk0.bin", scope=DRILL)
        page.wait("""[...%s.querySelectorAll('li.bw-item')].some((li) =>
                       li.textContent.includes('chunk0.bin') && li.textContent.includes('3.0 MB'))"""
                  % DRILL)
        page.wait("!%s.querySelector('.bw-spin')" % DRILL)  # the rescan's mark is cleared
        self.assertEqual(page.js("return document.querySelectorAll('[role=alert]').length"), 0)
        self.assertIsNotNone(dialog)
        shoot(self.page, "drill-down")
        # A sub-item's rescan leaves the category's own figures as they were.
        self.assertEqual(page.js("return " + USER_CACHES_SIZE), size_before)

        # An item gone from disk leaves the list on its rescan, and the category's figures drop.
        shutil.rmtree(pathlib.Path(self.home) / "Library" / "Caches" / "com.example.browser")
        page.press("Rescan only com.example.browser", scope=DRILL)
        page.wait("%s.length === 5" % drill_rows())
        self.assertNotIn("com.example.browser", page.js("return " + drill_rows()))
        self.assertTrue(page.wait("%s.querySelector('header p').textContent" % DRILL)
                        .endswith(" selected of 5 items"))

        # Escape closes the drill-down; the Cleanup row carries the category's new figures.
        self.app.driver.switch_to.active_element.send_keys("\ue00c")
        page.wait("!%s" % DRILL)
        page.wait("%s !== %r" % (USER_CACHES_SIZE, size_before))
        self.assertIn("5 items", page.js("return " + USER_CACHES_ROW + ".textContent"))
        # One file is left out; the others keep the category ticked.
        self.assertTrue(page.find("input", "Select User Caches").is_selected())

    def test_6_screenshots(self):
        if not SHOTS:
            self.skipTest("BW_E2E_SCREENSHOTS is not set")
        for view, label in (("overview", "Overview"), ("cleanup", "Cleanup")):
            self.page.navigate(label)
            shoot(self.page, view)


def shoot(page, name):
    if SHOTS:
        page.shoot_everywhere(SHOTS, name)


if __name__ == "__main__":
    if not PROGRAM:
        sys.exit("BW_E2E_PROGRAM names the program to start")
    unittest.main(verbosity=2)
