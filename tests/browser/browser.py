"""One headless Chromium for a browser test program, driven by selenium, with no way out.

A test program calls isolate() first: it runs itself again in a network namespace of its own
whose only interface is the loopback, so that nothing the browser does by itself (component
updates, safe browsing, name look-ups) leaves the machine; the program and the simulator it
starts run in there beside it. Where no such namespace can be made, the browser runs with its
background networking off instead.

Without a browser the program skips (status 77) with the reason, except in CI (CI=true), where
a missing browser fails the run.
"""

import fcntl
import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile

CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"
SKIPPED = 77
_NAMESPACE_MARK = "FRG9600_BROWSER_NAMESPACE"


def _loopback_up():
    SIOCGIFFLAGS, SIOCSIFFLAGS, IFF_UP = 0x8913, 0x8914, 0x1
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        request = struct.pack("16sH14x", b"lo", 0)
        flags = struct.unpack("16sH14x", fcntl.ioctl(s, SIOCGIFFLAGS, request))[1]
        fcntl.ioctl(s, SIOCSIFFLAGS, struct.pack("16sH14x", b"lo", flags | IFF_UP))


def isolate():
    """Runs this program again in a loopback-only network namespace, when one can be made, and
    ends with its status; inside it (or where none can be made) returns. A root user makes it
    directly, another user through a user namespace of their own."""
    if os.environ.get(_NAMESPACE_MARK) == "1":
        _loopback_up()
        return
    if os.environ.get(_NAMESPACE_MARK) == "none" or shutil.which("unshare") is None:
        return
    how = ["--net"] if os.geteuid() == 0 else ["--net", "--map-root-user"]
    if subprocess.run(["unshare", *how, "true"], stderr=subprocess.DEVNULL).returncode != 0:
        print("browser: no network namespace here; the browser runs with its background "
              "networking off", file=sys.stderr)
        os.environ[_NAMESPACE_MARK] = "none"
        return
    environment = dict(os.environ, **{_NAMESPACE_MARK: "1"})
    status = subprocess.run(["unshare", *how, sys.executable, *sys.argv], env=environment).returncode
    sys.exit(status)


def _missing():
    """Why there is no browser to test with, or None."""
    for path in (CHROMIUM, CHROMEDRIVER):
        if not os.access(path, os.X_OK):
            return path + " is not installed (Debian's chromium and chromium-driver)"
    try:
        import selenium  # noqa: F401
    except ImportError:
        return "selenium is not installed for " + sys.executable + " (Debian's python3-selenium)"
    return None


def require():
    """Skips or, in CI, fails the program when there is no browser."""
    reason = _missing()
    if reason is None:
        return
    if os.environ.get("CI") == "true":
        print("browser: " + reason + ": CI runs the browser tests", file=sys.stderr)
        sys.exit(1)
    print("browser: skipped: " + reason, file=sys.stderr)
    sys.exit(SKIPPED)


class Browser:
    """A headless Chromium and its driver; quit() ends both and removes the profile."""

    def __init__(self, width=800, height=900):
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service

        self._profile = tempfile.mkdtemp(prefix="frg9600-browser-")
        options = webdriver.ChromeOptions()
        options.binary_location = CHROMIUM
        for argument in (
            "--headless=new",
            "--disable-dev-shm-usage",
            "--disable-background-networking",
            "--disable-component-update",
            "--disable-default-apps",
            "--disable-sync",
            "--no-first-run",
            "--no-default-browser-check",
            "--hide-scrollbars",
            "--window-size=%d,%d" % (width, height),
            "--user-data-dir=" + self._profile,
        ):
            options.add_argument(argument)
        # Chromium's own sandbox does not run as root, nor where this user can make no user
        # namespace (isolate found none: a chroot, as the fresh Debian check's), which it needs
        # for itself; the browser then crashes at its start. It loads nothing but the page under
        # test.
        if os.geteuid() == 0 or os.environ.get(_NAMESPACE_MARK) == "none":
            options.add_argument("--no-sandbox")
        options.set_capability("goog:loggingPrefs", {"performance": "ALL"})
        service = Service(executable_path=CHROMEDRIVER, log_path=os.devnull)
        try:
            self.driver = webdriver.Chrome(service=service, options=options)
        except Exception:
            shutil.rmtree(self._profile, ignore_errors=True)
            raise

    def viewport(self, width, height, mobile=False):
        """Lays the page out at `width` x `height` CSS pixels (a headless window has a least
        width of its own; a phone's is narrower), as a phone does with `mobile`."""
        self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
            "width": width, "height": height, "deviceScaleFactor": 1, "mobile": mobile})

    def quit(self):
        try:
            self.driver.quit()
        finally:
            shutil.rmtree(self._profile, ignore_errors=True)
