"""A small home folder with something in each tier, and fake tools that answer inside it.

Shared by the page's real-window test and the drill-down benchmark.
"""

import os
import pathlib
import time

# The machine's own tools would answer with the machine's folders; these answer inside HOME and
# refuse everything else.
FAKE_TOOLS = {
    "pip": '[ "$1 $2" = "cache dir" ] && echo "$HOME/.cache/pip" && exit 0\nexit 1\n',
    "pip3": '[ "$1 $2" = "cache dir" ] && echo "$HOME/.cache/pip" && exit 0\nexit 1\n',
    "npm": "exit 1\n",
    "mvn": "exit 1\n",
}

DAY = 86400


def write(path, size, age_days=0):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(b"x" * size)
    if age_days:
        then = time.time() - age_days * DAY
        os.utime(path, (then, then))


def make_home(root, cache_files=0):
    """Builds ROOT/home and ROOT/bin; returns both. `cache_files` adds that many empty files
    directly in the user cache folder (each is one item of "User Caches")."""
    root = pathlib.Path(root)
    home = root / "home"
    caches = home / "Library" / "Caches"
    for n in range(5):
        write(caches / "com.example.editor" / ("chunk%d.bin" % n), 64_000 * (n + 1))
    write(caches / "com.example.browser" / "index.db", 900_000)
    write(home / "Library" / "Logs" / "editor.log", 120_000)
    write(home / "Library" / "Logs" / "browser.log", 40_000)
    write(home / ".npm" / "_cacache" / "content" / "a.tgz", 700_000)
    write(home / ".cache" / "pip" / "wheels" / "example-1.0-py3-none-any.whl", 260_000)
    write(home / ".m2" / "repository" / "org" / "example" / "lib-1.0.jar", 1_400_000)
    write(home / "Library" / "Developer" / "Xcode" / "DerivedData" / "Demo-abc" / "Build" / "main.o",
          2_200_000)
    write(home / "Downloads" / "OldTool-2.1.dmg", 1_800_000, age_days=120)
    write(home / ".Trash" / "old-notes.txt", 10_000)
    for n in range(cache_files):
        (caches / ("entry-%06d.tmp" % n)).touch()
    tools = root / "bin"
    tools.mkdir(exist_ok=True)
    for name, body in FAKE_TOOLS.items():
        script = tools / name
        script.write_text("#!/bin/sh\n" + body)
        script.chmod(0o755)
    return home, tools


PLIST = "<plist><dict><key>CFBundleIdentifier</key><string>%s</string></dict></plist>\n"
# plutil -extract CFBundleIdentifier raw -o - PLIST: the fixture's plists hold one string.
PLUTIL = 'sed -n "s:.*<string>\\(.*\\)</string>.*:\\1:p" "$6" | head -n 1\n'


def add_applications(home, tools):
    """Two installed applications, each with support files and logs of its own (the items of
    "Application Support Files"), and the plutil that reads their identifiers."""
    for name, bundle_id, size in (("Chat", "com.example.chat", 900_000),
                                  ("Sketchpad", "org.example.sketchpad", 300_000)):
        info = home / "Applications" / ("%s.app" % name) / "Contents" / "Info.plist"
        info.parent.mkdir(parents=True)
        info.write_text(PLIST % bundle_id)
        write(home / "Library" / "Application Support" / bundle_id / "state.db", size)
        write(home / "Library" / "Logs" / bundle_id / "run.log", size // 3)
    plutil = tools / "plutil"
    plutil.write_text("#!/bin/sh\n" + PLUTIL)
    plutil.chmod(0o755)
