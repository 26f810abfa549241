"""The page in the real window, found the way a user of assistive technology finds it: by role
and accessible name. Every wait is on a condition, with room for a slow machine."""

import json

# The accessible name as the page gives it: aria-label, else the visible text.
_NAME = """
const bwName = (el) => (el.getAttribute('aria-label') || el.textContent || '').replace(/\\s+/g, ' ').trim();
"""

WAIT = 60


class Page:
    def __init__(self, app):
        self.app = app
        self.driver = app.driver

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def wait(self, expression, timeout=WAIT):
        """Waits until the JavaScript expression is truthy; returns its value."""
        return self.app.wait_for(expression, timeout)

    def find(self, selector, name, scope="document", enabled=True, timeout=WAIT):
        """Waits for the element matching `selector` whose accessible name is `name`."""
        return self.wait(
            "(() => { %s return [...%s.querySelectorAll(%s)].find((el) => bwName(el) === %s%s); })()"
            % (_NAME, scope, json.dumps(selector), json.dumps(name),
               " && !el.disabled" if enabled else ""),
            timeout)

    def button(self, name, scope="document", timeout=WAIT):
        return self.find("button", name, scope, timeout=timeout)

    def row(self, name, scope="document", timeout=WAIT):
        """A list row's button, named by what it shows: its item's name in bold, then the rest of
        the row (a path, a size)."""
        return self.wait(
            "[...%s.querySelectorAll('button[aria-pressed]')].find("
            "(el) => el.querySelector('.font-medium')?.textContent === %s)"
            % (scope, json.dumps(name)), timeout)

    def click(self, element):
        # A script click: the window's pointer is not where WebDriver thinks it is.
        self.js("arguments[0].click()", element)

    def press(self, name, scope="document", timeout=WAIT):
        self.click(self.button(name, scope, timeout))

    def dialog(self, name, timeout=WAIT):
        return self.find("[role=dialog]", name, timeout=timeout)

    def navigate(self, label):
        """The sidebar's navigation; its buttons also carry the Cleanup badge."""
        button = self.wait(
            """[...document.querySelectorAll('nav[aria-label=App] button')].find(
                   (b) => b.querySelector('span.flex-1').textContent === %s)""" % json.dumps(label))
        self.click(button)
        self.wait("document.querySelector('nav[aria-label=App] button[aria-current=page]')"
                  ".textContent.startsWith(%s)" % json.dumps(label))

    def texts(self, selector, scope="document"):
        return self.js(
            "return [...%s.querySelectorAll(arguments[0])].map((el) => el.textContent.trim())"
            % scope, selector)

    def dismiss_toasts(self):
        self.js("""document.querySelectorAll('[role=status] button').forEach((b) => {
                     if (b.textContent.trim() === 'Dismiss') b.click(); });""")
        self.wait("document.querySelectorAll('[role=status]').length === 0")

    def set_theme(self, theme):
        if self.js("return document.documentElement.dataset.theme") != theme:
            self.press("Switch to %s appearance" % theme)
            self.wait("document.documentElement.dataset.theme === %s" % json.dumps(theme))
        # The saved reply comes back before the toggle is enabled again.
        self.button("Switch to %s appearance" % ("light" if theme == "dark" else "dark"))

    def shoot_everywhere(self, shots, name, prepare=None):
        """Keeps NAME-<theme>-<width>.png in SHOTS for both themes at 960 and 800 pixels wide,
        then puts the window back at 960 in the theme it had. `prepare` runs before each shot
        (a scroll position, for instance)."""
        import pathlib
        shots = pathlib.Path(shots)
        shots.mkdir(parents=True, exist_ok=True)
        before = self.js("return document.documentElement.dataset.theme")
        for theme in ("dark", "light"):
            self.set_theme(theme)
            for width in (960, 800):
                self.driver.set_window_size(width, 720)
                self.wait("window.innerWidth === %d" % width)
                # Toasts of earlier steps would stand in front of what is shown.
                self.js("""document.querySelectorAll('[role=status] button').forEach((b) => {
                             if (b.textContent.trim() === 'Dismiss') b.click(); });""")
                if prepare:
                    prepare()
                self.app.window_screenshot(shots / ("%s-%s-%d.png" % (name, theme, width)))
        self.set_theme(before)
        self.driver.set_window_size(960, 720)
        self.wait("window.innerWidth === 960")
