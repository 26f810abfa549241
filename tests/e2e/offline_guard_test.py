"""The real-window tests stay off the network, and a new one cannot forget to: every program the
harness starts gets loopback service addresses, only the harness starts programs for automation,
every real-window test registered with ctest runs through offline.py, and offline.py gives a
namespace with nothing but loopback where the machine allows it."""

import os
import pathlib
import re
import subprocess
import sys
import tempfile
import unittest

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent.parent
sys.path.insert(0, str(HERE))
from bw_window import REFUSING_SERVICE, SERVICE_VARIABLES, program_environment  # noqa: E402

# Code that starts the program for automation: a WebDriver session or the switch itself.
STARTS_PROGRAM = re.compile(r"webdriver\.(WebKitGTK|Remote)\(|[\"']--automation[\"']")


class OfflineGuardTest(unittest.TestCase):
    def test_the_harness_gives_every_program_loopback_services_only(self):
        env = program_environment("/tmp/home")
        for name in SERVICE_VARIABLES:
            self.assertEqual(env[name], REFUSING_SERVICE)
        local = {"BRACKENWOLDE_UPDATE_URL": "https://127.0.0.1:4443",
                 "BRACKENWOLDE_API_URL": "https://127.0.0.1:4444/scenario"}
        self.assertEqual({k: program_environment("/tmp/home", extra=local)[k] for k in local},
                         local)
        for address in ("https://updates.brackenwolde.app", "https://127.0.0.1.example:1",
                        "", "https://10.0.0.1:443"):
            for name in SERVICE_VARIABLES:
                with self.assertRaises(ValueError, msg="%s=%r" % (name, address)):
                    program_environment("/tmp/home", extra={name: address})

    def test_only_the_harness_starts_the_program_for_automation(self):
        starters = []
        for folder in (ROOT / "tests", ROOT / "bench", ROOT / "scripts"):
            for path in folder.rglob("*"):
                if not path.is_file() or path.suffix in (".cpp", ".hpp", ".md", ".txt"):
                    continue
                try:
                    text = path.read_text()
                except UnicodeDecodeError:
                    continue
                if STARTS_PROGRAM.search(text):
                    starters.append(path.relative_to(ROOT).as_posix())
        self.assertEqual(starters, ["tests/e2e/bw_window.py"])

    def test_every_real_window_test_runs_through_offline_py(self):
        build = os.environ.get("BW_E2E_BUILD_DIR")
        if not build:
            self.skipTest("run through ctest, which names the build tree")
        listing = subprocess.run(["ctest", "--test-dir", build, "-N", "-V", "-L", "e2e"],
                                 capture_output=True, text=True, check=True).stdout
        commands = re.findall(r"Test command: (.*)", listing)
        window_tests = [c for c in commands if "offline_guard_test.py" not in c]
        self.assertGreaterEqual(len(window_tests), 1, listing)
        for command in window_tests:
            self.assertIn(str(HERE / "offline.py"), command)

    def test_offline_py_leaves_only_loopback(self):
        with tempfile.TemporaryDirectory() as folder:
            probe = pathlib.Path(folder) / "probe.py"
            probe.write_text("import os\nprint(os.environ['BW_E2E_NETWORK'])\n"
                             "lines = open('/proc/net/dev').read().splitlines()[2:]\n"
                             "print(' '.join(sorted(l.split(':')[0].strip() for l in lines)))\n")
            out = subprocess.run([sys.executable, str(HERE / "offline.py"), str(probe)],
                                 capture_output=True, text=True, check=True).stdout.split("\n")
        if out[0] == "shared":
            self.skipTest("no network namespace on this machine")
        self.assertEqual(out[0], "private")
        self.assertEqual(out[1], "lo")


if __name__ == "__main__":
    unittest.main(verbosity=2)
