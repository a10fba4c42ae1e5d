#!/usr/bin/python3
"""Remakes the README's picture of the web page (docs/page.png) from the real page: the
program built in BUILD serves it on the simulated receiver, tuned at its start, and a headless
Chromium (Debian's chromium, chromium-driver, python3-selenium: the test tier) takes it at a
phone's 360 px width, in a network namespace whose only interface is the loopback.

Usage: scripts/page_screenshot.py [BUILD [PNG]]   (default build and docs/page.png)
`make readme-screens` runs it.
"""

import os
import sys
import time

source = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(source, "tests", "browser"))
import browser  # noqa: E402
import receiver  # noqa: E402

build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(source, "build"))
picture = os.path.abspath(sys.argv[2] if len(sys.argv) > 2 else os.path.join(source, "docs", "page.png"))
os.environ["CI"] = "true"  # a missing browser is an error here, not a reason to skip
browser.isolate()
browser.require()

from selenium.webdriver.common.by import By  # noqa: E402

WIDTH = 360

simulator = receiver.Simulator(os.path.join(build, "tools", "frg9600-sim"))
serve = None
chrome = None
try:
    serve = receiver.Serve(os.path.join(build, "src", "frg9600"), simulator,
                           ["--range", "1", "--tune", "145.8", "--mode", "fm-narrow"])
    chrome = browser.Browser()
    chrome.viewport(WIDTH, 640, mobile=True)
    chrome.driver.get(serve.url)
    end = time.monotonic() + receiver.PATIENCE
    while chrome.driver.find_element(By.ID, "frequency").text != "145.8 MHz":
        if time.monotonic() > end:
            sys.exit("page_screenshot: the page did not show the state")
        time.sleep(0.05)
    height = chrome.driver.execute_script("return document.documentElement.scrollHeight")
    chrome.viewport(WIDTH, height, mobile=True)
    chrome.driver.execute_script("document.activeElement.blur()")
    time.sleep(0.2)
    chrome.driver.save_screenshot(picture)
    print("page_screenshot: " + os.path.relpath(picture, source))
finally:
    if chrome is not None:
        chrome.quit()
    if serve is not None:
        serve.stop()
    simulator.stop()
