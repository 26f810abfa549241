"""What a user sees of the page's layout, measured in the real window: elements cut off, columns
under their headings, the dial's read-out inside its rings. Each check returns the faults it
found as text (an empty list when there are none), so that a failure says what is wrong."""

import json

# Every displayed element of the top bar lies inside the bar, and none clips its own content.
TOP_BAR_CUTS = """
const bar = document.querySelector('.bw-topbar');
const box = bar.getBoundingClientRect();
const faults = [];
for (const el of bar.querySelectorAll('*')) {
  const rects = el.getClientRects();
  if (rects.length === 0 || getComputedStyle(el).visibility === 'hidden') continue;
  const r = el.getBoundingClientRect();
  if (r.width === 0) continue;
  const label = (el.getAttribute('aria-label') || el.textContent || el.tagName).trim().slice(0, 40);
  if (r.left < box.left - 0.5 || r.right > box.right + 0.5) faults.push(label + ' lies outside the bar');
  if (el.scrollWidth > el.clientWidth + 1 && el.clientWidth > 0) faults.push(label + ' is cut off');
}
return faults;
"""

# Nothing makes the view wider than its window (sizes are kept whole, never wrapped).
SIDEWAYS = """
const main = document.querySelector('main');
return main.scrollWidth > main.clientWidth ? ['the view is ' + main.scrollWidth + ' wide in ' + main.clientWidth] : [];
"""

# The controls matching arguments[0] that something else stands over at their centre.
COVERED = """
return [...document.querySelectorAll(arguments[0])].flatMap((el) => {
  const r = el.getBoundingClientRect();
  const top = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
  return el.contains(top) ? [] : [el.textContent.trim() + ' is covered by ' + (top ? top.className : 'nothing')];
});
"""

# Like COVERED, for the controls in sight: those of the view within the workspace's box, the
# others within the window.
COVERED_IN_SIGHT = """
const main = document.querySelector('main').getBoundingClientRect();
return [...document.querySelectorAll(arguments[0])].flatMap((el) => {
  const r = el.getBoundingClientRect();
  const x = r.left + r.width / 2, y = r.top + r.height / 2;
  const shown = el.closest('main') ? y > main.top && y < main.bottom : y > 0 && y < innerHeight;
  if (!shown) return [];
  const top = document.elementFromPoint(x, y);
  return el.contains(top) ? [] : [el.textContent.trim() + ' is covered by ' + (top ? top.className : 'nothing')];
});
"""

# The newest toast's title, unless it shows: the stack keeps the newest in sight.
NEWEST_TOAST_HIDDEN = """
const toasts = document.querySelectorAll('.bw-toast');
if (toasts.length === 0) return ['no toast shows'];
const title = toasts[toasts.length - 1].querySelector('p');
const r = title.getBoundingClientRect();
const top = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
return title.contains(top) ? [] : [title.textContent + ' is out of sight'];
"""

# Each view's action bar at its foot.
ACTION_BARS = (("Developer", "[aria-label='Selected developer items']"),
               ("Large Files", "[aria-label='Selected large files']"),
               ("Applications", "[aria-label='Selected applications']"),
               ("Settings", "[aria-label='Save settings']"),
               ("Cleanup", "[aria-label='Selected cleanup actions']"))

# A scan's end as the native side reports it: the page shows its "found" toast.
SCAN_DONE = ("window.__BRACKENWOLDE__.__dispatch('scan:done', {duration_ms: 1000, totals_by_tier: "
             "{safe: 0, rebuildable: 0, optional: 0, dangerous: 0}})")


# The Large Files head: each sort heading within the column its cells take, in every listed row.
COLUMN_FAULTS = """
const heading = (key) => document.querySelector('button[aria-label^="Sort by ' + key + ',"]');
const columns = {name: 'name', location: 'name', modified: 'modified', size: 'size'};
const rows = [...document.querySelectorAll('ul[aria-label=Files] li')];
const faults = [];
if (rows.length === 0) faults.push('no rows listed');
for (const [key, column] of Object.entries(columns)) {
  const h = heading(key).getBoundingClientRect();
  for (const row of rows) {
    const cell = row.querySelector('[data-column=' + column + ']');
    const c = cell.getBoundingClientRect();
    const name = row.querySelector('input').getAttribute('aria-label');
    if (c.width === 0) faults.push(key + ' cell hidden in ' + name);
    else if (h.left < c.left - 0.5 || h.right > c.right + 0.5)
      faults.push(key + ' heading at ' + h.left + '..' + h.right + ' over ' + c.left + '..' + c.right + ' in ' + name);
    if (cell.scrollWidth > cell.clientWidth + 1) faults.push(key + ' cell cut off in ' + name);
  }
}
return faults;
"""

# The dial's centre read-out, line by line, inside the inner edge of the innermost ring (radius 64,
# stroke 10, of the figure's 280 units).
DIAL_FAULTS = """
const dial = document.querySelector('.bw-dial svg').getBoundingClientRect();
const cx = dial.left + dial.width / 2, cy = dial.top + dial.height / 2;
const inner = (64 - 10 / 2) / 280 * dial.width;
const faults = [];
for (const span of document.querySelectorAll('.bw-dial-centre span')) {
  const range = document.createRange();
  range.selectNodeContents(span);
  for (const r of range.getClientRects()) {
    for (const [x, y] of [[r.left, r.top], [r.right, r.top], [r.left, r.bottom], [r.right, r.bottom]]) {
      const distance = Math.hypot(x - cx, y - cy);
      if (distance > inner) {
        faults.push(JSON.stringify(span.textContent) + ' reaches ' + distance.toFixed(1) + ' of ' + inner.toFixed(1));
        break;
      }
    }
  }
}
return faults;
"""


def dial_faults(page):
    """The read-out's faults as shown, and with each tier's arc made active in turn."""
    faults = ["idle: " + fault for fault in page.js(DIAL_FAULTS)]
    for arc in page.js("return [...document.querySelectorAll('.bw-dial circle[role=button]')]"):
        page.js("arguments[0].focus()", arc)
        name = arc.get_attribute("aria-label")
        page.wait("document.querySelector('.bw-dial-centre span').textContent === %s"
                  % json.dumps(name.split(":")[0]))
        faults += ["%s: %s" % (name, fault) for fault in page.js(DIAL_FAULTS)]
    page.js("document.activeElement.blur()")
    return faults


def set_width(page, width, height=720):
    page.driver.set_window_size(width, height)
    page.wait("window.innerWidth === %d" % width)
    # A frame for the layout to follow the new width.
    page.js("return new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)))")


def toast_faults(page, bar, newest=True):
    """With a "found" toast on show, the controls of the action bar matching `bar` that it
    covers, at the view's top and at its end, and (with `newest`) a toast out of sight. The
    toasts are dismissed again."""
    page.js(SCAN_DONE)
    page.wait("document.querySelector('.bw-toast')")
    faults = [] if page.js("return document.querySelector(arguments[0])", bar + " button") else [bar + " shows no control"]
    for where, scroll in (("top", "0"), ("end", "main.scrollHeight")):
        page.js("const main = document.querySelector('main'); main.scrollTop = %s" % scroll)
        # Two frames for the stack to follow the view's scroll.
        page.js("return new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)))")
        faults += ["at its %s: %s" % (where, fault) for fault in page.js(COVERED_IN_SIGHT, bar + " button")]
        if newest:
            faults += ["at its %s: %s" % (where, fault) for fault in page.js(NEWEST_TOAST_HIDDEN)]
    page.dismiss_toasts()
    return faults
