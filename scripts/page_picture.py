"""What the README's pictures of the web page share (page_screenshot.py, station_screenshot.py):
the build and the picture named on the command line, a headless Chromium (Debian's chromium,
chromium-driver, python3-selenium: the test tier) at a phone's 360 px width in a network
namespace whose only interface is the loopback, and the page taken whole.

A script makes its Picture first, before it starts anything: the script runs again inside the
namespace (browser.isolate), and what it starts runs in there beside the browser.
"""

import os
import sys
import time

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(SOURCE, "tests", "browser"))
import browser  # noqa: E402

WIDTH = 360


class Picture:
    """The picture `name` makes: `build` the build it runs (the first argument, else build/),
    `path` the file it writes (the second, else docs/`default`); `chrome` once browse() has
    opened the browser."""

    def __init__(self, name, default):
        self.name = name
        self.build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(SOURCE, "build"))
        self.path = os.path.abspath(sys.argv[2] if len(sys.argv) > 2 else os.path.join(SOURCE, "docs", default))
        os.environ["CI"] = "true"  # a missing browser is an error here, not a reason to skip
        browser.isolate()
        browser.require()
        self.chrome = None

    def browse(self):
        """Opens the browser at the phone's width."""
        self.chrome = browser.Browser()
        self.chrome.viewport(WIDTH, 640, mobile=True)
        return self.chrome

    def wait_for(self, condition, failure, patience):
        """Waits up to `patience` seconds for `condition`; ends the script with `failure` else."""
        end = time.monotonic() + patience
        while not condition():
            if time.monotonic() > end:
                sys.exit(self.name + ": " + failure)
            time.sleep(0.05)

    def take(self, settle):
        """Takes the whole page, the focus taken off it and `settle` seconds left for it to
        draw, and says where it wrote it."""
        height = self.chrome.driver.execute_script("return document.documentElement.scrollHeight")
        self.chrome.viewport(WIDTH, height, mobile=True)
        self.chrome.driver.execute_script("document.activeElement.blur()")
        time.sleep(settle)
        self.chrome.driver.save_screenshot(self.path)
        print(self.name + ": " + os.path.relpath(self.path, SOURCE))

    def close(self):
        if self.chrome is not None:
            self.chrome.quit()
