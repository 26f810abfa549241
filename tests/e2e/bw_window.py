"""Drives the real application window under Xvfb through WebKitWebDriver.

Reusable by every end-to-end test:

    from bw_window import AppWindow
    with AppWindow(program, home=tmp_home, path=fixture_bin) as app:
        app.wait_for_boot()
        assert app.invoke("get_app_version") == "0.2.4"
        app.listen("scan:done")
        ...
        app.events("scan:done")          # payloads received so far
        app.screenshot("/tmp/window.png")  # the whole X screen, menus included

The program is started by WebKitWebDriver with --automation, on its own Xvfb display (one is
started here when none is given), with HOME and PATH as the test sets them. Everything started
is stopped when the block ends.

Nothing a test starts may leave this machine: the update service (BRACKENWOLDE_UPDATE_URL, read
only under --automation) and the feedback service (BRACKENWOLDE_API_URL) are always set, to a
loopback address that refuses at once unless the test names a local service of its own, and an
address off loopback is refused here. tests/e2e/offline.py also runs each test in a network
namespace of its own where the machine allows it.
"""

import contextlib
import os
import pathlib
import re
import select
import shutil
import signal
import socket
import subprocess
import tempfile
import time

from selenium import webdriver
from selenium.webdriver.common.by import By  # noqa: F401  (re-exported for tests)
from selenium.webdriver.support.ui import WebDriverWait
from selenium.webdriver.webkitgtk.service import Service

BROWSER_NAME = "brackenwolde"
DRIVER = shutil.which("WebKitWebDriver") or "/usr/bin/WebKitWebDriver"
SCREEN = "1280x900x24"


# Port 1 on loopback: nothing listens there, so a connection is refused at once.
REFUSING_SERVICE = "https://127.0.0.1:1"
SERVICE_VARIABLES = ("BRACKENWOLDE_UPDATE_URL", "BRACKENWOLDE_API_URL")
_LOOPBACK = re.compile(r"^https?://(127\.0\.0\.1|\[::1\]|localhost)(:\d+)?(/.*)?$")


def program_environment(home, path=None, extra=None):
    """The variables a test's program is started with (on top of the test's own environment):
    its HOME and PATH, and services on loopback only."""
    env = {"HOME": str(home), "NO_AT_BRIDGE": "1",
           # Xvfb has no GPU buffers to share: WebKit must paint through its fallback.
           "WEBKIT_DISABLE_DMABUF_RENDERER": "1"}
    for name in SERVICE_VARIABLES:
        env[name] = REFUSING_SERVICE
    if path is not None:
        env["PATH"] = str(path) + os.pathsep + "/usr/bin:/bin"
    env.update(extra or {})
    for name in SERVICE_VARIABLES:
        if not _LOOPBACK.match(env[name]):
            raise ValueError("%s must be a loopback address in a test, not %r" % (name, env[name]))
    return env


def _exe(pid):
    try:
        return os.readlink("/proc/%d/exe" % pid)
    except OSError:
        return ""


def _descendants(pid):
    found = []
    for entry in pathlib.Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            parent = int((entry / "stat").read_text().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            continue
        if parent == pid:
            found += [int(entry.name)] + _descendants(int(entry.name))
    return found


def _free_port():
    with socket.socket() as sock:
        sock.bind(("127.0.0.1", 0))
        return sock.getsockname()[1]


class Xvfb:
    """A private X server for one test, stopped on exit."""

    def __init__(self):
        # The server takes the first free display number itself, under its own lock, and writes
        # it once it accepts clients: two tests starting at once can never share a display.
        read_end, write_end = os.pipe()
        try:
            self.process = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write_end), "-screen", "0", SCREEN, "-nolisten", "tcp"],
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, pass_fds=(write_end,))
        finally:
            os.close(write_end)
        with os.fdopen(read_end) as reply:
            ready, _, _ = select.select([reply], [], [], 10)
            line = reply.readline() if ready else ""
        if not line.strip().isdigit():
            self.stop()
            raise RuntimeError("Xvfb did not start")
        self.number = int(line)

    @property
    def display(self):
        return ":%d" % self.number

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(5)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


class AppWindow(contextlib.AbstractContextManager):
    def __init__(self, program, home=None, path=None, env=None, log=None):
        self.program = str(program)
        self.home = str(home) if home else tempfile.mkdtemp(prefix="bw-e2e-home-")
        self.path = path
        self.extra_env = env or {}
        self.log = log or os.path.join(self.home, "webdriver.log")
        self.xvfb = None
        self.driver = None
        self._saved_env = {}
        self._program_pid = None
        self._runtime_dir = None
        self._earlier = []  # drivers of the program before it restarted, and their services

    # -- lifetime ---------------------------------------------------------------------------
    def __enter__(self):
        env = program_environment(self.home, self.path, self.extra_env)
        self.xvfb = Xvfb()
        self._runtime_dir = tempfile.mkdtemp(prefix="bw-e2e-run-")
        env.update({"DISPLAY": self.xvfb.display, "XDG_RUNTIME_DIR": self._runtime_dir})
        # WebKitWebDriver hands its own environment to the program it starts.
        for key, value in env.items():
            self._saved_env[key] = os.environ.get(key)
            os.environ[key] = value
        try:
            options = webdriver.WebKitGTKOptions()
            options.binary_location = self.program
            options.add_argument("--automation")
            options.set_capability("browserName", BROWSER_NAME)
            self.driver = webdriver.WebKitGTK(
                executable_path=DRIVER, port=_free_port(), options=options,
                service_log_path=self.log)
            self.driver.set_script_timeout(30)
        except Exception:
            self.__exit__(None, None, None)
            raise
        return self

    def __exit__(self, *exc):
        if self.driver is not None:
            with contextlib.suppress(Exception):
                self.driver.quit()
            self.driver = None
        for driver in self._earlier:
            with contextlib.suppress(Exception):
                driver.quit()
            with contextlib.suppress(Exception):
                driver.service.stop()
        if self._earlier and self._program_pid is not None:
            # The first driver lost the program when it restarted and cannot close it.
            with contextlib.suppress(OSError):
                os.kill(self._program_pid, signal.SIGTERM)
        if self.xvfb is not None:
            self.xvfb.stop()
            self.xvfb = None
        if self._runtime_dir is not None:
            shutil.rmtree(self._runtime_dir, ignore_errors=True)
            self._runtime_dir = None
        for key, value in self._saved_env.items():
            if value is None:
                os.environ.pop(key, None)
            else:
                os.environ[key] = value
        return False

    # -- the program ------------------------------------------------------------------------
    def program_pid(self):
        """The process the driver started (it keeps its pid across a restart in place)."""
        if self._program_pid is None:
            tree = _descendants(self.driver.service.process.pid)
            self._program_pid = next(
                pid for pid in tree
                if os.path.basename(_exe(pid)).startswith(os.path.basename(self.program)))
        return self._program_pid

    def reattach(self, timeout=30):
        """Drives the program again after it re-executed itself: a second WebKitWebDriver
        connects to the inspector server the restarted program opens on the same address."""
        pid = self.program_pid()
        with open("/proc/%d/environ" % pid, "rb") as environ:
            variables = dict(item.split(b"=", 1) for item in environ.read().split(b"\0")
                             if b"=" in item)
        target = variables[b"WEBKIT_INSPECTOR_SERVER"].decode()
        service = Service(DRIVER, port=_free_port(), service_args=["--target=" + target],
                          log_path=self.log + ".restarted")
        service.start()
        options = webdriver.WebKitGTKOptions()
        options.set_capability("browserName", BROWSER_NAME)
        deadline = time.monotonic() + timeout
        while True:
            try:
                driver = webdriver.Remote(command_executor=service.service_url, options=options)
                break
            except Exception:
                if time.monotonic() > deadline:
                    service.stop()
                    raise
                time.sleep(0.5)
        driver.service = service
        self._earlier.append(self.driver)
        self.driver = driver
        self.driver.set_script_timeout(30)

    # -- the page ---------------------------------------------------------------------------
    def wait_for(self, script, timeout=20):
        """Waits until the JavaScript expression `script` is truthy; returns its value."""
        return WebDriverWait(self.driver, timeout).until(
            lambda d: d.execute_script("return (%s);" % script))

    def wait_for_boot(self, timeout=20):
        self.wait_for("document.readyState === 'complete' && !!window.__BRACKENWOLDE__",
                      timeout)

    def invoke(self, cmd, args=None):
        """Calls a command through the page's bridge; returns the reply or raises
        InvokeError with the rejection text."""
        result = self.driver.execute_async_script(
            """const [cmd, args, done] = arguments;
               window.__BRACKENWOLDE__.invoke(cmd, args).then(
                 (value) => done({ok: true, value}),
                 (error) => done({ok: false, error: String(error)}));""", cmd, args or {})
        if not result["ok"]:
            raise InvokeError(result["error"])
        return result["value"]

    def listen(self, event):
        """Starts recording the payloads of `event` in the page."""
        self.driver.execute_script(
            """const name = arguments[0];
               window.__bwEvents = window.__bwEvents || {};
               window.__bwEvents[name] = window.__bwEvents[name] || [];
               window.__BRACKENWOLDE__.listen(name, (p) => window.__bwEvents[name].push(p));""",
            event)

    def events(self, event):
        return self.driver.execute_script(
            "return (window.__bwEvents && window.__bwEvents[arguments[0]]) || [];", event)

    def wait_for_event(self, event, count=1, timeout=10):
        WebDriverWait(self.driver, timeout).until(lambda d: len(self.events(event)) >= count)
        return self.events(event)

    # -- the X window -----------------------------------------------------------------------
    def window_id(self):
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "Brackenwolde"],
                             capture_output=True, text=True, env=dict(os.environ), check=True)
        return out.stdout.split()[0]

    def keys(self, *keys, delay=0.25):
        """Types keys into the window (xdotool key names: F10, Left, Up, Return, ...)."""
        window = self.window_id()
        subprocess.run(["xdotool", "windowfocus", "--sync", window], check=True)
        for key in keys:
            subprocess.run(["xdotool", "key", "--clearmodifiers", key], check=True)
            time.sleep(delay)

    def screenshot(self, dest):
        subprocess.run(["import", "-window", "root", str(dest)], check=True,
                       env=dict(os.environ))
        return pathlib.Path(dest)

    def window_screenshot(self, dest):
        """The application window alone, menu bar included, once the page has painted and its
        finite animations have ended."""
        self.wait_for("document.getAnimations().every((a) => a.playState !== 'running' || "
                      "a.effect.getComputedTiming().iterations === Infinity)")
        self.driver.execute_async_script(
            "const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(done));")
        subprocess.run(["import", "-window", self.window_id(), str(dest)], check=True,
                       env=dict(os.environ))
        return pathlib.Path(dest)


class InvokeError(Exception):
    pass
