#!/usr/bin/python3
"""Runs a real-window test off the network: offline.py SCRIPT [ARGS...]

Where the machine allows it (root, or unprivileged user namespaces, with `unshare`), the script
runs in a network namespace of its own in which only the loopback interface is up, so nothing it
starts can reach another machine even by mistake. Elsewhere it runs as it is; the harness
(bw_window.py) still points every program's update and feedback services at loopback.
BW_E2E_NETWORK tells the script which of the two it got: "private" or "shared"."""

import os
import shutil
import subprocess
import sys

# Inside the new namespace: bring loopback up, then become the test.
_ENTER = 'ip link set lo up && exec "$@"'


def _namespace_command():
    unshare = shutil.which("unshare")
    ip = shutil.which("ip") or "/usr/sbin/ip"
    if unshare is None or not os.path.exists(ip):
        return None
    command = [unshare, "--net"]
    if os.geteuid() != 0:
        command.append("--map-root-user")
    probe = subprocess.run(command + ["sh", "-c", "PATH=$PATH:/usr/sbin; " + _ENTER, "sh", "true"],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return command if probe.returncode == 0 else None


def main():
    script = sys.argv[1:]
    if not script:
        sys.exit("usage: offline.py SCRIPT [ARGS...]")
    test = [sys.executable] + script
    command = _namespace_command()
    env = dict(os.environ)
    if command is None:
        print("offline.py: no network namespace on this machine; loopback addresses only",
              file=sys.stderr)
        env["BW_E2E_NETWORK"] = "shared"
        os.execve(test[0], test, env)
    env["BW_E2E_NETWORK"] = "private"
    env["PATH"] = env.get("PATH", "/usr/bin:/bin") + ":/usr/sbin"
    os.execve(command[0], command + ["sh", "-c", _ENTER, "sh"] + test, env)


if __name__ == "__main__":
    main()
