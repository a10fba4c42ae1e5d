#!/usr/bin/python3
"""Remakes the README's picture of the web page (docs/page.png) from the real page: the
program built in BUILD serves it on the simulated receiver, tuned at its start, and a headless
Chromium (Debian's chromium, chromium-driver, python3-selenium: the test tier) takes it at a
phone's 360 px width, in a network namespace whose only interface is the loopback.

Usage: scripts/page_screenshot.py [BUILD [PNG]]   (default build and docs/page.png)
`make readme-screens` runs it.
"""

import os

from page_picture import Picture
import receiver  # tests/browser, on the path through page_picture

picture = Picture("page_screenshot", "page.png")

from selenium.webdriver.common.by import By  # noqa: E402

simulator = receiver.Simulator(os.path.join(picture.build, "tools", "frg9600-sim"))
serve = None
try:
    serve = receiver.Serve(os.path.join(picture.build, "src", "frg9600"), simulator,
                           ["--range", "1", "--tune", "145.8", "--mode", "fm-narrow"])
    chrome = picture.browse()
    chrome.driver.get(serve.url)
    picture.wait_for(lambda: chrome.driver.find_element(By.ID, "frequency").text == "145.8 MHz",
                     "the page did not show the state", receiver.PATIENCE)
    picture.take(0.2)
finally:
    picture.close()
    if serve is not None:
        serve.stop()
    simulator.stop()
