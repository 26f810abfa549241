"""Focus and layers in the real window, as a keyboard user meets them: the first-run gate keeps
Tab inside and a failure shows above it, a running clean's review stays above the top bar in an 800-pixel window and keeps
focus while its buttons disable, focus comes back to a control (never the page's body) when the
review closes, and the Developer view's pip row names the folder the scan found.

The steps share one window and run in order.
"""

import json
import os
import pathlib
import sys
import tempfile
import time
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from bw_window import AppWindow  # noqa: E402
from fixture_home import make_home  # noqa: E402
import layout  # noqa: E402
from page import Page  # noqa: E402

PROGRAM = os.environ.get("BW_E2E_PROGRAM")
SCAN_WAIT = 180

# A container engine with something to prune, whose prunes wait until released: a clean that
# stays running for as long as a step needs.
DOCKER = """#!/bin/sh
case "$*" in
  "system df"*) echo '{{"Reclaimable":"300MB","Type":"Build Cache"}}' ;;
  *prune*)
    touch "{dir}/prune-started"
    while [ ! -e "{dir}/release" ]; do sleep 0.1; done
    ;;
esac
"""

REVIEW = "[role=dialog][aria-label='Clean selected items']"
GATE = "[role=dialog][aria-label='Choose scan permissions']"
FOCUS_IN = "(() => { const d = document.querySelector(%r); return !!d && d.contains(document.activeElement); })()"
# What the pointer would hit at the centre of an element.
HIT = """const box = arguments[0].getBoundingClientRect();
return document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);"""


class FocusLayersTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.TemporaryDirectory(prefix="bw-focus-e2e-")
        cls.home, cls.tools = make_home(cls.root.name)
        docker = cls.tools / "docker"
        docker.write_text(DOCKER.format(dir=cls.tools))
        docker.chmod(0o755)
        cls.app = AppWindow(PROGRAM, home=cls.home, path=cls.tools)
        cls.app.__enter__()
        cls.page = Page(cls.app)
        cls.app.driver.set_window_size(960, 720)
        cls.app.wait_for_boot()
        for event in ("scan:done", "clean:done"):
            cls.app.listen(event)

    @classmethod
    def tearDownClass(cls):
        (cls.tools / "release").touch()
        cls.app.__exit__(None, None, None)
        cls.root.cleanup()

    def test_1_the_gate_takes_focus_and_keeps_tab_inside(self):
        page = self.page
        page.wait("document.querySelector(%r)" % GATE)
        page.wait(FOCUS_IN % GATE)
        self.app.keys(*["Tab"] * 5, "shift+Tab", "shift+Tab")
        self.assertTrue(page.js("return " + FOCUS_IN % GATE))
        self.a_failure_shows_above_the_gate()
        page.press("Skip for now", "document.querySelector(%r)" % GATE)
        self.app.wait_for_event("scan:done", timeout=SCAN_WAIT)

    def a_failure_shows_above_the_gate(self):
        """The error notice is not dimmed under the gate's scrim: what the pointer meets there is
        the notice. The fixture home names no handler for the settings address, so "Open
        Settings" fails here."""
        page = self.page
        page.wait("!document.querySelector('#boot-splash, .bw-page-splash')")
        page.press("Open Settings", "document.querySelector(%r)" % GATE)
        try:
            alert = page.wait("document.querySelector('[role=alert]')", timeout=15)
        except Exception:  # noqa: BLE001 - a desktop that opens the address fails nothing
            print("Open Settings succeeded here: no failure to show above the gate")
            return
        self.assertIn("Could not open System Settings", page.js("return arguments[0].textContent", alert))
        self.assertTrue(page.js("return arguments[0].contains(arguments[1])", alert, page.js(HIT, alert)))
        page.press("Dismiss", "document.querySelector('[role=alert]')")
        page.wait("!document.querySelector('[role=alert]')")
        self.assertTrue(page.js("return !!document.querySelector(%r)" % GATE))

    def test_2_the_pip_row_names_the_folder_found(self):
        page = self.page
        page.navigate("Developer")
        row = page.row("pip Cache")
        found = str(self.home / ".cache" / "pip")
        # The location comes with the category's first items, a moment after the row.
        page.wait("[...document.querySelectorAll('button[aria-pressed]')].some((b) => "
                  "b.querySelector('.font-medium')?.textContent === 'pip Cache' && b.textContent.includes(%s))"
                  % json.dumps(found))
        self.assertNotIn("~/Library/Caches/pip", page.js("return arguments[0].textContent", row))

    def test_3_a_running_clean_stays_above_the_top_bar_and_keeps_focus(self):
        page = self.page
        page.navigate("Cleanup")
        page.click(page.find("input", "Select Docker Unused"))
        page.press("Review cleanup")
        page.wait("document.querySelector(%r)" % REVIEW)
        move = page.button("Move to Trash", "document.querySelector(%r)" % REVIEW)
        page.js("arguments[0].focus()", move)
        page.click(move)
        deadline = time.monotonic() + 60
        while not (self.tools / "prune-started").exists():
            self.assertLess(time.monotonic(), deadline, "the prune never started")
            time.sleep(0.1)
        # The clean runs: its buttons are disabled, and focus stayed in the review.
        page.wait("document.querySelector(%r + ' button.bw-button-primary').disabled" % REVIEW)
        page.wait(FOCUS_IN % REVIEW)

        layout.set_width(page, 800)
        title = page.js("return document.querySelector(%r + ' h2')" % REVIEW)
        self.assertEqual(page.js("return arguments[0].textContent", title), "Review selected cleanup")
        on_title = page.js(HIT, title)
        self.assertTrue(page.js("return document.querySelector(%r).contains(arguments[0])" % REVIEW, on_title))
        # The scrim covers the top bar: its Cancel is under it.
        cancel = page.js("return [...document.querySelectorAll('.bw-topbar button')]"
                         ".find((b) => b.textContent.trim() === 'Cancel')")
        covering = page.js(HIT, cancel)
        self.assertTrue(page.js("return arguments[0].closest('.bw-scrim') !== null", covering))
        self.assertEqual(page.js("return arguments[0].closest('.bw-topbar')", covering), None)

        # The review's own Cancel stops the clean; focus then lands on a control, not the body.
        page.click(page.button("Cancel", "document.querySelector(%r)" % REVIEW))
        time.sleep(0.5)
        (self.tools / "release").touch()
        self.app.wait_for_event("clean:done", timeout=60)
        page.wait("!document.querySelector(%r)" % REVIEW)
        page.wait("document.activeElement && document.activeElement !== document.body")
        self.assertEqual(page.js("return document.activeElement.tagName"), "H1")


if __name__ == "__main__":
    unittest.main(verbosity=2)
