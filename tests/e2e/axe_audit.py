"""axe-core, the page's development dependency, run in the real window: the violations a user of
assistive technology would meet, as text, one line per rule and element."""

import pathlib

AXE = pathlib.Path(__file__).resolve().parents[2] / "ui" / "node_modules" / "axe-core" / "axe.min.js"

# Violations of these impacts fail a test; the moderate and minor ones are reported only.
BLOCKING = ("critical", "serious")

_RUN = """
const done = arguments[arguments.length - 1];
axe.run(document, {resultTypes: ['violations']}).then(
  (results) => done(results.violations.map((v) => ({
    id: v.id, impact: v.impact,
    nodes: v.nodes.map((n) => n.target.join(' ') + ': ' + n.failureSummary.split('\\n').slice(1).join('; ').trim())}))),
  (error) => done([{id: 'axe-error', impact: 'critical', nodes: [String(error)]}]));
"""


def audit(page, where):
    """Runs axe-core on the page as it is shown; returns (blocking, other) lists of texts, each
    starting with WHERE."""
    if not page.js("return typeof window.axe === 'object'"):
        # Through the driver: the page itself loads only its own scripts.
        page.js(AXE.read_text() + "\nreturn true;")
    blocking, other = [], []
    for violation in page.driver.execute_async_script(_RUN):
        for node in violation["nodes"]:
            text = "%s: %s (%s) %s" % (where, violation["id"], violation["impact"], node)
            (blocking if violation["impact"] in BLOCKING else other).append(text)
    return blocking, other
