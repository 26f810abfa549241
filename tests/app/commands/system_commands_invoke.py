#!/usr/bin/env python3
"""The history, system and feedback commands end to end through `bw-bench invoke`, on a
scratch home with its own desktop handlers and no session bus.

system_commands_invoke.py BW_BENCH FIXTURE_SERVER [--transcript]

BW_BENCH is the bench program, FIXTURE_SERVER the feedback tests' HTTPS server. With
--transcript every call and its answer is printed."""
import base64
import http.server
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

BENCH = ""
FIXTURE_SERVER = ""
TRANSCRIPT = False

NEWER_PAGE = ("x-apple.systempreferences:com.apple.settings.PrivacySecurity.extension"
              "?Privacy_AllFiles")


def write(path, content=""):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as out:
        out.write(content)


def png_size(url):
    prefix = "data:image/png;base64,"
    if not url.startswith(prefix):
        return None
    png = base64.b64decode(url[len(prefix):], validate=True)
    if png[:8] != b"\x89PNG\r\n\x1a\n" or png[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", png[16:24])


class Desktop:
    """A scratch home and desktop: a handler that records what it is asked to open."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="bw-invoke-")
        self.home = os.path.join(self.root, "home")
        os.makedirs(self.home)
        record = os.path.join(self.root, "record")
        write(record, '#!/bin/sh\nprintf \'%s\\n\' "$1" >> "$0.log"\n')
        os.chmod(record, 0o755)
        write(os.path.join(self.root, "data", "applications", "recorder.desktop"),
              "[Desktop Entry]\nType=Application\nName=Recorder\nExec=%s %%u\n"
              "MimeType=inode/directory;x-scheme-handler/x-apple.systempreferences;\n" % record)
        write(os.path.join(self.root, "config", "mimeapps.list"),
              "[Default Applications]\ninode/directory=recorder.desktop\n"
              "x-scheme-handler/x-apple.systempreferences=recorder.desktop\n")
        self.log = record + ".log"

    def env(self, **extra):
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "WAYLAND_DISPLAY", "BRACKENWOLDE_API_URL")}
        env.update(HOME=self.home,
                   XDG_DATA_HOME=os.path.join(self.root, "data"),
                   # The system's icon themes; its handlers lose to this desktop's defaults.
                   XDG_DATA_DIRS="/usr/share",
                   XDG_CONFIG_HOME=os.path.join(self.root, "config"),
                   XDG_CONFIG_DIRS=os.path.join(self.root, "none"),
                   DBUS_SESSION_BUS_ADDRESS="unix:path=" + os.path.join(self.root, "no-bus"))
        env.update(extra)
        return env

    def handled(self, count):
        """What the handler was given once `count` calls came (it runs on its own)."""
        lines = []
        for _ in range(500):
            if os.path.exists(self.log):
                with open(self.log) as log:
                    lines = log.read().splitlines()
            if len(lines) >= count:
                break
            time.sleep(0.02)
        return lines

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)


def invoke(calls, env):
    """Runs the calls [(cmd, args)] through the driver; the answers by call, in call order."""
    script = "".join(json.dumps({"id": i, "cmd": cmd, "args": args}) + "\n"
                     for i, (cmd, args) in enumerate(calls, 1))
    done = subprocess.run([BENCH, "invoke"], input=script, capture_output=True, text=True,
                          env=env, timeout=120)
    if done.returncode != 0:
        raise AssertionError("bw-bench invoke exited with %d: %s" % (done.returncode, done.stderr))
    if done.stderr.strip():
        raise AssertionError("bw-bench invoke wrote to standard error: " + done.stderr)
    answers = {}
    for line in done.stdout.splitlines():
        value = json.loads(line)
        if "id" in value:
            answers[value["id"]] = value
    result = []
    for i, (cmd, args) in enumerate(calls, 1):
        answer = answers.get(i)
        if answer is None:
            raise AssertionError("no answer to %s" % cmd)
        if TRANSCRIPT:
            shown = json.dumps(answer)
            print("%s %s\n  -> %s" % (cmd, json.dumps(args),
                                      shown if len(shown) < 400 else shown[:400] + "…"))
        result.append(answer)
    return result


def ok(answer):
    if "ok" not in answer:
        raise AssertionError("expected a reply, got %r" % answer)
    return answer["ok"]


def err(answer):
    if "err" not in answer:
        raise AssertionError("expected an error, got %r" % answer)
    return answer["err"]


class SystemCommands(unittest.TestCase):
    def setUp(self):
        self.desktop = Desktop()
        self.home = self.desktop.home

    def tearDown(self):
        self.desktop.remove()

    def test_system_and_history_commands(self):
        home = self.home
        outside = os.path.join(self.desktop.root, "outside")
        write(os.path.join(outside, "keep", "photo.jpg"), "jpeg")
        trash = os.path.join(home, ".Trash")
        write(os.path.join(trash, "old.log"), "x" * 5000)
        write(os.path.join(trash, "album", "a.jpg"), "a")
        write(os.path.join(trash, ".git", "HEAD"), "ref")
        os.symlink(os.path.join(outside, "keep"), os.path.join(trash, "outside link"))
        plan = os.path.join(home, "Documents", "plan.txt")
        write(plan, "plan\n")
        gone = os.path.join(home, "gone.txt")

        (version, volumes, access, history, lifetime, icon16, icon500, icon, icon_gone,
         reveal, reveal_gone, settings, unconfirmed, emptied, history_after, impact,
         lifetime_after, access_after) = invoke([
             ("get_app_version", {}),
             ("get_volumes", {}),
             ("check_trash_access", {}),
             ("get_history", {}),
             ("get_lifetime_stats", {}),
             ("get_native_file_icon", {"path": plan, "size": 16}),
             ("get_native_file_icon", {"path": plan, "size": 500}),
             ("get_native_file_icon", {"path": os.path.dirname(plan)}),
             ("get_native_file_icon", {"path": gone}),
             ("reveal_path", {"path": plan}),
             ("reveal_path", {"path": gone}),
             ("open_full_disk_access_settings", {}),
             ("empty_trash", {"confirmed": False}),
             ("empty_trash", {"confirmed": True}),
             ("get_history", {"limit": 5}),
             ("get_impact", {"recentLimit": 1}),
             ("get_lifetime_stats", {}),
             ("check_trash_access", {}),
         ], self.desktop.env())

        self.assertEqual(ok(version), "0.2.4")
        listed = ok(volumes)
        self.assertLessEqual(len(listed), 1)
        for volume in listed:
            self.assertEqual(list(volume), ["name", "mount", "total_bytes", "used_bytes",
                                            "free_bytes"])
            self.assertEqual(volume["mount"], "/")
            self.assertEqual(volume["used_bytes"],
                             max(volume["total_bytes"] - volume["free_bytes"], 0))
        self.assertEqual(ok(access), {"readable": True, "item_count": 4,
                                      "needs_full_disk_access": False})
        self.assertEqual(ok(history), [])
        self.assertEqual(ok(lifetime), {"lifetime_freed_bytes": 0, "lifetime_cleans": 0,
                                        "first_clean_at": None, "last_clean_at": None})

        self.assertEqual(png_size(ok(icon16)), (32, 32))
        self.assertEqual(png_size(ok(icon500)), (128, 128))
        self.assertEqual(png_size(ok(icon)), (64, 64))
        self.assertEqual(err(icon_gone), "This file is no longer available")

        self.assertEqual(ok(reveal), {"ok": True})
        self.assertEqual(err(reveal_gone), "This item is no longer available on disk")
        self.assertEqual(ok(settings), {"ok": True})
        self.assertEqual(sorted(self.desktop.handled(2)),
                         sorted([os.path.dirname(plan), NEWER_PAGE]))

        self.assertEqual(err(unconfirmed), "Empty Trash was not confirmed")
        result = ok(emptied)
        self.assertEqual(list(result), ["requested_bytes", "freed_bytes", "files_moved",
                                        "skipped", "errors", "partly_cleaned"])
        git = os.path.join(trash, ".git")
        self.assertEqual(result["skipped"], [{"item_id": git, "path": git, "reason": "denied"}])
        self.assertEqual(result["files_moved"], 3)
        self.assertGreater(result["freed_bytes"], 5000)
        self.assertEqual(result["freed_bytes"], result["requested_bytes"])
        self.assertEqual(result["errors"], [])
        self.assertEqual(sorted(os.listdir(trash)), [".git"])
        self.assertTrue(os.path.exists(os.path.join(outside, "keep", "photo.jpg")))

        freed = result["freed_bytes"]
        entries = ok(history_after)
        self.assertEqual(len(entries), 1)
        self.assertEqual(entries[0]["item_ids"], ["empty_trash"])
        self.assertEqual(entries[0]["skipped"], result["skipped"])
        self.assertEqual(entries[0]["category_breakdown"],
                         [{"category_id": "trash", "display_name": "Trash", "freed_bytes": freed}])
        report = ok(impact)
        self.assertEqual((report["lifetime_freed_bytes"], report["lifetime_cleans"]), (freed, 1))
        self.assertEqual((report["freed_last_30_days"], report["cleans_last_30_days"]), (freed, 1))
        self.assertEqual(len(report["daily"]), 14)
        self.assertEqual(report["daily"][-1]["freed_bytes"], freed)
        self.assertEqual(report["categories"], entries[0]["category_breakdown"])
        self.assertEqual(report["recent"], entries)
        self.assertEqual(ok(lifetime_after)["lifetime_cleans"], 1)
        self.assertEqual(ok(access_after)["item_count"], 1)

    def test_calls_are_read_within_their_bounds(self):
        limit = 128 << 20  # the most a call may carry
        zeros = {"zz": [0] * 5_000_000}  # 10 MB no command reads
        answers = invoke([("get_history", zeros),
                          ("get_app_version", zeros["zz"]),
                          ("get_app_version", {"zz": "a" * limit}),
                          ("set_settings", {"settings": {"excluded_paths": ["/" + "a" * 5000]}}),
                          ("get_settings", {})], self.desktop.env())
        self.assertEqual(ok(answers[0]), [])
        self.assertEqual(ok(answers[1]), "0.2.4")
        self.assertRegex(err(answers[2]),
                         r"^the call of command `get_app_version` is too large: \d+ bytes, "
                         r"at most %d$" % limit)
        self.assertEqual(err(answers[3]), "An excluded folder's path can be at most 4095 bytes long")
        self.assertEqual(ok(answers[4])["excluded_paths"], [])

    def test_a_trash_that_cannot_be_listed_is_left_to_finder(self):
        # This platform has no osascript: the system's own failure is the reply.
        access, emptied, history = invoke([
            ("check_trash_access", {}),
            ("empty_trash", {"confirmed": True}),
            ("get_history", {}),
        ], self.desktop.env())
        self.assertEqual(ok(access), {"readable": False, "item_count": 0,
                                      "needs_full_disk_access": False})
        self.assertEqual(err(emptied), "No such file or directory")
        self.assertEqual(ok(history), [])


    def test_an_opener_that_fails_is_reported_in_its_own_words(self):
        # A desktop with no handlers at all and no file manager on the bus.
        for handler in (os.path.join(self.desktop.root, "config", "mimeapps.list"),
                        os.path.join(self.desktop.root, "data", "applications",
                                     "recorder.desktop")):
            os.remove(handler)
        plan = os.path.join(self.home, "Documents", "plan.txt")
        write(plan, "plan\n")
        reveal, settings = invoke([
            ("reveal_path", {"path": plan}),
            ("open_full_disk_access_settings", {}),
        ], self.desktop.env(XDG_DATA_DIRS=os.path.join(self.desktop.root, "none")))
        told = "Could not open Finder: bw-open: file://%s: " % os.path.dirname(plan)
        self.assertTrue(err(reveal).startswith(told) and len(err(reveal)) > len(told), reveal)
        told = ("Could not open System Settings: bw-open: "
                "x-apple.systempreferences:com.apple.preference.security: ")
        self.assertTrue(err(settings).startswith(told) and len(err(settings)) > len(told),
                        settings)
        self.assertFalse(os.path.exists(self.desktop.log))

FILE_MANAGER_XML = """<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowItems">
      <arg type="as" direction="in"/><arg type="s" direction="in"/>
    </method>
  </interface>
</node>"""


class FileManager:
    """A session bus of the test's own with a file manager on it that records what it is asked
    to show."""

    def __init__(self, folder):
        from gi.repository import Gio, GLib
        self.Gio, self.GLib = Gio, GLib
        self.daemon = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--print-address=1",
             "--address=unix:path=" + os.path.join(folder, "bus")],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.address = self.daemon.stdout.readline().strip()
        self.shown = []
        self.loop = None
        self.ready = threading.Event()
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()
        if not self.ready.wait(10):
            raise AssertionError("the file manager stand-in did not start")

    def serve(self):
        Gio, GLib = self.Gio, self.GLib
        context = GLib.MainContext.new()
        context.push_thread_default()
        bus = Gio.DBusConnection.new_for_address_sync(
            self.address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
            | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
        node = Gio.DBusNodeInfo.new_for_xml(FILE_MANAGER_XML)

        def method_call(_bus, _sender, _path, _interface, method, parameters, invocation):
            self.shown.append((method, parameters.unpack()))
            invocation.return_value(None)

        bus.register_object("/org/freedesktop/FileManager1", node.interfaces[0], method_call,
                            None, None)
        bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                      "RequestName", GLib.Variant("(su)", ("org.freedesktop.FileManager1", 4)),
                      None, Gio.DBusCallFlags.NONE, 10000, None)
        self.loop = GLib.MainLoop.new(context, False)
        self.ready.set()
        self.loop.run()
        bus.close_sync(None)

    def stop(self):
        self.loop.quit()
        self.thread.join(10)
        self.daemon.terminate()
        self.daemon.wait()


class Reveal(unittest.TestCase):
    def setUp(self):
        self.desktop = Desktop()

    def tearDown(self):
        self.desktop.remove()

    def test_the_file_manager_on_the_session_bus_shows_the_item(self):
        plan = os.path.join(self.desktop.home, "Documents", "plan.txt")
        write(plan, "plan\n")
        manager = FileManager(self.desktop.root)
        try:
            (reveal,) = invoke([("reveal_path", {"path": plan})],
                               self.desktop.env(DBUS_SESSION_BUS_ADDRESS=manager.address))
        finally:
            manager.stop()
        self.assertEqual(ok(reveal), {"ok": True})
        self.assertEqual(manager.shown, [("ShowItems", (["file://" + plan], ""))])
        self.assertFalse(os.path.exists(self.desktop.log), "the folder is not opened as well")


class PlainServer(http.server.BaseHTTPRequestHandler):
    requests = []

    def log_message(self, *args):
        pass

    def do_POST(self):
        PlainServer.requests.append(self.path)
        self.send_response(201)
        self.end_headers()
        self.wfile.write(b'{"id":"x","emailed":true}')


class Feedback(unittest.TestCase):
    """The program carries only the public roots and speaks only https: a local test server is
    refused before anything is sent."""

    def setUp(self):
        self.desktop = Desktop()
        self.server_dir = tempfile.mkdtemp(prefix="bw-feedback-")

    def tearDown(self):
        self.desktop.remove()
        shutil.rmtree(self.server_dir, ignore_errors=True)

    def submit(self, base_url, args=None):
        args = args or {"kind": "bug", "email": "a@b.example", "message": "Hello"}
        return invoke([("submit_feedback", args)],
                      self.desktop.env(BRACKENWOLDE_API_URL=base_url))[0]

    def test_a_server_with_a_test_certificate_is_refused(self):
        server = subprocess.Popen([sys.executable, FIXTURE_SERVER, self.server_dir])
        try:
            port_file = os.path.join(self.server_dir, "port")
            for _ in range(500):
                if os.path.exists(port_file):
                    break
                time.sleep(0.02)
            with open(port_file) as f:
                port = f.read().strip()
            failure = err(self.submit("https://127.0.0.1:%s/created" % port))
            self.assertTrue(failure.startswith("SSL certificate problem"), failure)
            self.assertFalse(os.path.exists(os.path.join(self.server_dir, "requests.jsonl")))
        finally:
            server.terminate()
            server.wait()

    def test_plain_http_is_refused(self):
        httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), PlainServer)
        thread = threading.Thread(target=httpd.serve_forever, daemon=True)
        thread.start()
        try:
            failure = err(self.submit("http://127.0.0.1:%d" % httpd.server_address[1]))
            self.assertIn("http", failure.lower())
            self.assertEqual(PlainServer.requests, [])
        finally:
            httpd.shutdown()
            httpd.server_close()

    def test_nothing_listening_and_bad_arguments(self):
        failure = err(self.submit("https://127.0.0.1:9"))
        self.assertTrue(failure.startswith("Failed to connect to 127.0.0.1 port 9"), failure)
        self.assertEqual(err(self.submit("https://127.0.0.1:9", {"kind": "bug", "email": ""})),
                         "invalid args `message` for command `submit_feedback`: "
                         "command submit_feedback missing required key message")


if __name__ == "__main__":
    BENCH, FIXTURE_SERVER = sys.argv[1], sys.argv[2]
    TRANSCRIPT = "--transcript" in sys.argv[3:]
    unittest.main(argv=[sys.argv[0], "-v"] if TRANSCRIPT else [sys.argv[0]])
