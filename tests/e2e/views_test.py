"""The Settings, Large Files, Developer and Applications views in the real window, on a fixture
home with fake tools: a folder excluded through the shell's folder chooser and a rescan without
its files, the appearance previewed before saving, a large file revealed through the opener
(a stand-in file manager on a private session bus records the call), and the Developer view's
review limited to its own categories; a save that waits for the notification permission answer
shows so; a toast stands over no control of any view's action bar, at every window size. With
BW_E2E_SCREENSHOTS set, each view is captured in both themes."""

import json
import os
import pathlib
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import gtk_chooser  # noqa: E402
from bw_window import AppWindow  # noqa: E402
from fixture_home import add_applications, write  # noqa: E402
import layout  # noqa: E402
from page import Page  # noqa: E402

PROGRAM = os.environ.get("BW_E2E_PROGRAM")
SHOTS = os.environ.get("BW_E2E_SCREENSHOTS")
HERE = pathlib.Path(__file__).resolve().parent
MIB = 1024 * 1024

FAKE_TOOLS = {
    # The machine's own tools would answer with the machine's folders: each answers inside HOME.
    "npm": '[ "$1 $2 $3" = "config get cache" ] && echo "$HOME/.npm" && exit 0\nexit 1\n',
    "pip": "exit 1\n",
    "pip3": "exit 1\n",
    "mvn": "exit 1\n",
}


def make_fixture(root):
    home = root / "home"
    write(home / "Downloads" / "keep" / "installer-big.dmg", 3 * MIB)
    write(home / "Desktop" / "Projects" / "render-final.mov", 5 * MIB // 2)
    write(home / "Desktop" / "Projects" / "assets.zip", 2 * MIB)
    write(home / ".npm" / "_cacache" / "content" / "a.tgz", 700_000)
    write(home / "Library" / "Caches" / "com.example.editor" / "chunk.bin", 400_000)
    settings = home / "Library" / "Application Support" / "app.brackenwolde.desktop" / "settings.json"
    settings.parent.mkdir(parents=True)
    settings.write_text(json.dumps({
        "permission_setup_complete": True,
        "large_file_min_bytes": MIB,
        "appearance": "dark",
    }))
    tools = root / "bin"
    tools.mkdir()
    for name, body in FAKE_TOOLS.items():
        script = tools / name
        script.write_text("#!/bin/sh\n" + body)
        script.chmod(0o755)
    add_applications(home, tools)
    return home, tools, settings


# A session bus that starts no services of its own: only what the test puts on it answers.
BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=%s</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


class SessionBus:
    """A private session bus with the stand-in file manager on it."""

    def __init__(self, root, log):
        config = root / "bus.conf"
        config.write_text(BUS_CONFIG % root)
        self.daemon = subprocess.Popen(
            ["dbus-daemon", "--config-file=%s" % config, "--nofork", "--print-address=1"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.address = self.daemon.stdout.readline().strip()
        env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=self.address)
        self.manager = subprocess.Popen(
            ["/usr/bin/python3", str(HERE / "fake_file_manager.py"), str(log)],
            stdout=subprocess.PIPE, text=True, env=env)
        if self.manager.stdout.readline().strip() != "ready":
            self.stop()
            raise RuntimeError("the stand-in file manager did not start")

    def stop(self):
        for process in (self.manager, self.daemon):
            process.terminate()
            try:
                process.wait(5)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
            process.stdout.close()


class ViewsPage(Page):
    def theme(self):
        return self.js("return document.documentElement.dataset.theme")

    def text(self):
        return self.js("return document.body.innerText")

    def choose_appearance(self, value):
        self.click(self.wait("document.querySelector('input[type=radio][value=%s]')" % value))
        self.wait("document.documentElement.dataset.theme === %r" % value)

    def large_file_names(self):
        return self.js(
            """return [...document.querySelectorAll('ul[aria-label=Files] button[aria-pressed]')]
                 .map((b) => b.querySelector('[data-column=name] > :first-child').textContent);""")


class ViewsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.TemporaryDirectory(prefix="bw-e2e-views-")
        root = pathlib.Path(cls.root.name)
        cls.home, tools, cls.settings_file = make_fixture(root)
        cls.reveals = root / "reveals.log"
        cls.bus = SessionBus(root, cls.reveals)
        cls.app = AppWindow(PROGRAM, home=cls.home, path=tools,
                            env={"DBUS_SESSION_BUS_ADDRESS": cls.bus.address})
        try:
            cls.app.__enter__()
            cls.app.wait_for_boot()
        except Exception:
            cls.bus.stop()
            raise
        cls.page = ViewsPage(cls.app)
        cls.wait_for_large_files(3)

    @classmethod
    def tearDownClass(cls):
        cls.app.__exit__(None, None, None)
        cls.bus.stop()
        cls.root.cleanup()

    @classmethod
    def wait_for_large_files(cls, count):
        page = cls.page
        page.navigate("Large Files")
        page.wait("!document.body.innerText.includes('Scanning this Mac') && "
                  "document.querySelectorAll('ul[aria-label=Files] li').length === %d" % count, 120)

    def test_1_reveal_a_large_file(self):
        page = self.page
        page.navigate("Large Files")
        self.assertCountEqual(page.large_file_names(),
                              ["installer-big.dmg", "render-final.mov", "assets.zip"])
        page.click(page.row("installer-big.dmg"))
        preview = "aside[aria-label=Preview]"
        page.wait("document.querySelector(%r).innerText.includes('Disk images')" % preview)
        page.press("Reveal in Finder", "document.querySelector('aside[aria-label=Preview]')")
        target = (self.home / "Downloads" / "keep" / "installer-big.dmg").as_uri()
        deadline = time.monotonic() + 15
        while time.monotonic() < deadline:
            if self.reveals.exists() and self.reveals.read_text().strip():
                break
            time.sleep(0.2)
        self.assertEqual(self.reveals.read_text().splitlines(), ["ShowItems " + target])
        self.assertNotIn("Could not open Finder", page.text())

    def test_2_appearance_previews_before_saving(self):
        page = self.page
        page.navigate("Settings")
        self.assertEqual(page.theme(), "dark")
        stored = self.settings_file.read_text()
        page.choose_appearance("light")
        self.assertEqual(page.theme(), "light")
        # Nothing is written until "Save and rescan".
        self.assertEqual(self.settings_file.read_text(), stored)
        self.assertEqual(self.app.invoke("get_settings")["appearance"], "dark")
        page.navigate("Overview")
        self.assertEqual(page.theme(), "light")
        page.navigate("Settings")
        page.choose_appearance("dark")

    def test_3_exclude_a_folder_and_rescan(self):
        page = self.page
        page.navigate("Settings")
        projects = self.home / "Desktop" / "Projects"
        page.press("Add folder")
        gtk_chooser.choose_path("Exclude a folder from scans", str(projects))
        chip = page.wait("document.querySelector('[role=region][aria-label=\"1 excluded folder\"] li')")
        self.assertEqual(chip.get_attribute("title"), str(projects))
        # The same folder picked again adds nothing.
        page.press("Add folder")
        gtk_chooser.choose_path("Exclude a folder from scans", str(projects))
        time.sleep(0.5)
        self.assertIn("1 folder", page.text())
        self.app.listen("scan:done")
        page.press("Save and rescan")
        self.app.wait_for_event("scan:done", timeout=120)
        stored = json.loads(self.settings_file.read_text())
        self.assertEqual(stored["excluded_paths"], [str(projects)])
        self.wait_for_large_files(1)
        self.assertEqual(self.page.large_file_names(), ["installer-big.dmg"])

    def test_4_developer_review_keeps_to_its_categories(self):
        page = self.page
        page.navigate("Cleanup")
        # User Caches is ticked in the Cleanup view, yet the Developer review leaves it out.
        page.wait("document.querySelector('input[aria-label=\"Select User Caches\"]')?.checked")
        page.navigate("Developer")
        bar = "section[aria-label=\"Selected developer items\"]"
        page.press("Review cleanup", "document.querySelector(%r)" % bar)
        listed = page.wait("document.querySelector('ul[aria-label=\"Selected categories\"]')?.innerText")
        self.assertIn("npm Cache", listed)
        self.assertNotIn("User Caches", listed)
        self.app.keys("Escape")
        page.wait("!document.querySelector('ul[aria-label=\"Selected categories\"]')")

    def test_5_every_view_opens_at_its_top(self):
        page = self.page
        views = ["Settings", "Large Files", "Overview", "Developer", "Cleanup", "Applications",
                 "Settings"]
        # In the narrowest window the page allows, where no view may grow sideways either.
        layout.set_width(page, 800)
        try:
            for before, after in zip(views, views[1:]):
                page.navigate(before)
                page.js("const main = document.querySelector('main'); main.scrollTop = main.scrollHeight")
                page.navigate(after)
                self.assertEqual(page.js("return document.querySelector('main').scrollTop"), 0,
                                 "%s opened scrolled after %s" % (after, before))
                self.assertEqual(page.js(layout.SIDEWAYS), [], after)
        finally:
            layout.set_width(page, 960)
        self.assertLess(page.js("return document.querySelector('main h1').getBoundingClientRect().top"),
                        page.js("return document.querySelector('main').getBoundingClientRect().top + 60"))

    def test_6_headings_stand_over_their_columns(self):
        page = self.page
        page.navigate("Large Files")
        try:
            for width in (1280, 960, 800):
                layout.set_width(page, width)
                self.assertEqual(page.js(layout.COLUMN_FAULTS), [], "at %d px" % width)
            # The dial's read-out keeps inside its inner ring, in both of its layouts.
            page.navigate("Overview")
            for width in (960, 800):
                layout.set_width(page, width)
                self.assertEqual(layout.dial_faults(page), [], "at %d px" % width)
        finally:
            layout.set_width(page, 960)

    def test_7_screenshots(self):
        if not SHOTS:
            self.skipTest("BW_E2E_SCREENSHOTS is not set")
        page = self.page
        top = lambda: page.js("document.querySelector('main').scrollTop = 0")
        for label, slug in (("Developer", "developer"), ("Large Files", "large-files"),
                            ("Applications", "applications"), ("Settings", "settings")):
            page.navigate(label)
            page.shoot_everywhere(SHOTS, slug, top)

    def test_8_hostile_names_show_as_they_are_and_reveal_their_own_file(self):
        movies = os.fsencode(self.home / "Movies")
        os.makedirs(movies, exist_ok=True)
        invalid = os.path.join(movies, b"bad\xff\xfe.bin")
        replaced = os.path.join(movies, "bad\ufffd\ufffd.bin".encode())
        for path, size in ((invalid, 4 * MIB), (replaced, 3 * MIB),
                           (os.path.join(movies, "invoice\u202efdp.mov".encode()), 2 * MIB)):
            with open(path, "wb") as out:
                out.write(b"x" * size)
        seen = len(self.app.events("scan:done"))
        self.app.listen("scan:done")
        self.app.invoke("scan_disk")
        self.app.wait_for_event("scan:done", seen + 1, timeout=120)
        page = self.page
        page.navigate("Large Files")
        rows = "[...document.querySelectorAll('ul[aria-label=Files] li')]"
        names = page.wait(
            "(() => { const n = %s.map((li) => li.querySelector('bdi').textContent);"
            " return n.length >= 4 && n; })()" % rows, 120)
        # The override is shown, not obeyed, and cannot turn the name into "invoicevom.pdf".
        self.assertIn("invoice\u27e8U+202E\u27e9fdp.mov", names)
        self.assertEqual(names.count("bad\ufffd\ufffd.bin"), 2)
        isolated = page.js("return %s.every((li) => li.querySelector('bdi').dir === 'auto')" % rows)
        self.assertTrue(isolated)
        # Both rows read the same; each reveal shows its own file, the larger one first.
        before = len(self.reveals.read_text().splitlines())
        for index in (0, 1):
            button = page.js(
                "return %s.filter((li) => li.querySelector('bdi').textContent === %s)[%d]"
                ".querySelector('button[aria-label^=Reveal]')" % (rows, json.dumps("bad\ufffd\ufffd.bin"), index))
            page.click(button)
            deadline = time.monotonic() + 15
            while time.monotonic() < deadline and len(self.reveals.read_text().splitlines()) < before + index + 1:
                time.sleep(0.2)
        shown = self.reveals.read_text().splitlines()[before:]
        self.assertEqual(shown, ["ShowItems file://" + urllib.parse.quote(path) for path in (invalid, replaced)])

    def test_9_a_save_shows_that_it_waits_for_the_permission_answer(self):
        page = self.page
        page.navigate("Settings")
        page.dismiss_toasts()
        page.click(page.find("[role=switch]", "Enable scan reminders"))
        seen = len(self.app.events("scan:done"))
        page.press("Save and rescan")
        bar = "document.querySelector('[aria-label=\"Save settings\"]')"
        page.wait("%s.innerText.includes('Waiting for your answer to the notification permission request.')" % bar)
        button = page.js("return %s.querySelector('button')" % bar)
        self.assertEqual((button.text, button.get_attribute("aria-busy"), button.is_enabled()),
                         ("Saving…", "true", False))
        # Nothing is written while the question is open; "No" answers it.
        self.assertFalse(json.loads(self.settings_file.read_text()).get("reminder_enabled", False))
        prompt = permission_prompt()
        subprocess.run(["xdotool", "windowfocus", "--sync", prompt], check=True)
        subprocess.run(["xdotool", "key", "--clearmodifiers", "Escape"], check=True)
        self.app.wait_for_event("scan:done", seen + 1, timeout=120)
        self.assertTrue(json.loads(self.settings_file.read_text())["reminder_enabled"])
        self.assertNotIn("Waiting for your answer", page.js("return %s.innerText" % bar))
        self.assertIn("macOS notifications are off.", page.text())

    def test_10_toasts_leave_every_action_bar_free(self):
        page = self.page
        faults = []
        try:
            for width, height in ((1280, 800), (960, 720), (800, 720), (720, 520)):
                layout.set_width(page, width, height)
                for view, bar in layout.ACTION_BARS:
                    page.navigate(view)
                    faults += ["%s at %d x %d %s" % (view, width, height, fault)
                               for fault in layout.toast_faults(page, bar)]
        finally:
            layout.set_width(page, 960)
        self.assertEqual(faults, [])



def permission_prompt(timeout=20):
    """The shell's question about notifications: the one visible window without a title."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--class", "."],
                               capture_output=True, text=True).stdout.split()
        for window in found:
            name = subprocess.run(["xdotool", "getwindowname", window], capture_output=True, text=True)
            if name.returncode == 0 and name.stdout.strip() == "":
                return window
        time.sleep(0.2)
    raise TimeoutError("the notification permission question did not appear")


if __name__ == "__main__":
    if not PROGRAM:
        sys.exit("BW_E2E_PROGRAM names the program to start")
    unittest.main(verbosity=2)
