"""The page for users of assistive technology and of enlarged text, in the real window: axe-core
finds no critical or serious violation on any view or dialog in either theme; the top bar's lines
never run into each other above 820 pixels; text fields and selects show a focus ring; and at
150% and 200% zoom, in the smallest window and at 1280 x 800, the sidebar's last entry, the action
bars' buttons and the dialogs' footer buttons stay within reach (a toast covers none of the
action bars' buttons), and the sidebar's entries keep
their labels as their names, the Cleanup count describing its entry.

With BW_E2E_SCREENSHOTS set, the views and the review dialog are kept at 200% in both themes as
NAME-THEME-1280-zoom200.png.
"""

import json
import os
import pathlib
import re
import sys
import tempfile
import time
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from axe_audit import audit  # noqa: E402
from bw_window import AppWindow  # noqa: E402
from fixture_home import add_applications, make_home  # noqa: E402
import layout  # noqa: E402
from page import Page  # noqa: E402

PROGRAM = os.environ.get("BW_E2E_PROGRAM")
SHOTS = os.environ.get("BW_E2E_SCREENSHOTS")
SCAN_WAIT = 180
# Each view, and what it shows once its rows have arrived.
VIEWS = (
    ("Overview", "main h1"),
    ("Cleanup", "main [aria-label^='Preview exact items in ']"),
    ("Developer", "main li button[aria-pressed]"),
    ("Large Files", "ul[aria-label=Files] li"),
    ("Applications", "main li button[aria-label^='Reveal in Finder']"),
    ("Settings", "main [role=switch]"),
)
SMALLEST = (720, 520)
# The sidebar's buttons as assistive technology names them: each entry by its label alone; the
# Cleanup badge's count describes its entry.
SIDEBAR = ("Overview", "Cleanup", "Developer", "Large Files", "Applications", "Settings",
           "Privacy and safety How cleanup works")
COUNT = re.compile(r"[\d,]+ categor(y|ies) with findings")
DESCRIPTION = """
const id = arguments[0].getAttribute('aria-describedby');
return id && document.getElementById(id).textContent;
"""
REVIEW = "Clean selected items"

# Each control inside the window and on top where it is, once scrolled to: what a user can reach.
# A script may scroll a box that clips its overflow; a user cannot, so that counts as out of reach.
UNREACHABLE = """
const controls = [...document.querySelectorAll(arguments[0])];
const scope = arguments[1] ? document.querySelector(arguments[1]) : null;
const faults = [];
for (const el of controls) {
  el.scrollIntoView({block: 'nearest', inline: 'nearest'});
  const r = el.getBoundingClientRect();
  const s = scope ? scope.getBoundingClientRect() : {left: 0, top: 0, right: innerWidth, bottom: innerHeight};
  const name = (el.getAttribute('aria-label') || el.textContent).trim().slice(0, 40);
  let clipped = null;
  for (let box = el.parentElement; box; box = box.parentElement) {
    const style = getComputedStyle(box);
    if ((box.scrollTop || box.scrollLeft) && [style.overflowX, style.overflowY].some((o) => o === 'hidden' || o === 'clip')) {
      clipped = box;
      box.scrollTop = 0;
      box.scrollLeft = 0;
    }
  }
  if (clipped) faults.push(name + ' lies beyond a box that does not scroll');
  else if (r.left < Math.max(0, s.left) - 0.5 || r.right > Math.min(innerWidth, s.right) + 0.5 ||
      r.top < Math.max(0, s.top) - 0.5 || r.bottom > Math.min(innerHeight, s.bottom) + 0.5)
    faults.push(name + ' at ' + [r.left, r.top, r.right, r.bottom].map(Math.round) + ' outside ' +
                [s.left, s.top, s.right, s.bottom].map(Math.round));
  else {
    const top = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    if (!el.contains(top))
      faults.push(name + ' is covered by ' + (top ? top.tagName.toLowerCase() + '.' + String(top.className).split(' ').slice(0, 3).join('.') : 'nothing'));
  }
}
return faults;
"""

# Two parts of a bar whose texts or boxes share some area. A text drawn beyond its own box counts
# where it is drawn, unless its box clips it.
OVERLAPS = """
const extent = (el) => {
  const box = el.getBoundingClientRect();
  const range = document.createRange();
  range.selectNodeContents(el);
  const text = range.getBoundingClientRect();
  if (text.width === 0 || getComputedStyle(el).overflowX !== 'visible') return box;
  return {left: Math.min(box.left, text.left), right: Math.max(box.right, text.right), top: box.top, bottom: box.bottom,
          width: box.width};
};
const boxes = [...document.querySelectorAll(arguments[0])].map((el) => [el, extent(el)]).filter(([, r]) => r.width > 0);
const faults = [];
for (let i = 0; i < boxes.length; i++)
  for (let j = i + 1; j < boxes.length; j++) {
    const [a, p] = boxes[i], [b, q] = boxes[j];
    if (a.contains(b) || b.contains(a)) continue;
    if (p.left < q.right - 0.5 && q.left < p.right - 0.5 && p.top < q.bottom - 0.5 && q.top < p.bottom - 0.5)
      faults.push(JSON.stringify(a.textContent.trim().slice(0, 30)) + ' overlaps ' + JSON.stringify(b.textContent.trim().slice(0, 30)));
  }
return faults;
"""

# The text runs of the top bar: the volume's lines and the right side's texts and controls.
TOP_BAR_PARTS = ".bw-volume > span, .bw-volume > span > *, .bw-topbar > div:last-child > *"

# A sticky action bar's share of its view's height (0 when it scrolls with the content).
STICKY_SHARE = """
const bar = document.querySelector(arguments[0]);
if (!bar || getComputedStyle(bar).position !== 'sticky') return 0;
return bar.getBoundingClientRect().height / document.querySelector('main').clientHeight;
"""

# Text of the Settings view squeezed narrower than a few words.
SQUEEZED = """
return [...document.querySelectorAll('main [role=switch] + div')]
  .map((el) => [el.textContent.trim().slice(0, 30), el.getBoundingClientRect().width])
  .filter(([, width]) => width < 120).map(([text, width]) => text + ' is ' + Math.round(width) + ' px wide');
"""

# Nothing makes the view wider than its window; a zoomed page may round its width by a pixel.
SIDEWAYS = """
const main = document.querySelector('main');
return main.scrollWidth > main.clientWidth + 1 ? ['the view is ' + main.scrollWidth + ' wide in ' + main.clientWidth] : [];
"""

# How a focused field shows its focus.
FOCUS_RING = """
const el = arguments[0];
el.focus();
const style = getComputedStyle(el);
return [document.activeElement === el, style.outlineStyle, parseFloat(style.outlineWidth), style.outlineColor];
"""


def frames(page):
    page.js("return new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)))")


def settled(page, script, *args):
    """The faults a layout script finds once the page has settled: a toast or a notice passing
    over the controls while the machine is busy is no fault of the layout, one that stays is."""
    deadline = time.monotonic() + 5
    faults = page.js(script, *args)
    while faults and time.monotonic() < deadline:
        time.sleep(0.25)
        frames(page)
        faults = page.js(script, *args)
    return faults


def set_size(page, width, height, zoom=1.0):
    """The window's size in screen pixels; the page then measures a zoom-th of it."""
    page.driver.set_window_size(width, height)
    page.wait("Math.abs(window.innerWidth - %f) <= 2" % (width / zoom))
    frames(page)


def start(root, zoom=None, first_run=False):
    """A window on a home with rows in every view: its files of a megabyte or more count as large."""
    home, tools = make_home(root)
    add_applications(home, tools)
    settings = home / "Library" / "Application Support" / "app.brackenwolde.desktop" / "settings.json"
    settings.parent.mkdir(parents=True, exist_ok=True)
    settings.write_text(json.dumps({"permission_setup_complete": not first_run, "appearance": "dark",
                                    "large_file_min_bytes": 1024 * 1024}))
    env = {"BRACKENWOLDE_AUTOMATION_ZOOM": str(zoom)} if zoom else None
    app = AppWindow(PROGRAM, home=home, path=tools, env=env)
    app.__enter__()
    app.wait_for_boot()
    app.listen("scan:done")
    return app, Page(app)


def open_review(page):
    page.navigate("Cleanup")
    page.press("Review cleanup")
    return page.dialog(REVIEW)


def open_feedback(page):
    page.js("window.__BRACKENWOLDE__.__dispatch('menu:feedback', 'feedback')")
    return page.dialog("Send feedback")


def close(page, name, button):
    page.press(button, "document.querySelector(%s)" % json.dumps("[aria-label=%s]" % json.dumps(name)))
    page.wait("!document.querySelector(%s)" % json.dumps("[aria-label=%s]" % json.dumps(name)))


class AssistiveTechnologyTest(unittest.TestCase):
    """One window at 100%; the steps run in order."""

    maxDiff = None

    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.TemporaryDirectory(prefix="bw-a11y-e2e-")
        cls.app, cls.page = start(cls.root.name, first_run=True)

    @classmethod
    def tearDownClass(cls):
        cls.app.__exit__(None, None, None)
        cls.root.cleanup()

    def test_1_axe_finds_nothing_serious_on_any_view_or_dialog(self):
        page = self.page
        blocking, other = [], []

        def check(where):
            found = audit(page, where)
            blocking.extend(found[0])
            other.extend(found[1])

        set_size(page, 1280, 800)
        page.dialog("Choose scan permissions")
        page.wait("!document.querySelector('#boot-splash, .bw-page-splash')")
        for theme in ("dark", "light"):
            page.set_theme(theme)
            check("first-run dialog, %s" % theme)
        page.press("Skip for now")
        self.app.wait_for_event("scan:done", timeout=SCAN_WAIT)
        page.dismiss_toasts()

        for theme in ("dark", "light"):
            page.set_theme(theme)
            for width, height in ((1280, 800), (800, 720)):
                set_size(page, width, height)
                for view, shown in VIEWS:
                    page.navigate(view)
                    page.wait("document.querySelector(%s)" % json.dumps(shown))
                    frames(page)
                    check("%s, %s, %d" % (view, theme, width))
            set_size(page, 1280, 800)
            for where, opened, name, closer in self.dialogs():
                opened()
                page.find("[role=dialog],[role=alertdialog]", name)
                frames(page)
                check("%s, %s" % (where, theme))
                close(page, name, closer)
        for line in other:
            print(line)
        self.assertEqual([], blocking)

    def dialogs(self):
        page = self.page

        def drill_down():
            page.navigate("Cleanup")
            page.press("Preview exact items in User Caches")

        def permanent():
            open_review(page)
            page.press("Delete permanently", "document.querySelector('[aria-label=%s]')" % json.dumps(REVIEW))
            page.find("input", "Type DELETE to confirm")

        def empty_trash():
            page.navigate("Overview")
            page.click(page.wait("[...document.querySelectorAll('main button')].find("
                                 "(b) => b.textContent.startsWith('Empty Trash') && !b.disabled)"))

        return (
            ("Privacy and safety", lambda: page.press("Local and private"), "Privacy and safety", "Close"),
            ("Impact", lambda: page.press("Impact"), "Impact", "Close impact"),
            ("drill-down", drill_down, "User Caches", "Close"),
            ("review", lambda: open_review(page), REVIEW, "Cancel"),
            ("review, permanent delete", permanent, REVIEW, "Cancel"),
            ("Empty Trash", empty_trash, "Empty Trash?", "Cancel"),
            ("Send feedback", lambda: open_feedback(page), "Send feedback", "Cancel"),
        )

    def test_2_the_top_bar_lines_never_overlap_above_820(self):
        page = self.page
        # Both lines are shown: the volume's and the scan's.
        page.wait("document.querySelector('.bw-topbar').textContent.includes('Scanned ')")
        faults = []
        for width in (821, 860, 900, 940, 960):
            set_size(page, width, 720)
            faults += ["%d: %s" % (width, f) for f in page.js(OVERLAPS, TOP_BAR_PARTS)]
            faults += ["%d: %s" % (width, f) for f in page.js(layout.TOP_BAR_CUTS)
                       if "lies outside" in f]
        set_size(page, 1280, 800)
        self.assertEqual([], faults)

    def test_3_text_fields_and_selects_show_a_focus_ring(self):
        page = self.page
        fields = []
        page.navigate("Cleanup")
        fields += [page.find("input", "Search cleanup categories"),
                   page.find("select", "Sort all cleanup categories by")]
        rings = [(f.get_attribute("aria-label"), page.js(FOCUS_RING, f)) for f in fields]
        page.navigate("Settings")
        for field in page.js("return [...document.querySelectorAll('main input[type=text]:not(:disabled)')]"):
            rings.append((field.get_attribute("aria-label"), page.js(FOCUS_RING, field)))
        self.assertGreaterEqual(len(rings), 6)
        for name, (focused, style, width, colour) in rings:
            with self.subTest(field=name):
                self.assertTrue(focused)
                self.assertNotEqual("none", style)
                self.assertGreaterEqual(width, 2)
                self.assertNotIn(colour, ("transparent", "rgba(0, 0, 0, 0)"))


class EnlargedTextTest(unittest.TestCase):
    """The layout at 150% and 200% zoom: one window per zoom level."""

    maxDiff = None

    def test_controls_stay_within_reach(self):
        for zoom in (1.5, 2.0):
            with self.subTest(zoom=zoom), tempfile.TemporaryDirectory(prefix="bw-zoom-e2e-") as root:
                app, page = start(root, zoom=zoom)
                try:
                    app.wait_for_event("scan:done", timeout=SCAN_WAIT)
                    page.dismiss_toasts()
                    faults = []
                    for width, height in (SMALLEST, (1280, 800)):
                        set_size(page, width, height, zoom)
                        faults += ["%d%% %dx%d: %s" % (zoom * 100, width, height, f)
                                   for f in self.faults(page, zoom)]
                    if SHOTS and zoom == 2.0:
                        self.shoot(app, page)
                    self.assertEqual([], faults)
                finally:
                    app.__exit__(None, None, None)

    def faults(self, page, zoom):
        faults = []
        faults += ["sidebar: " + f for f in settled(page, UNREACHABLE, ".bw-sidebar button", None)]
        entries = page.js("return [...document.querySelectorAll('.bw-sidebar button')]")
        names = [entry.accessible_name for entry in entries]
        if names != list(SIDEBAR):
            faults.append("sidebar names: %s" % names)
        count = page.js(DESCRIPTION, entries[1])
        if not COUNT.fullmatch(count or ""):
            faults.append("the Cleanup entry is described as %r" % count)
        faults += ["top bar: " + f for f in settled(page, OVERLAPS, TOP_BAR_PARTS)]

        page.navigate("Cleanup")
        page.wait("document.querySelector('.bw-actionbar')")
        faults += ["Cleanup action bar: " + f for f in settled(page, OVERLAPS, ".bw-actionbar > *")]
        faults += ["Cleanup action bar: " + f for f in settled(page, UNREACHABLE, ".bw-actionbar button", None)]
        for view, bar in (("Developer", "[aria-label='Selected developer items']"),
                          ("Large Files", "[aria-label='Selected large files']"),
                          ("Applications", "[aria-label='Selected applications']"),
                          ("Settings", "[aria-label='Save settings']")):
            page.navigate(view)
            frames(page)
            faults += ["%s: %s" % (view, f) for f in page.js(SIDEWAYS)]
            share = page.js(STICKY_SHARE, bar)
            if share > 0.3:
                faults.append("%s: its action bar covers %d%% of the view" % (view, share * 100))
            faults += ["%s action bar: %s" % (view, f) for f in settled(page, UNREACHABLE, bar + " button", None)]
        faults += ["Settings: " + f for f in page.js(SQUEEZED)]
        # No toast stands over an action bar's controls. At 200% the room a short window leaves
        # above a bar that follows the view can be less than a toast's title.
        for view, bar in layout.ACTION_BARS:
            page.navigate(view)
            faults += ["%s, a toast: %s" % (view, f) for f in layout.toast_faults(page, bar, newest=zoom < 2)]

        for opened, name, closer in ((open_review, REVIEW, "Cancel"), (open_feedback, "Send feedback", "Cancel")):
            opened(page)
            panel = "[aria-label=%s]" % json.dumps(name)
            controls = ", ".join("%s %s" % (panel, kind) for kind in ("button", "input", "textarea", "select"))
            faults += ["%s: %s" % (name, f) for f in settled(page, UNREACHABLE, controls, panel)]
            close(page, name, closer)
        return faults

    def shoot(self, app, page):
        shots = pathlib.Path(SHOTS)
        shots.mkdir(parents=True, exist_ok=True)
        set_size(page, 1280, 800, 2.0)
        for theme in ("dark", "light"):
            page.set_theme(theme)
            for view, name in (("Overview", "overview"), ("Cleanup", "cleanup"), ("Settings", "settings"),
                               ("Large Files", "large-files")):
                page.navigate(view)
                frames(page)
                app.window_screenshot(shots / ("%s-%s-1280-zoom200.png" % (name, theme)))
            open_review(page)
            frames(page)
            app.window_screenshot(shots / ("review-%s-1280-zoom200.png" % theme))
            close(page, REVIEW, "Cancel")


if __name__ == "__main__":
    if not PROGRAM:
        sys.exit("set BW_E2E_PROGRAM to the built program")
    unittest.main(verbosity=2)
