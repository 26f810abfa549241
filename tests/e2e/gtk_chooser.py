"""Answers the shell's GTK file chooser in a test: waits for the dialog by its title, types a
path into its location entry and accepts it, with xdotool on the test's own X display."""

import os
import subprocess
import time


def _find(title):
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % title],
                           capture_output=True, text=True, env=dict(os.environ))
    return found.stdout.split()


def _key(*keys):
    for key in keys:
        subprocess.run(["xdotool", "key", "--clearmodifiers", key], check=True)
        time.sleep(0.2)


def choose_path(title, path, timeout=20):
    """Picks `path` in the open chooser titled `title`; returns once the dialog has closed."""
    deadline = time.monotonic() + timeout
    windows = []
    while not windows:
        if time.monotonic() > deadline:
            raise TimeoutError("no chooser titled %r appeared" % title)
        time.sleep(0.2)
        windows = _find(title)
    window = windows[0]
    subprocess.run(["xdotool", "windowactivate", "--sync", window], check=False)
    subprocess.run(["xdotool", "windowfocus", "--sync", window], check=True)
    time.sleep(0.5)
    # A chooser that opens on "Recent" ignores a typed location: go to the home folder first.
    _key("alt+Home", "ctrl+l")
    subprocess.run(["xdotool", "type", "--delay", "15", path.rstrip("/")], check=True)
    time.sleep(0.5)
    while _find(title):
        if time.monotonic() > deadline:
            raise TimeoutError("the chooser titled %r did not accept %s" % (title, path))
        _key("Return")
        time.sleep(0.6)


def cancel(title, timeout=20):
    deadline = time.monotonic() + timeout
    while not _find(title):
        if time.monotonic() > deadline:
            raise TimeoutError("no chooser titled %r appeared" % title)
        time.sleep(0.2)
    while _find(title) and time.monotonic() < deadline:
        _key("Escape")
        time.sleep(0.4)
