"""Updates in the real window, against a local update service over HTTPS.

A copy of the built bundle is installed in a folder of the test's own (an install swaps the
bundle the running program came from). The package is that bundle with the program built as
the next version, signed with a key made for this run, which the program is told to trust
(BRACKENWOLDE_AUTOMATION_UPDATE_KEY, read only under --automation). One window checks by hand
and finds nothing, then a tampered package, then a genuinely signed older release announced as
the new version, then a package whose program names another version, then no service at all; a
second one finds the update at boot, installs it and restarts into the new version; a third one
restarts into a signed version that cannot start, which is ended and the previous version put
back and started; a fourth one is asked to update while a clean runs a slow prune."""

import base64
import gzip
import hashlib
import http.server
import os
import pathlib
import shutil
import socket
import ssl
import subprocess
import sys
import tarfile
import tempfile
import threading
import time
import unittest

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(HERE.parent / "app" / "feedback"))
from bw_window import AppWindow  # noqa: E402
# A fake container engine whose prunes wait until the test releases them.
from cleanup_flow_test import DOCKER  # noqa: E402
from https_fixture_server import make_certificates  # noqa: E402
from page import Page  # noqa: E402

PROGRAM = pathlib.Path(os.environ["BW_E2E_PROGRAM"])
NEXT_PROGRAM = pathlib.Path(os.environ["BW_E2E_NEXT_PROGRAM"])
NEXT_VERSION = os.environ["BW_E2E_NEXT_VERSION"]
SHOTS = os.environ.get("BW_E2E_SCREENSHOTS")
NOTES = "Faster scans.\nA calmer Trash."
# The download is paced so that its progress can be seen: about this long whatever its size.
DOWNLOAD_SECONDS = 2.5
# The new version; the same with one byte changed; the running release, signed as what it is;
# the new version whose program is left out, or cannot be run, or answers --version and then
# can no longer be started; a header announcing a file of 7 GiB (the bytes never follow). All
# but the tampered one genuinely signed.
# the new version whose program names another version, or answers --version and then ends as it
# starts.
PACKAGES = ("update.tar.gz", "tampered.tar.gz", "rollback.tar.gz", "noprogram.tar.gz",
            "noexec.tar.gz", "unrestartable.tar.gz", "huge.tar.gz", "mismatch.tar.gz",
            "nostart.tar.gz")
# A service that writes its first bytes 8 at a time: this many of them.
TINY_PIECE_BYTES = 256 * 1024
# Release notes far past what the dialog shows.
LONG_NOTES = "\n".join("line %d" % i for i in range(18000)) + "\n" + "y" * 200000
RUNNING_VERSION = "0.2.4"
DOCKER_ITEMS = ["docker:prune_containers", "docker:prune_images", "docker:prune_build_cache"]


def digest(path):
    return hashlib.sha256(pathlib.Path(path).read_bytes()).hexdigest()


class UpdateService(http.server.ThreadingHTTPServer):
    """The update endpoint of the running version and the packages; `offer` picks what the
    endpoint names: None (no update) or one of PACKAGES, announced as NEXT_VERSION with the
    signature `signatures` holds for it."""

    daemon_threads = True

    def __init__(self, folder, current_version):
        super().__init__(("127.0.0.1", 0), UpdateHandler)
        make_certificates(folder)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(folder / "server.pem", folder / "server.key")
        self.socket = context.wrap_socket(self.socket, server_side=True)
        self.folder = folder
        self.current_version = current_version
        self.offer = None
        self.notes = NOTES
        self.signatures = {}
        self.requests = []
        # Each a mode of misbehaving: headers too large to read for the manifest; the package
        # in tiny pieces first, then slowly.
        self.huge_headers = False
        self.tiny_pieces = False
        self.tiny_done = threading.Event()
        self.pace_seconds = DOWNLOAD_SECONDS
        self.thread = threading.Thread(target=self.serve_forever, daemon=True)
        self.thread.start()

    @property
    def base(self):
        return "https://127.0.0.1:%d" % self.server_address[1]

    def stop(self):
        self.shutdown()
        self.server_close()

    def handle_error(self, request, client_address):
        # A program that quits or cancels mid-download closes the connection: not a fault.
        if not isinstance(sys.exc_info()[1], (ConnectionError, ssl.SSLError)):
            super().handle_error(request, client_address)


class UpdateHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        service = self.server
        service.requests.append(self.path)
        parts = self.path.split("/")
        if parts[:4] == ["", "v1", "updates", "linux"] and len(parts) == 6:
            if service.offer is None or parts[5] != service.current_version:
                return self.answer(204, b"")
            manifest = ('{"version":"%s","notes":%s,"pub_date":"2026-12-01T00:00:00Z",'
                        '"url":"%s/%s","signature":"%s"}' % (
                            NEXT_VERSION, json_text(service.notes), service.base, service.offer,
                            service.signatures[service.offer])).encode()
            return self.answer(200, manifest, "application/json")
        package = service.folder / self.path.lstrip("/")
        if self.path.lstrip("/") in PACKAGES and package.exists():
            return self.answer(200, package.read_bytes(), "application/gzip", paced=True)
        self.answer(404, b"not here")

    def answer(self, status, body, kind="text/plain", paced=False):
        self.send_response(status)
        if self.server.huge_headers:
            self.send_header("X-Filler", "a" * 200000)
        if status != 204:
            self.send_header("Content-Type", kind)
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if not paced:
            self.wfile.write(body)
            return
        if self.server.tiny_pieces:
            # Each piece its own TLS record: the client reads them one by one.
            self.connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            for start in range(0, TINY_PIECE_BYTES, 8):
                self.wfile.write(body[start:start + 8])
            self.server.tiny_done.set()
            body = body[TINY_PIECE_BYTES:]
        piece = 1 << 16
        pieces = max(1, len(body) // piece)
        for start in range(0, len(body), piece):
            self.wfile.write(body[start:start + piece])
            time.sleep(self.server.pace_seconds / pieces)


def json_text(text):
    import json
    return json.dumps(text)


class UpdateFlowTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = pathlib.Path(tempfile.mkdtemp(prefix="bw-e2e-update-"))
        cls.applications = cls.root / "Applications"
        cls.bundle = cls.applications / "Brackenwolde.app"
        shutil.copytree(PROGRAM.parent.parent.parent, cls.bundle, symlinks=True)
        cls.program = cls.bundle / "Contents" / "MacOS" / PROGRAM.name
        cls.old_program = digest(cls.program)
        cls.service_folder = cls.root / "service"
        cls.service_folder.mkdir()
        cls.make_packages()
        cls.home = cls.root / "home"
        settings = cls.home / "Library" / "Application Support" / "app.brackenwolde.desktop"
        settings.mkdir(parents=True)
        (settings / "settings.json").write_text('{"permission_setup_complete": true}')

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root, ignore_errors=True)

    @classmethod
    def make_packages(cls):
        staging = cls.root / "package"
        shutil.copytree(cls.bundle, staging / cls.bundle.name, symlinks=True)
        shutil.copy2(NEXT_PROGRAM, staging / cls.bundle.name / "Contents" / "MacOS" / PROGRAM.name)
        cls.new_program = digest(NEXT_PROGRAM)
        folder = cls.service_folder
        subprocess.run(["tar", "--owner=0", "--group=0", "-czf", str(folder / "update.tar.gz"),
                        "-C", str(staging), cls.bundle.name], check=True)
        subprocess.run(["minisign", "-G", "-W", "-p", str(cls.root / "update.pub"),
                        "-s", str(cls.root / "update.key")], check=True,
                       stdout=subprocess.DEVNULL)
        subprocess.run(["tar", "--owner=0", "--group=0", "-czf", str(folder / "rollback.tar.gz"),
                        "-C", str(cls.applications), cls.bundle.name], check=True)
        new_program = staging / cls.bundle.name / "Contents" / "MacOS" / PROGRAM.name
        new_program.chmod(0o644)
        subprocess.run(["tar", "--owner=0", "--group=0", "-czf", str(folder / "noexec.tar.gz"),
                        "-C", str(staging), cls.bundle.name], check=True)
        new_program.write_text('#!/bin/sh\nchmod 644 "$0"\necho "Brackenwolde %s"\n'
                               % NEXT_VERSION)
        new_program.chmod(0o755)
        subprocess.run(["tar", "--owner=0", "--group=0", "-czf",
                        str(folder / "unrestartable.tar.gz"), "-C", str(staging), cls.bundle.name],
                       check=True)
        for name, script in (
                ("mismatch.tar.gz", '#!/bin/sh\necho "Brackenwolde %s"\n' % RUNNING_VERSION),
                ("nostart.tar.gz", '#!/bin/sh\nif [ "$1" = --version ]; then\n'
                                   '  echo "Brackenwolde %s"; exit 0\nfi\nexit 1\n' % NEXT_VERSION)):
            new_program.write_text(script)
            subprocess.run(["tar", "--owner=0", "--group=0", "-czf", str(folder / name),
                            "-C", str(staging), cls.bundle.name], check=True)
        new_program.unlink()
        subprocess.run(["tar", "--owner=0", "--group=0", "-czf", str(folder / "noprogram.tar.gz"),
                        "-C", str(staging), cls.bundle.name], check=True)
        huge = tarfile.TarInfo(cls.bundle.name + "/Contents/Resources/zeros")
        huge.size = 7 << 30
        with gzip.open(folder / "huge.tar.gz", "wb") as out:
            out.write(huge.tobuf(format=tarfile.GNU_FORMAT))
        cls.signatures = {}
        for name, version in (("update.tar.gz", NEXT_VERSION),
                              ("rollback.tar.gz", RUNNING_VERSION),
                              ("noexec.tar.gz", NEXT_VERSION),
                              ("noprogram.tar.gz", NEXT_VERSION),
                              ("unrestartable.tar.gz", NEXT_VERSION),
                              ("huge.tar.gz", NEXT_VERSION),
                              ("mismatch.tar.gz", NEXT_VERSION),
                              ("nostart.tar.gz", NEXT_VERSION)):
            subprocess.run(["minisign", "-S", "-s", str(cls.root / "update.key"),
                            "-m", str(folder / name), "-t", "Brackenwolde " + version],
                           check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
            signature = (folder / (name + ".minisig")).read_bytes()
            cls.signatures[name] = base64.b64encode(signature).decode()
        tampered = bytearray((folder / "update.tar.gz").read_bytes())
        tampered[len(tampered) // 2] ^= 0x01
        (folder / "tampered.tar.gz").write_bytes(bytes(tampered))
        cls.signatures["tampered.tar.gz"] = cls.signatures["update.tar.gz"]

    def window(self, service, path=None):
        env = {"BRACKENWOLDE_AUTOMATION_UPDATE_KEY": str(self.root / "update.pub"),
               "BRACKENWOLDE_AUTOMATION_ROOTS": str(self.service_folder / "root.pem")}
        if service is not None:
            env["BRACKENWOLDE_UPDATE_URL"] = service.base
        return AppWindow(self.program, home=self.home, path=path, env=env)

    @staticmethod
    def wait_scanned(app):
        """Until the boot's scan has ended: an update is not installed while it runs."""
        app.wait_for("[...document.querySelectorAll('.bw-topbar span')].some("
                     "(s) => s.textContent.startsWith('Scanned '))", 60)

    def service(self):
        service = UpdateService(self.service_folder, RUNNING_VERSION)
        service.signatures = self.signatures
        self.addCleanup(service.stop)
        return service

    def assert_old_bundle_intact(self):
        self.assertEqual(digest(self.program), self.old_program)
        self.assertEqual(sorted(os.listdir(self.applications)), [self.bundle.name])

    def dialog_text(self, page, name):
        return page.js("return arguments[0].innerText", page.dialog(name))

    def shot(self, app, name):
        if SHOTS:
            app.window_screenshot(pathlib.Path(SHOTS) / name)

    def refused_update(self, page, service, package):
        """Checks, finds the offer, and answers the alert "Update and restart" ends with."""
        service.offer = package
        page.press("Check for updates")
        text = self.dialog_text(page, "Update available")
        self.assertIn("Version %s is ready." % NEXT_VERSION, text)
        page.press("Update and restart")
        alert = page.wait("(() => { const a = document.querySelector('[role=dialog] "
                          "[role=alert]'); return a && a.textContent; })()")
        self.assertIn("/" + package, service.requests)
        self.assert_old_bundle_intact()
        # Refused, it is no longer offered as ready: the dialog offers to close or try again.
        text = self.dialog_text(page, "Update not installed")
        self.assertNotIn("is ready", text)
        self.assertEqual(page.texts("[role=dialog] button"), ["Close", "Try again"])
        page.press("Close")
        page.wait("!document.querySelector('[role=dialog]')")
        return alert

    def test_checks_find_nothing_then_refused_packages_then_no_service(self):
        service = self.service()
        with self.window(service) as app:
            app.wait_for_boot()
            page = Page(app)
            self.wait_scanned(app)
            page.navigate("Settings")
            page.press("Check for updates")
            text = self.dialog_text(page, "You're up to date")
            self.assertIn("You're on the latest version of Brackenwolde.", text)
            page.press("Close", "document.querySelector('[role=dialog]')")
            page.wait("!document.querySelector('[role=dialog]')")

            self.assertEqual(self.refused_update(page, service, "tampered.tar.gz"),
                             "Update failed: the update was refused: the signature does not "
                             "match the package")
            # A genuine release, but the running one: what its signature says is what counts.
            self.assertEqual(self.refused_update(page, service, "rollback.tar.gz"),
                             "Update failed: the update was refused: the package is signed as "
                             "version %s, not %s as announced" % (RUNNING_VERSION, NEXT_VERSION))
            # Signed, but with nothing that could start in place of the running program.
            program = "Brackenwolde.app/Contents/MacOS/" + PROGRAM.name
            self.assertEqual(self.refused_update(page, service, "noprogram.tar.gz"),
                             "Update failed: the update was refused: the update package holds "
                             "no program " + program)
            self.assertEqual(self.refused_update(page, service, "noexec.tar.gz"),
                             "Update failed: the update was refused: the update's program %s "
                             "is not executable" % program)
            # Installed, but it cannot be started in place of this one: the window stays, with
            # the version it runs.
            self.assertEqual(self.refused_update(page, service, "unrestartable.tar.gz"),
                             "Update failed: the program could not be started again: Permission "
                             "denied; the previous version was put back")
            # Signed as the new version, its program says it is another.
            self.assertEqual(self.refused_update(page, service, "mismatch.tar.gz"),
                             "Update failed: the update was refused: the update's program %s says "
                             "it is \"Brackenwolde %s\", not Brackenwolde %s as signed"
                             % (program, RUNNING_VERSION, NEXT_VERSION))
            alert = self.refused_update(page, service, "huge.tar.gz")
            self.assertTrue(alert.startswith("Update failed: the update was refused: the update "
                                             "package unpacks to more than "), alert)

            # Notes far too long for the dialog scroll inside it, its buttons in reach.
            service.offer, service.notes = "update.tar.gz", LONG_NOTES
            page.press("Check for updates")
            page.dialog("Update available")
            fits = page.js(
                "const d = document.querySelector('[role=dialog]').getBoundingClientRect();"
                "const b = [...document.querySelectorAll('[role=dialog] button')].find("
                "  (e) => e.textContent === 'Update and restart').getBoundingClientRect();"
                "return [d.right <= innerWidth, b.bottom <= innerHeight, b.bottom > 0];")
            self.assertEqual(fits, [True, True, True])
            self.shot(app, "update-long-notes.png")
            page.press("Later")
            page.wait("!document.querySelector('[role=dialog]')")
            service.notes = NOTES

            service.huge_headers = True
            page.press("Check for updates")
            dialog = page.dialog("Could not check for updates")
            self.assertEqual(page.js("return arguments[0].querySelector('[role=alert]')"
                                     ".textContent", dialog),
                             "the update service sent headers too large to read")
            page.press("Close", "document.querySelector('[role=dialog]')")
            page.wait("!document.querySelector('[role=dialog]')")
            service.huge_headers = False

            service.stop()
            page.press("Check for updates")
            dialog = page.dialog("Could not check for updates")
            text = page.js("return arguments[0].innerText", dialog)
            self.assertIn("Could not reach the update service. Try again when you are online.",
                          text)
            self.assertNotIn("is ready", text)
            self.assertEqual(page.texts("[role=dialog] button"), ["Close"])
            self.shot(app, "update-check-failed.png")
            app.keys("Escape")
            page.wait("!document.querySelector('[role=dialog]')")

    def test_one_update_at_a_time_at_a_human_pace_and_nothing_left_at_quit(self):
        service = self.service()
        service.offer, service.tiny_pieces, service.pace_seconds = "update.tar.gz", True, 60
        with self.window(service) as app:
            app.wait_for_boot()
            page = Page(app)
            page.dialog("Update available")
            self.wait_scanned(app)
            app.listen("updater:progress:1")
            page.press("Update and restart")
            self.assertTrue(service.tiny_done.wait(120), "the tiny pieces were not sent")
            started = time.monotonic()
            self.assertEqual(page.js("return 1"), 1)
            self.assertLess(time.monotonic() - started, 2, "the page is held up")
            # Every byte is counted, in a few merged events.
            deadline = time.monotonic() + 10
            while True:
                pieces = [e for e in app.events("updater:progress:1")
                          if e["event"] == "Progress"]
                if sum(e["data"]["chunk_length"] for e in pieces) >= TINY_PIECE_BYTES:
                    break
                self.assertLess(time.monotonic(), deadline, pieces[-5:])
                time.sleep(0.2)
            self.assertLess(len(pieces), 300, "progress reached the page piece by piece")

            # Help › Check for Updates… shows the running update and starts nothing new.
            app.keys("F10", "Left", "Up", "Up", "Return")
            time.sleep(1)
            text = self.dialog_text(page, "Update available")
            self.assertRegex(text, "Downloading… \\S+ \\S+ of \\S+ \\S+")
            buttons = page.js("return [...document.querySelectorAll('[role=dialog] button')]"
                              ".map((b) => [b.textContent, b.disabled])")
            self.assertIn(["Later", True], buttons)
            self.assertIn(["Cancel", False], buttons)
            self.assertEqual(service.requests.count("/update.tar.gz"), 1)

            # Quit while it downloads: the program ends and its partial file goes with it.
            pid = app.program_pid()
            app.keys("F10", "Up", "Return")
            deadline = time.monotonic() + 30
            while os.path.exists("/proc/%d" % pid) and pathlib.Path(
                    "/proc/%d/stat" % pid).read_text().split(")")[-1].split()[0] != "Z":
                self.assertLess(time.monotonic(), deadline, "the program did not quit")
                time.sleep(0.2)
        self.assert_old_bundle_intact()

    def test_the_boot_check_finds_an_update_that_installs_and_restarts(self):
        service = self.service()
        service.offer = "update.tar.gz"
        with self.window(service) as app:
            app.wait_for_boot()
            page = Page(app)
            text = self.dialog_text(page, "Update available")
            self.assertIn("Version %s is ready." % NEXT_VERSION, text)
            self.assertIn("Current version 0.2.4 → %s" % NEXT_VERSION, text)
            self.wait_scanned(app)
            self.shot(app, "update-available.png")
            # The notes as the service wrote them, line break included.
            self.assertIn(NOTES, page.js("return arguments[0].textContent",
                                         page.dialog("Update available")))
            page.press("Update and restart")
            page.find("[role=progressbar]", "Update download")
            progress = page.wait("(() => { const d = document.querySelector('[role=dialog]');"
                                 " return d && /Downloading… \\S+ \\S+ of \\S+ \\S+/.test("
                                 "d.innerText) && d.innerText; })()")
            self.assertIn("Updating…", progress)
            self.shot(app, "update-downloading.png")

            # The program restarts in place, as the new version.
            pid = app.program_pid()
            deadline = time.monotonic() + 60
            while not (os.readlink("/proc/%d/exe" % pid) == str(self.program)
                       and digest(self.program) == self.new_program):
                self.assertLess(time.monotonic(), deadline, "the program did not restart")
                time.sleep(0.2)
            # The old version waited beside until the new one's page booted, then went.
            while sorted(os.listdir(self.applications)) != [self.bundle.name]:
                self.assertLess(time.monotonic(), deadline, os.listdir(self.applications))
                time.sleep(0.2)
            app.reattach()
            app.wait_for_boot()
            self.assertEqual(app.invoke("get_app_version"), NEXT_VERSION)
            # Its own boot check asks as the new version.
            asked = "/v1/updates/linux/%s/%s" % (os.uname().machine, NEXT_VERSION)
            deadline = time.monotonic() + 30
            while asked not in service.requests:
                self.assertLess(time.monotonic(), deadline, service.requests)
                time.sleep(0.2)

    def test_a_version_that_cannot_start_is_ended_and_the_previous_one_put_back(self):
        service = self.service()
        service.offer = "nostart.tar.gz"
        with self.window(service) as app:
            app.wait_for_boot()
            page = Page(app)
            page.dialog("Update available")
            self.wait_scanned(app)
            first = app.program_pid()
            page.press("Update and restart")
            # The new version starts in place and ends at once; the previous version is put
            # back and started again, as a program of its own.
            deadline = time.monotonic() + 90
            while True:
                again = [pid for pid in programs_running(self.program) if pid != first]
                if again and digest(self.program) == self.old_program:
                    break
                self.assertLess(time.monotonic(), deadline, "the previous version was not started")
                time.sleep(0.2)
            app._program_pid = again[0]
            app.reattach()
            app.wait_for_boot()
            self.assertEqual(app.invoke("get_app_version"), RUNNING_VERSION)
            self.assert_old_bundle_intact()
            told = ("the update to %s could not start (it ended before its window showed); the "
                    "previous version was put back" % NEXT_VERSION)
            deadline = time.monotonic() + 10
            while told not in pathlib.Path(app.log).read_text(errors="replace"):
                self.assertLess(time.monotonic(), deadline, "the user was not told")
                time.sleep(0.2)
            # Told over the window, in a dialog of its own.
            app.wait_for("document.querySelector('.bw-topbar')", 30)
            deadline = time.monotonic() + 10
            while "The update could not start" not in x_window_names(app):
                self.assertLess(time.monotonic(), deadline, x_window_names(app))
                time.sleep(0.2)
            if SHOTS:
                app.screenshot(pathlib.Path(SHOTS) / "update-put-back.png")

    def test_an_update_during_a_clean_waits_for_nothing_it_would_cut(self):
        tools = self.root / "tools"
        tools.mkdir(exist_ok=True)
        bin_folder = self.root / "bin"
        bin_folder.mkdir(exist_ok=True)
        docker = bin_folder / "docker"
        docker.write_text(DOCKER.format(dir=tools))
        docker.chmod(0o755)
        service = self.service()
        with self.window(service, path=bin_folder) as app:
            app.wait_for_boot()
            page = Page(app)
            self.wait_scanned(app)
            app.listen("clean:done")
            preview = app.invoke("preview_clean", {"itemIds": DOCKER_ITEMS})
            app.invoke("run_clean", {"itemIds": DOCKER_ITEMS, "mode": "trash",
                                     "confirmToken": preview["confirm_token"]})
            deadline = time.monotonic() + 30
            while not (tools / "prune-started").exists():
                self.assertLess(time.monotonic(), deadline, "the first prune never started")
                time.sleep(0.1)
            # Help › Check for Updates… while the prune runs: the dialog opens, the update is
            # refused, saying why, and the clean goes on.
            service.offer = "update.tar.gz"
            app.driver.execute_script(
                "window.__BRACKENWOLDE__.__dispatch('menu:check_updates', null)")
            page.dialog("Update available")
            page.press("Update and restart")
            alert = page.wait("(() => { const a = document.querySelector('[role=dialog] "
                              "[role=alert]'); return a && a.textContent; })()")
            self.assertEqual(alert, "Update failed: the update cannot be installed while a clean "
                                    "is running; try again when it has finished")
            self.assertNotIn("/update.tar.gz", service.requests)
            self.assert_old_bundle_intact()
            self.shot(app, "update-refused-during-clean.png")
            (tools / "release").touch()
            result = app.wait_for_event("clean:done", timeout=60)[0]
            self.assertEqual(result["skipped"], [])
            prunes = [line for line in (tools / "docker.log").read_text().splitlines()
                      if "prune" in line]
            self.assertEqual(len(prunes), 3, prunes)
            history = app.invoke("get_history")
            self.assertEqual(len(history), 1)
            self.assertEqual(app.invoke("get_lifetime_stats")["lifetime_cleans"], 1)


def x_window_names(app):
    """The names of the windows on the test's X display."""
    listed = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True,
                            env=dict(os.environ, DISPLAY=app.xvfb.display))
    return listed.stdout


def programs_running(program):
    """The processes whose program is `program`."""
    found = []
    for entry in pathlib.Path("/proc").iterdir():
        if entry.name.isdigit():
            try:
                if os.readlink(entry / "exe") == str(program):
                    found.append(int(entry.name))
            except OSError:
                pass
    return found


if __name__ == "__main__":
    unittest.main(verbosity=2)
