#!/usr/bin/python3
"""Remakes the README's picture of a scanning station (docs/station.png) from the real page:
the program built in BUILD runs serve --scan --http on the simulated receiver, one of whose
channels is busy (the squelch through the tests' stand-in for the modem-status lines), and a
headless Chromium (the test tier) takes the page at a phone's 360 px width while the scan holds
the busy channel, once the picture of what it heard shows the call on another channel before, in
a network namespace whose only interface is the loopback.

Usage: scripts/station_screenshot.py [BUILD [PNG]]   (default build and docs/station.png)
`make readme-screens` runs it.
"""

import os
import socket
import subprocess
import tempfile

from page_picture import Picture
from receiver import free_port  # tests/browser, on the path through page_picture

picture = Picture("station_screenshot", "station.png")

from selenium.webdriver.common.by import By  # noqa: E402

PATIENCE = 10


def wait_for(condition, what):
    picture.wait_for(condition, "waited in vain for " + what, PATIENCE)


build = picture.build
work = tempfile.TemporaryDirectory(prefix="frg9600-station-")
d = work.name
with open(os.path.join(d, "busy"), "w") as f:
    f.write("118.1 0 1.5\n118.7 2 600\n")
with open(os.path.join(d, "airport.txt"), "w") as f:
    f.write("118.1 am-wide Tower\n118.7 am-wide Approach\n121.5 am-wide Guard\n"
            "121.9 am-wide Ground\n124.35 am-wide ATIS\n")
link = os.path.join(d, "com1")
simulator = subprocess.Popen(
    [os.path.join(build, "tools", "frg9600-sim"), "--link", link, "--busy", os.path.join(d, "busy"),
     "--squelch-state", os.path.join(d, "squelch")],
    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
serve = None
try:
    wait_for(lambda: os.path.exists(link), "the simulator")
    http = free_port()
    environment = dict(os.environ, FRG9600_COM1=link, FRG9600_LOCK_DIR=d,
                       LD_PRELOAD=os.path.join(build, "tests", "libsquelch_preload.so"),
                       FRG9600_TEST_SQUELCH_STATE=os.path.join(d, "squelch"),
                       FRG9600_TEST_SQUELCH_LINE="dcd")
    serve = subprocess.Popen(
        [os.path.join(build, "src", "frg9600"), "serve", "--port", "1", "--range", "1",
         "--listen", str(free_port()), "--http", str(http), "--scan", os.path.join(d, "airport.txt"),
         "--log", os.path.join(d, "airport.tsv")],
        env=environment, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    chrome = picture.browse()

    def listening():
        with socket.socket() as s:
            return s.connect_ex(("127.0.0.1", http)) == 0

    wait_for(listening, "the page")
    # The page opened once Tower's call is logged: its first picture has it.
    wait_for(lambda: any(len(line.split("\t")) == 5 for line in open(os.path.join(d, "airport.tsv"))),
             "the call on Tower")
    chrome.driver.get("http://127.0.0.1:%d/" % http)
    wait_for(lambda: "busy on 118.7 MHz Approach" in chrome.driver.find_element(By.ID, "scan-status").text,
             "the busy channel")
    wait_for(lambda: chrome.driver.execute_script(
        "const i = document.getElementById('occupancy-picture'); return i.complete && i.naturalWidth > 0"),
        "the picture")
    picture.take(0.3)
finally:
    picture.close()
    for process in (serve, simulator):
        if process is not None:
            process.terminate()
            process.wait()
    work.cleanup()
