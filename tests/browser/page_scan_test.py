#!/usr/bin/python3
"""serve --scan's page in a real browser, end to end: the simulator with a busy channel, the real
frg9600 serve --scan --http on the loopback (the squelch through the tests' stand-in for the
modem-status lines), and the page it serves. The page shows the busy channel's name while the
scan holds it; once a client's tuning has stopped the scan, the page's Scan button starts it
again. While the scan steps, "Set by" says the scan, and is not written again at each step (its
status element would read it out each time). After a busy period, the page shows the picture of
what the scan heard; while the squelch is still open, the picture has the period up to now.

Usage: page_scan_test.py PROGRAM SIMULATOR SQUELCH_PRELOAD
"""

import json
import os
import socket
import subprocess
import sys
import tempfile
import time
import unittest
from xml.etree import ElementTree

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser  # noqa: E402
from receiver import free_port  # noqa: E402

PROGRAM, SIMULATOR, PRELOAD = (sys.argv[1:4] + [None] * 3)[:3]
browser.isolate()
browser.require()

from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.support.ui import WebDriverWait  # noqa: E402

PATIENCE = 10


def wait_for(condition, what):
    end = time.monotonic() + PATIENCE
    while time.monotonic() < end:
        value = condition()
        if value:
            return value
        time.sleep(0.02)
    raise AssertionError("waited in vain for " + what)


class Station(unittest.TestCase):
    """The simulator, serve --scan with the page, and the browser; the busy list and serve's
    options are each station's own."""
    BUSY = "145.5125 0 60\n"
    OPTIONS = []

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory(prefix="frg9600-scan-page-")
        d = self.dir.name
        with open(os.path.join(d, "busy"), "w") as f:
            f.write(self.BUSY)
        with open(os.path.join(d, "channels.txt"), "w") as f:
            f.write("145.5 fm-narrow Simplex\n145.5125 fm-narrow Repeater input\n146.0 am-wide\n")
        self.link = os.path.join(d, "com1")
        self.simulator = subprocess.Popen(
            [SIMULATOR, "--link", self.link, "--busy", os.path.join(d, "busy"),
             "--squelch-state", os.path.join(d, "squelch")],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        wait_for(lambda: os.path.exists(self.link), "the simulator's link")
        self.tcp, self.http = free_port(), free_port()
        environment = dict(os.environ, FRG9600_COM1=self.link, LD_PRELOAD=PRELOAD,
                           FRG9600_TEST_SQUELCH_STATE=os.path.join(d, "squelch"),
                           FRG9600_TEST_SQUELCH_LINE="dcd", FRG9600_LOCK_DIR=d)
        self.serve = subprocess.Popen(
            [PROGRAM, "serve", "--port", "1", "--range", "1", "--listen", str(self.tcp),
             "--http", str(self.http), "--scan", os.path.join(d, "channels.txt"),
             "--log", os.path.join(d, "activity.tsv")] + self.OPTIONS,
            env=environment, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        self.chrome = browser.Browser()

    def tearDown(self):
        self.chrome.quit()
        for process in (self.serve, self.simulator):
            process.terminate()
            try:
                process.wait(timeout=PATIENCE)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        self.dir.cleanup()

    def text(self, element_id):
        return self.chrome.driver.find_element(By.ID, element_id).text

    def client(self, line):
        with socket.create_connection(("127.0.0.1", self.tcp), timeout=PATIENCE) as s:
            s.sendall((line + "\n").encode())
            return s.recv(4096).decode()

    def last_picture(self):
        """The SVG of the last picture serve sent the page, parsed."""
        svg = None
        for entry in self.chrome.driver.get_log("performance"):
            message = json.loads(entry["message"])["message"]
            if message["method"] == "Network.webSocketFrameReceived":
                frame = json.loads(message["params"]["response"]["payloadData"])
                if frame.get("type") == "picture":
                    svg = frame["svg"]
        self.assertIsNotNone(svg)
        return ElementTree.fromstring(svg.encode())

    def wait_for_picture(self):
        picture = self.chrome.driver.find_element(By.ID, "occupancy-picture")
        wait_for(lambda: self.chrome.driver.execute_script(
            "const i = arguments[0]; return i.complete && i.naturalWidth > 0;", picture),
            "the picture")
        return picture

    def open_page(self):
        def listening():
            with socket.socket() as s:
                return s.connect_ex(("127.0.0.1", self.http)) == 0
        wait_for(listening, "the page")
        self.chrome.driver.get("http://127.0.0.1:%d/" % self.http)


class TheScanningStation(Station):
    def test_the_page_shows_the_busy_channels_name_and_its_scan_button_starts_the_scan_again(self):
        d = self.chrome.driver
        self.open_page()
        WebDriverWait(d, PATIENCE).until(lambda _: self.text("connection") == "connected")
        # Held on the busy repeater: its name, the busy light and the state in the status
        # element.
        wait_for(lambda: "busy on 145.5125 MHz Repeater input" in self.text("scan-status"),
                 "the busy channel on the page")
        self.assertEqual(self.text("scan-channel"), "145.5125 MHz FM - N Repeater input")
        self.assertEqual(self.text("busy"), "busy")
        status = d.find_element(By.CSS_SELECTOR, "[role=status]")
        self.assertIn("Repeater input", status.text)
        # The keys stay the control screen's: the scan's actions are buttons.
        self.assertEqual([b.text for b in d.find_elements(By.CSS_SELECTOR, ".scan-buttons button")],
                         ["Scan", "Stop", "Hold", "Lock out"])
        # A client tunes: the scan stops, and the page says by whom.
        self.assertEqual(self.client("F 146500000"), "RPRT 0\n")
        wait_for(lambda: self.text("scan-status").startswith("stopped by client 127.0.0.1:"),
                 "the stop on the page")
        self.assertEqual(self.text("frequency"), "146.5 MHz")
        # Scan goes on: the scan runs again, back on the busy channel.
        d.find_element(By.ID, "scan-start").click()
        wait_for(lambda: "busy on 145.5125 MHz Repeater input" in self.text("scan-status"),
                 "the scan running again")
        self.assertTrue(self.text("scan-status").startswith("scanning"))
        self.assertEqual(self.client("f"), "145512500\n")
        # The activity, newest first: the busy period the stop ended.
        lines = d.find_elements(By.CSS_SELECTOR, "#activity li")
        self.assertGreaterEqual(len(lines), 1)
        self.assertIn("145.5125 MHz FM - N Repeater input", " ".join(lines[0].text.split()))


class ASteppingScan(Station):
    BUSY = ""
    OPTIONS = ["--squelch-line", "none", "--dwell", "10"]

    def test_the_page_is_told_the_scan_set_it_once_and_not_again_at_each_step(self):
        d = self.chrome.driver
        def listening():
            with socket.socket() as s:
                return s.connect_ex(("127.0.0.1", self.http)) == 0
        wait_for(listening, "the page")
        d.get("http://127.0.0.1:%d/" % self.http)
        wait_for(lambda: self.text("set-by") == "the scan", "the scan as the setter")
        # In the status element, read out when it changes.
        self.assertTrue(d.execute_script(
            "const e = document.getElementById('set-by');"
            "return e.closest('[role=status]') !== null && e.closest('[aria-live=off]') === null;"))
        d.execute_script("""
            window.writes = {setBy: 0, channel: 0};
            const count = (id, key) => new MutationObserver((m) => { window.writes[key] += m.length; })
                .observe(document.getElementById(id), {childList: true, characterData: true, subtree: true});
            count("set-by", "setBy");
            count("scan-channel", "channel");""")
        time.sleep(1)
        writes = d.execute_script("return window.writes")
        # The channel stepped, shown up to 10 times a second; "Set by" stood as it was.
        self.assertGreaterEqual(writes["channel"], 3)
        self.assertEqual(writes["setBy"], 0)
        self.assertEqual(self.text("set-by"), "the scan")
        # The protocol's stop: the scan is no longer what set it last... until it goes on.
        self.assertEqual(self.client("F 146500000"), "RPRT 0\n")
        wait_for(lambda: self.text("set-by").startswith("a client at 127.0.0.1:"), "the client")
        d.find_element(By.ID, "scan-start").click()
        wait_for(lambda: self.text("set-by") == "the scan", "the scan again")


class WhatTheStationHeard(Station):
    # A call on the repeater that ends a second or two after the scan has begun.
    BUSY = "145.5125 0 2\n"

    def test_the_page_shows_the_picture_of_the_busy_period_the_scan_logged(self):
        d = self.chrome.driver
        log = os.path.join(self.dir.name, "activity.tsv")
        def period_logged():
            if not os.path.exists(log):
                return False
            with open(log) as f:
                return any(len(line.split("\t")) == 5 for line in f)
        wait_for(period_logged, "the busy period in the log")
        self.chrome.viewport(360, 740, mobile=True)
        self.open_page()
        picture = self.wait_for_picture()
        self.assertTrue(d.find_element(By.ID, "occupancy").is_displayed())
        # Read as an image with its words.
        alt = picture.get_attribute("alt")
        self.assertTrue(alt.startswith("Scan occupancy, "), alt)
        self.assertIn(": 1 channel heard. Busiest: 145.5125 MHz Repeater input, 1 period, ", alt)
        self.assertEqual(picture.accessible_name, alt)
        # The picture serve sent is the report's: one row, the period one rectangle of it.
        root = self.last_picture()
        ns = {"s": "http://www.w3.org/2000/svg"}
        rows = root.findall(".//s:g[@class='channel']", ns)
        self.assertEqual([(g.get("data-mhz"), g.get("data-mode")) for g in rows],
                         [("145.5125", "fm-narrow")])
        busy = root.findall(".//s:rect[@class='busy']", ns)
        self.assertEqual(len(busy), 1)
        self.assertGreater(float(busy[0].get("data-seconds")), 0)
        # On a phone's width the page does not widen: the picture scrolls in its frame.
        widths = d.execute_script(
            "const f = document.getElementById('occupancy-frame');"
            "return [document.documentElement.scrollWidth, window.innerWidth,"
            " f.scrollWidth, f.clientWidth];")
        self.assertLessEqual(widths[0], widths[1])
        self.assertGreater(widths[2], widths[3])



class WhatTheStationHearsNow(Station):
    # The repeater busy for the whole test: its period is open, and not logged yet.
    def test_the_picture_has_the_period_still_open(self):
        d = self.chrome.driver
        self.open_page()
        WebDriverWait(d, PATIENCE).until(lambda _: self.text("busy") == "busy")
        d.execute_script("location.reload()")
        alt = self.wait_for_picture().get_attribute("alt")
        self.assertIn(": 1 channel heard. Busiest: 145.5125 MHz Repeater input, 1 period, ", alt)
        with open(os.path.join(self.dir.name, "activity.tsv")) as f:
            self.assertFalse([line for line in f if len(line.split("\t")) == 5])
        ns = {"s": "http://www.w3.org/2000/svg"}
        busy = self.last_picture().findall(".//s:rect[@class='busy']", ns)
        self.assertEqual(len(busy), 1)
        self.assertGreater(float(busy[0].get("width")), 1)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]], verbosity=2)
