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
"""

import contextlib
import os
import pathlib
import shutil
import signal
import socket
import subprocess
import tempfile
import time

from selenium import webdriver
from selenium.webdriver.common.by import By  # noqa: F401  (re-exported for tests)
from selenium.webdriver.support.ui import WebDriverWait

BROWSER_NAME = "brackenwolde"
DRIVER = shutil.which("WebKitWebDriver") or "/usr/bin/WebKitWebDriver"
SCREEN = "1280x900x24"


def _free_display():
    for number in range(90, 200):
        if not os.path.exists("/tmp/.X%d-lock" % number) and not os.path.exists(
                "/tmp/.X11-unix/X%d" % number):
            return number
    raise RuntimeError("no free X display number")


def _free_port():
    with socket.socket() as sock:
        sock.bind(("127.0.0.1", 0))
        return sock.getsockname()[1]


class Xvfb:
    """A private X server for one test, stopped on exit."""

    def __init__(self):
        self.number = _free_display()
        self.process = subprocess.Popen(
            ["Xvfb", ":%d" % self.number, "-screen", "0", SCREEN, "-nolisten", "tcp"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 10
        while not os.path.exists("/tmp/.X11-unix/X%d" % self.number):
            if self.process.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError("Xvfb did not start")
            time.sleep(0.05)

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

    # -- lifetime ---------------------------------------------------------------------------
    def __enter__(self):
        self.xvfb = Xvfb()
        env = {"DISPLAY": self.xvfb.display, "HOME": self.home,
               "XDG_RUNTIME_DIR": tempfile.mkdtemp(prefix="bw-e2e-run-"),
               "NO_AT_BRIDGE": "1",
               # Xvfb has no GPU buffers to share: WebKit must paint through its fallback.
               "WEBKIT_DISABLE_DMABUF_RENDERER": "1"}
        if self.path is not None:
            env["PATH"] = str(self.path) + os.pathsep + "/usr/bin:/bin"
        env.update(self.extra_env)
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
        if self.xvfb is not None:
            self.xvfb.stop()
            self.xvfb = None
        for key, value in self._saved_env.items():
            if value is None:
                os.environ.pop(key, None)
            else:
                os.environ[key] = value
        return False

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
