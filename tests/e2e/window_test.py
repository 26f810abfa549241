"""The real window end to end: the bundle started under Xvfb by WebKitWebDriver, the page
booted, a command and its reply, events from the Help menu items."""

import json
import os
import pathlib
import signal
import sys
import tempfile
import time
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from bw_window import AppWindow, InvokeError  # noqa: E402

PROGRAM = os.environ.get("BW_E2E_PROGRAM")
SHOTS = os.environ.get("BW_E2E_SCREENSHOTS")


class WindowTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.home = tempfile.TemporaryDirectory(prefix="bw-e2e-home-")
        cls.app = AppWindow(PROGRAM, home=cls.home.name)
        cls.app.__enter__()
        cls.app.wait_for_boot()

    @classmethod
    def tearDownClass(cls):
        cls.app.__exit__(None, None, None)
        cls.home.cleanup()

    def test_page_is_served_from_the_asset_table(self):
        self.assertEqual(self.app.driver.title, "Brackenwolde")
        self.assertEqual(self.app.driver.execute_script("return location.href"),
                         "brackenwolde://localhost/index.html")
        # The module script ran: the application is mounted into #root.
        self.app.wait_for("document.getElementById('root').childElementCount > 0")

    def test_command_reply_reaches_the_page(self):
        self.assertEqual(self.app.invoke("get_app_version"), "0.2.4")
        with self.assertRaises(InvokeError) as refused:
            self.app.invoke("no_such_command")
        self.assertEqual(str(refused.exception), "Command no_such_command not found")

    def test_facilities_outside_the_permission_table_are_refused(self):
        with self.assertRaises(InvokeError) as refused:
            self.app.invoke("plugin:process|exit", {"code": 0})
        self.assertIn("not allowed", str(refused.exception))

    def test_a_name_holding_a_nul_or_a_lone_surrogate_is_no_command(self):
        # Built in the page: the name must reach the bridge exactly as written here.
        def call(expression):
            return self.app.driver.execute_async_script(
                """const done = arguments[0];
                   window.__BRACKENWOLDE__.invoke(%s).then(
                     () => done("answered"), (error) => done(String(error)));""" % expression)

        self.app.listen("scan:category")
        self.assertEqual(call("'scan_disk' + String.fromCharCode(0) + 'junk'"),
                         "Command scan_disk\u2400junk not found")
        self.assertIn("not found", call("'get_app_version' + String.fromCharCode(0xD800)"))
        self.assertIn("not allowed on window",
                      call("'plugin:updater|check' + String.fromCharCode(0) + 'x'"))
        self.assertEqual(call("'get_app_version'"), "answered")
        # No scan started under the shortened name.
        self.assertEqual(self.app.events("scan:category"), [])

    def test_help_menu_items_send_their_events(self):
        self.app.listen("menu:feedback")
        self.app.listen("menu:check_updates")
        # F10 opens the first menu; Left wraps round to Help, the last one. Up from the top
        # wraps to the last item, so the Help menu's last entries are reached from below.
        self.app.keys("F10", "Left", "Up")
        if SHOTS:
            self.app.screenshot(pathlib.Path(SHOTS) / "help-menu.png")
        self.app.keys("Return")
        self.assertEqual(self.app.wait_for_event("menu:feedback"), ["feedback"])
        # The item above "Send Feedback…" past the separator is "Check for Updates…".
        self.app.keys("F10", "Left", "Up", "Up", "Return")
        self.assertEqual(self.app.wait_for_event("menu:check_updates"), [None])
        self.assertEqual(self.app.events("menu:feedback"), ["feedback"])

    def test_screenshot_of_the_window(self):
        if not SHOTS:
            self.skipTest("BW_E2E_SCREENSHOTS is not set")
        self.app.screenshot(pathlib.Path(SHOTS) / "window.png")


def ended(pid):
    """True once the process is gone or a zombie."""
    try:
        with open("/proc/%d/stat" % pid) as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] in ("Z", "X")
    except FileNotFoundError:
        return True


def wait_until(check, timeout):
    deadline = time.monotonic() + timeout
    while not check():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.05)
    return True


class TerminationSignalTest(unittest.TestCase):
    """A logout or a closed terminal ends the window as Quit does, and its tools with it."""

    def test_a_termination_signal_ends_the_program_and_its_tools(self):
        with tempfile.TemporaryDirectory(prefix="bw-e2e-home-") as home, \
                tempfile.TemporaryDirectory(prefix="bw-e2e-tools-") as tools:
            pidfile = pathlib.Path(home) / "helper.pid"
            yarn = pathlib.Path(tools) / "yarn"
            yarn.write_text("#!/bin/sh\n/bin/sh -c 'echo $$ > \"%s\"; exec sleep 60' &\n"
                            "exec sleep 60\n" % pidfile)
            yarn.chmod(0o755)
            with AppWindow(PROGRAM, home=home, path=tools) as app:
                app.wait_for_boot()
                app.invoke("scan_category", {"categoryId": "pkg_yarn"})
                self.assertTrue(wait_until(lambda: pidfile.exists() and pidfile.read_text(), 20))
                helper = int(pidfile.read_text())
                program = app.program_pid()
                os.kill(program, signal.SIGTERM)
                try:
                    self.assertTrue(wait_until(lambda: ended(program), 20), "the window stayed")
                    self.assertTrue(wait_until(lambda: ended(helper), 5), "the tool stayed")
                finally:
                    for pid in (helper, program):
                        if not ended(pid):
                            os.kill(pid, signal.SIGKILL)


class ReminderWithoutADesktopServiceTest(unittest.TestCase):
    """Notifications were allowed, a scan reminder fell due while the program was closed, and
    this desktop has no session bus: nothing can show the reminder, so the page does."""

    def test_the_in_app_reminder_appears_and_settings_do_not_call_notifications_allowed(self):
        with tempfile.TemporaryDirectory(prefix="bw-e2e-home-") as home:
            support = pathlib.Path(home) / "Library" / "Application Support" / "app.brackenwolde.desktop"
            support.mkdir(parents=True)
            due = int(time.time() * 1000) - 60_000
            (support / "settings.json").write_text(json.dumps({
                "reminder_enabled": True, "reminder_interval_value": 14,
                "reminder_interval_unit": "days", "reminder_next_at_ms": due}))
            (support / "notifications.json").write_text(json.dumps({
                "authorization_status": 2, "delivered": [],
                "pending": [{"identifier": "brackenwolde-scan-reminder-0",
                             "title": "Time for a storage check", "body": "Open Brackenwolde.",
                             "interval_seconds": 1_209_600.0, "repeats": False,
                             "due_at_ms": due}]}))
            no_bus = {"DBUS_SESSION_BUS_ADDRESS": "unix:path=%s/no-bus" % home}
            with AppWindow(PROGRAM, home=home, env=no_bus) as app:
                app.wait_for_boot()
                app.wait_for("[...document.querySelectorAll('.bw-toast')].some((t) => "
                             "t.textContent.includes('Ready for a storage check?'))")
                stored = json.loads((support / "notifications.json").read_text())
                self.assertEqual(stored["delivered"], [])
                self.assertEqual(app.invoke("get_notification_permission_status"), "no-service")


def nested_objects(depth):
    """Objects nested `depth` deep, each followed by a second key: damage no reader may build."""
    return '{"a": ' * (depth - 1) + "{}" + ', "b": 0}' * (depth - 1)


class DamagedDataFilesTest(unittest.TestCase):
    """Every data file nested a million deep: the window starts and answers at once, and each
    file that is written again is kept aside first, byte for byte, under today's date."""

    def test_the_window_starts_and_keeps_each_damaged_file_aside(self):
        with tempfile.TemporaryDirectory(prefix="bw-e2e-home-") as home:
            support = pathlib.Path(home) / "Library" / "Application Support" / "app.brackenwolde.desktop"
            support.mkdir(parents=True)
            (support / "settings.json").write_text('{"permission_setup_complete": true}')
            deep = nested_objects(1_000_000)
            damaged = {
                "stats.json": '{"lifetime_cleans": 3, "notes": %s}' % deep,
                "history.json": '{"entries": [], "notes": %s}' % deep,
                "notifications.json": '{"authorization_status": 2, "pending": [], '
                                      '"delivered": [], "notes": %s}' % deep,
            }
            for name, text in damaged.items():
                (support / name).write_text(text)
            with AppWindow(PROGRAM, home=home) as app:
                app.wait_for_boot()
                start = time.monotonic()
                self.assertEqual(app.invoke("get_history"), [])
                self.assertEqual(app.invoke("get_lifetime_stats")["lifetime_cleans"], 0)
                self.assertEqual(app.invoke("get_notification_permission_status"),
                                 "not-determined")
                self.assertIsInstance(app.invoke("get_app_version"), str)
                self.assertLess(time.monotonic() - start, 10)
            today = time.strftime("%Y%m%d", time.gmtime())
            for name, text in damaged.items():
                kept = sorted(p.name for p in support.glob(name + ".unreadable-*"))
                # The statistics are written back at their first read; the others stay in
                # place until a write replaces them.
                if name != "stats.json" and not kept:
                    self.assertEqual((support / name).read_text(), text, name)
                    continue
                self.assertEqual(len(kept), 1, kept)
                self.assertTrue(kept[0].startswith(name + ".unreadable-" + today), kept)
                self.assertEqual((support / kept[0]).read_text(), text, name)


if __name__ == "__main__":
    if not PROGRAM:
        sys.exit("BW_E2E_PROGRAM names the program to start")
    unittest.main(verbosity=2)
