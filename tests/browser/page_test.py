#!/usr/bin/python3
"""The web page end to end: a headless Chromium on the page of the real `frg9600 serve --http`,
the simulated receiver on its line telling what it got.

Usage: page_test.py PROGRAM SIMULATOR
"""

import os
import sys
import time
import unittest
from urllib.parse import urlsplit

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser  # noqa: E402
import receiver  # noqa: E402

PROGRAM, SIMULATOR = (sys.argv[1:3] + [None, None])[:2]
browser.isolate()
browser.require()

from selenium.webdriver.common.action_chains import ActionChains  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402

# Each button's label, and how the simulator names the mode that reaches it.
MODES = [("USB", "mode USB"), ("LSB", "mode LSB"), ("AM - W", "mode AM wide"),
         ("AM - N", "mode AM narrow"), ("FM - N", "mode FM narrow"), ("FM - W", "mode FM wide")]


def setUpModule():
    global chrome
    chrome = browser.Browser()


def tearDownModule():
    chrome.quit()


def eventually(condition, limit=receiver.PATIENCE):
    """Whether `condition()` holds within `limit` seconds."""
    end = time.monotonic() + limit
    while not condition():
        if time.monotonic() > end:
            return False
        time.sleep(0.02)
    return True


def text(element_id):
    return chrome.driver.find_element(By.ID, element_id).text


def button(label):
    return chrome.driver.find_element(By.XPATH, "//div[@id='modes']/button[text()='%s']" % label)


class PageTest(unittest.TestCase):
    serve_arguments = ["--range", "1"]

    def setUp(self):
        self.simulator = receiver.Simulator(SIMULATOR)
        self.addCleanup(self.simulator.stop)
        self.serve = receiver.Serve(PROGRAM, self.simulator, self.serve_arguments)
        self.addCleanup(lambda: self.serve.stop())  # the one running then
        chrome.driver.get_log("performance")  # the earlier tests' requests
        self.open_page()

    def tearDown(self):
        # Back to one window on a blank page, whose socket is gone.
        d = chrome.driver
        for handle in d.window_handles[1:]:
            d.switch_to.window(handle)
            d.close()
        d.switch_to.window(d.window_handles[0])
        d.get("about:blank")

    def open_page(self):
        chrome.driver.get(self.serve.url)
        self.assertTrue(eventually(lambda: text("connection") == "connected"), text("state"))

    def assertNothingSent(self):
        self.assertEqual(self.simulator.commands(), [])


class Controls(PageTest):
    def test_each_mode_button_reaches_the_receiver(self):
        for count, (label, command) in enumerate(MODES, 1):
            button(label).click()
            self.assertTrue(self.simulator.wait_for(command), self.simulator.commands())
            self.assertTrue(eventually(lambda: button(label).get_attribute("aria-pressed") == "true"))
            self.assertEqual(len(self.simulator.commands()), count)
        pressed = [b.text for b in chrome.driver.find_elements(By.CSS_SELECTOR, "#modes button")
                   if b.get_attribute("aria-pressed") == "true"]
        self.assertEqual(pressed, ["FM - W"])
        self.assertEqual(text("mode"), "FM - W")
        self.assertEqual(text("set-by"), "this page")

    def test_the_frequency_field_tunes_on_enter(self):
        chrome.driver.find_element(By.ID, "mhz").send_keys("145.5" + Keys.ENTER)
        self.assertTrue(self.simulator.wait_for("0A 14 55 00 00  tune 145.50000 MHz"), self.simulator.commands())
        self.assertTrue(eventually(lambda: text("frequency") == "145.5 MHz"), text("state"))
        self.assertEqual(text("entry-message"), "")
        self.assertEqual(chrome.driver.title, "145.5 MHz \u2013 FRG-9600")

    def test_the_key_l_sends_lsb(self):
        ActionChains(chrome.driver).send_keys("l").perform()
        self.assertTrue(self.simulator.wait_for("10 01 01 01 01  mode LSB"), self.simulator.commands())
        self.assertTrue(eventually(lambda: button("LSB").get_attribute("aria-pressed") == "true"))

    def test_opening_reloading_and_reconnecting_send_nothing(self):
        self.assertIn("Frequency\nnot set", text("state"))
        self.assertIn("Mode\nnot set", text("state"))
        chrome.driver.refresh()
        self.assertTrue(eventually(lambda: text("connection") == "connected"))
        client = receiver.Client(self.serve.listen)
        self.assertEqual(client.exchange("F 430000000"), "RPRT 0\n")
        client.close()
        self.assertTrue(self.simulator.wait_for("tune 430.00000 MHz"))
        # serve goes and comes back on the same ports, tuned anew: the page says it is not
        # connected meanwhile, then takes the new state by itself.
        self.serve.stop()
        self.assertTrue(eventually(lambda: text("connection") == "not connected"))
        button("USB").click()
        self.assertEqual(text("notice"), "not connected: nothing was sent")
        self.serve = receiver.Serve(PROGRAM, self.simulator, ["--range", "1", "--tune", "145.8"],
                                    self.serve.http_port, self.serve.listen)
        self.assertTrue(self.simulator.wait_for("tune 145.80000 MHz"))
        self.assertTrue(eventually(lambda: text("connection") == "connected"), text("state"))
        self.assertTrue(eventually(lambda: text("frequency") == "145.8 MHz"), text("state"))
        self.assertEqual(text("set-by"), "serve at its start")
        self.assertEqual(len(self.simulator.commands()), 2, self.simulator.commands())


class PulledOutLine(PageTest):
    def test_the_page_shows_the_lines_failure(self):
        self.assertEqual(text("line"), "works")
        self.simulator.stop()  # its pseudo-terminal goes, as an adapter pulled out
        self.assertTrue(eventually(lambda: text("line").startswith("failed: ")), text("state"))
        self.assertIn("(COM1)", text("line"))
        self.assertTrue(eventually(lambda: text("connection") == "not connected"), text("state"))


class TwoPages(PageTest):
    def test_both_pages_see_a_client_and_each_other_within_a_second(self):
        d = chrome.driver
        first = d.current_window_handle
        d.switch_to.new_window("window")
        self.open_page()
        second = d.current_window_handle

        def both_show(frequency, mode):
            for handle in (first, second):
                d.switch_to.window(handle)
                if text("frequency") != frequency or text("mode") != mode:
                    return False
            return True

        client = receiver.Client(self.serve.listen)
        self.assertEqual(client.exchange("F 145800000"), "RPRT 0\n")
        self.assertEqual(client.exchange("M USB 0"), "RPRT 0\n")
        self.assertTrue(eventually(lambda: both_show("145.8 MHz", "USB"), 1.0))
        self.assertTrue(text("set-by").startswith("a client at 127.0.0.1:"), text("set-by"))
        d.switch_to.window(first)
        button("FM - N").click()
        self.assertTrue(eventually(lambda: both_show("145.8 MHz", "FM - N"), 1.0))
        d.switch_to.window(second)
        self.assertTrue(text("set-by").startswith("another page"), text("set-by"))
        self.assertEqual(button("FM - N").get_attribute("aria-pressed"), "true")
        self.assertEqual(button("USB").get_attribute("aria-pressed"), "false")
        client.close()


class RangeTwo(PageTest):
    serve_arguments = ["--range", "2"]

    def test_above_the_range_shows_too_high_and_sends_nothing(self):
        self.assertIn("TURN ON FC-965DX CONVERTER", text("range"))
        field = chrome.driver.find_element(By.ID, "mhz")
        field.send_keys("70" + Keys.ENTER)
        self.assertEqual(text("entry-message"), "TOO HIGH")
        field.clear()
        field.send_keys("69.99991" + Keys.ENTER)
        self.assertEqual(text("entry-message"), "TOO HIGH")
        # The next frequency the range takes is the first command the receiver gets.
        field.clear()
        field.send_keys("69.9999" + Keys.ENTER)
        self.assertTrue(self.simulator.wait_for("tune"), self.simulator.commands())
        self.assertEqual(self.simulator.commands(), ["0A 12 99 99 90  tune 129.99990 MHz"])
        self.assertEqual(text("entry-message"), "")


class Origins(PageTest):
    def test_nothing_the_page_loads_comes_from_another_origin(self):
        import json

        origin = urlsplit(self.serve.url).netloc
        urls = []
        for entry in chrome.driver.get_log("performance"):
            message = json.loads(entry["message"])["message"]
            if message["method"] == "Network.requestWillBeSent":
                urls.append(message["params"]["request"]["url"])
            elif message["method"] == "Network.webSocketCreated":
                urls.append(message["params"]["url"])
        self.assertIn(self.serve.url, urls)
        self.assertIn("ws://%s/ws" % origin, urls)
        for url in urls:
            parts = urlsplit(url)
            self.assertTrue(parts.scheme == "data" or (parts.scheme in ("http", "ws") and parts.netloc == origin),
                            url)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]], verbosity=2)
