#!/usr/bin/python3
"""The web page's script in the browser that runs it: its pure functions (the typed frequency,
the limits, the labels, the reconnection's delays) through window.frg9600Page, and its keys and
structure, on the page opened from its file with no server behind it.

Usage: page_script_test.py PAGE PROGRAM
  PAGE     src/serve/page/index.html
  PROGRAM  the frg9600 built, whose serve --tune the page's frequency check is held against
"""

import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser  # noqa: E402

PAGE, PROGRAM = (sys.argv[1:3] + [None, None])[:2]
browser.isolate()
browser.require()

from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402
from selenium.webdriver.common.action_chains import ActionChains  # noqa: E402

LIMITS = {
    1: {"lowestHz": 60000000, "highestHz": 905000000, "stepHz": 100},
    2: {"lowestHz": 0, "highestHz": 69999900, "stepHz": 100},
    3: {"lowestHz": 800000000, "highestHz": 1304999900, "stepHz": 100},
}
STEP_1 = "range 1 tunes in steps of 100 Hz"
NOT_MHZ = "not a frequency in MHz"

# range, typed, what the page makes of it: the text it sends or the words it shows.
ENTRIES = [
    (1, "145.5", "145.5"),
    (1, "  145,5 ", "145.5"),
    (1, "\t145.525\t", "145.525"),
    (1, "0000145.5000000", "0000145.5000000"),
    (1, "60", "60"),
    (1, "59.9999", "TOO LOW"),
    (1, "905", "905"),
    (1, "905.0001", "TOO HIGH"),
    (1, "905.00001", "TOO HIGH"),
    (1, "145.50001", STEP_1),
    (1, "145.5000001", STEP_1),
    (1, "100000", "TOO HIGH"),
    (1, ".5", "TOO LOW"),
    (1, "145.", "145."),
    (1, "abc", NOT_MHZ),
    (1, ".", NOT_MHZ),
    (1, "145 .5", NOT_MHZ),
    (1, "1,2,3", NOT_MHZ),
    (1, "145.5.1", NOT_MHZ),
    (1, "-145", NOT_MHZ),
    (1, "+145", NOT_MHZ),
    (1, "1e2", NOT_MHZ),
    (1, "145.5 MHz", NOT_MHZ),
    (1, "\u0661\u0664\u0665", NOT_MHZ),
    (2, "0", "0"),
    (2, "14.1", "14.1"),
    (2, "69.9999", "69.9999"),
    (2, "69.99991", "TOO HIGH"),
    (2, "70", "TOO HIGH"),
    (2, "0.00001", "range 2 tunes in steps of 100 Hz"),
    (3, "799.9999", "TOO LOW"),
    (3, "800", "800"),
    (3, "1304.9999", "1304.9999"),
    (3, "1305", "TOO HIGH"),
    (3, "1296,05", "1296.05"),
]


def setUpModule():
    global chrome
    chrome = browser.Browser()
    chrome.driver.get("file://" + os.path.abspath(PAGE))


def tearDownModule():
    chrome.quit()


def page(expression, *arguments):
    """The value of a JavaScript expression over the page's functions (`p`) and `args`."""
    return chrome.driver.execute_script(
        "const p = window.frg9600Page; const args = arguments; return (" + expression + ");", *arguments)


def serve_says(range_, typed):
    """What `frg9600 serve --tune` makes of a frequency: "" when it takes it, else its words."""
    with tempfile.TemporaryDirectory() as locks:
        environment = dict(os.environ, FRG9600_COM1="/nonexistent/frg9600-com1",
                           FRG9600_COM2="/nonexistent/frg9600-com2", FRG9600_LOCK_DIR=locks)
        run = subprocess.run([PROGRAM, "serve", "--port", "1", "--range", str(range_), "--tune", typed],
                             env=environment, capture_output=True, text=True, timeout=10)
    if run.returncode == 1:
        return ""  # taken: the port it then opens is not there
    line = run.stderr.splitlines()[0]
    return line[line.index(": ", line.index("--tune")) + 2:]


class TypedFrequency(unittest.TestCase):
    def test_each_entry(self):
        for range_, typed, expected in ENTRIES:
            with self.subTest(range=range_, typed=typed):
                got = page("p.checkEntry(args[0], args[1], args[2])", typed, range_, LIMITS[range_])
                self.assertEqual(got.get("error", got.get("mhz")), expected)

    def test_serve_takes_what_the_page_sends_and_refuses_the_rest_alike(self):
        for range_, typed, _ in ENTRIES:
            with self.subTest(range=range_, typed=typed):
                got = page("p.checkEntry(args[0], args[1], args[2])", typed, range_, LIMITS[range_])
                said = serve_says(range_, got.get("mhz", typed.strip().replace(",", ".")))
                said = said.replace("below range", "TOO LOW").replace("above range", "TOO HIGH")
                if "error" not in got:
                    self.assertEqual(said, "")
                else:
                    self.assertTrue(said.startswith(got["error"]), said)

    def test_empty_does_nothing(self):
        for typed in ("", "   ", "\t"):
            self.assertEqual(page("p.checkEntry(args[0], 1, args[1])", typed, LIMITS[1]), {"empty": True})

    def test_without_limits_only_the_number_is_checked(self):
        self.assertEqual(page("p.checkEntry(' 2000 ', 1, null)"), {"mhz": "2000", "hz": 2000000000})
        self.assertEqual(page("p.checkEntry('1.0000001', 1, null)"), {"mhz": "1.0000001", "hz": None})
        self.assertEqual(page("p.checkEntry('x', 1, null)"), {"error": NOT_MHZ})

    def test_hertz_exactly(self):
        cases = [("145.5", 145500000), ("1304.9999", 1304999900), ("0.0001", 100), ("99999.999999", 99999999999)]
        for typed, hz in cases:
            self.assertEqual(page("p.megahertzValue(args[0])", typed), {"kind": "hz", "hz": hz})

    def test_megahertz_text(self):
        cases = [(145525000, "145.525"), (12500, "0.0125"), (60000000, "60"), (1304999900, "1304.9999"), (0, "0")]
        for hz, text in cases:
            self.assertEqual(page("p.megahertzText(args[0])", hz), text)

    def test_limits_from_the_state(self):
        state = {"range": 2, "lowest": "0", "highest": "69.9999", "stepHz": 100}
        self.assertEqual(page("p.limitsOf(args[0])", state), LIMITS[2])
        for bad in ({}, dict(state, stepHz=0), dict(state, stepHz="100"), dict(state, lowest=0),
                    dict(state, highest="69,9999"), dict(state, lowest=None)):
            self.assertIsNone(page("p.limitsOf(args[0])", bad))
        self.assertEqual(page("p.limitsText(2, args[0])", LIMITS[2]),
                         "range 2: 0 to 69.9999 MHz, in steps of 100 Hz")


class Reconnection(unittest.TestCase):
    def test_delays_double_up_to_thirty_seconds(self):
        self.assertEqual(page("[0, 1, 2, 3, 4, 5, 6, 40, 1000].map(p.reconnectDelay)"),
                         [1, 2, 4, 8, 16, 30, 30, 30, 30])


class Picture(unittest.TestCase):
    def test_asked_for_at_once_then_every_minute_and_sooner_after_a_busy_period(self):
        cases = [(None, False, 0), (None, True, 0), (0, False, 60000), (59000, False, 1000),
                 (60000, False, 0), (90000, False, 0), (0, True, 15000), (5000, True, 10000),
                 (15000, True, 0), (40000, True, 0)]
        for since, ended, delay in cases:
            with self.subTest(since=since, ended=ended):
                self.assertEqual(page("p.pictureDelay(args[0], args[1])", since, ended), delay)


class Labels(unittest.TestCase):
    def test_the_modes_as_the_control_screen_shows_them(self):
        self.assertEqual(page("p.MODES.map((m) => [m.word, m.label, m.key])"), [
            ["usb", "USB", "U"], ["lsb", "LSB", "L"], ["am-wide", "AM - W", "A"],
            ["am-narrow", "AM - N", "N"], ["fm-narrow", "FM - N", "F"], ["fm-wide", "FM - W", "W"]])

    def test_state_texts(self):
        nothing = {"type": "state", "frequency": None, "mode": None, "modeWord": None, "range": 1,
                   "rangeText": "", "line": {"ok": True}, "setBy": None}
        self.assertEqual(page("p.stateTexts(args[0])", nothing), {
            "frequency": "not set", "mode": "not set", "range": "1", "line": "works", "setBy": "nobody yet"})
        tuned = dict(nothing, frequency="14.1", mode="AM - N", modeWord="am-narrow", range=2,
                     rangeText="TURN ON FC-965DX CONVERTER",
                     line={"ok": False, "message": "Device timeout"},
                     setBy={"by": "client", "address": "127.0.0.1:40112"})
        self.assertEqual(page("p.stateTexts(args[0])", tuned), {
            "frequency": "14.1 MHz", "mode": "AM - N", "range": "2 \u2013 TURN ON FC-965DX CONVERTER",
            "line": "failed: Device timeout", "setBy": "a client at 127.0.0.1:40112"})

    def test_who_set_it(self):
        cases = [({"by": "this page"}, "this page"),
                 ({"by": "another page", "address": "192.0.2.7:5000"}, "another page at 192.0.2.7:5000"),
                 ({"by": "another page"}, "another page"),
                 ({"by": "start"}, "serve at its start"),
                 ({"by": "scan"}, "the scan"),
                 (None, "nobody yet")]
        for set_by, text in cases:
            self.assertEqual(page("p.setByText(args[0])", set_by), text)


class Keys_(unittest.TestCase):
    def test_key_actions(self):
        plain = {"ctrlKey": False, "altKey": False, "metaKey": False}
        cases = [("u", False, {}, "usb"), ("U", False, {}, "usb"), ("l", False, {}, "lsb"),
                 ("L", False, {"shiftKey": True}, "lsb"), ("a", False, {}, "am-wide"),
                 ("n", False, {}, "am-narrow"), ("f", False, {}, "fm-narrow"), ("W", False, {}, "fm-wide"),
                 ("e", False, {}, "entry"), ("E", False, {}, "entry"), ("q", False, {}, None),
                 ("Q", False, {}, None), ("x", False, {}, None), ("Enter", False, {}, None),
                 ("l", True, {}, None), ("e", True, {}, None), ("l", False, {"ctrlKey": True}, None),
                 ("l", False, {"altKey": True}, None), ("u", False, {"metaKey": True}, None)]
        for key, in_field, modifiers, action in cases:
            with self.subTest(key=key, in_field=in_field, modifiers=modifiers):
                event = dict(plain, key=key, **modifiers)
                self.assertEqual(page("p.keyAction(args[0], args[1])", event, in_field), action)


class ThePage(unittest.TestCase):
    """The page opened with no server: it says so, and refuses what is asked of it."""

    def setUp(self):
        chrome.driver.refresh()

    def text(self, element_id):
        return chrome.driver.find_element(By.ID, element_id).text

    def test_structure(self):
        d = chrome.driver
        buttons = d.find_elements(By.CSS_SELECTOR, "#modes button")
        self.assertEqual([b.text for b in buttons], ["USB", "LSB", "AM - W", "AM - N", "FM - N", "FM - W"])
        self.assertEqual([b.get_attribute("aria-keyshortcuts") for b in buttons], list("ULANFW"))
        self.assertEqual({b.get_attribute("aria-pressed") for b in buttons}, {"false"})
        field = d.find_element(By.ID, "mhz")
        self.assertEqual(field.get_attribute("type"), "text")
        self.assertEqual(field.get_attribute("inputmode"), "decimal")
        self.assertEqual(d.find_element(By.CSS_SELECTOR, "label[for=mhz]").text, "Frequency")
        self.assertEqual(field.accessible_name, "Frequency")
        state = d.find_elements(By.CSS_SELECTOR, "[role=status]")
        self.assertEqual(len(state), 1)
        self.assertIn("not connected", state[0].text)
        self.assertIn("Frequency\nnot set", state[0].text)
        self.assertIn("Mode\nnot set", state[0].text)

    def test_a_button_pressed_while_not_connected_is_refused(self):
        chrome.driver.find_element(By.CSS_SELECTOR, "button[data-mode=lsb]").click()
        self.assertEqual(self.text("notice"), "not connected: nothing was sent")

    def test_a_frequency_entered_while_not_connected_is_refused(self):
        field = chrome.driver.find_element(By.ID, "mhz")
        field.send_keys("145.5" + Keys.ENTER)
        self.assertEqual(self.text("entry-message"), "not connected: nothing was sent")

    def test_the_entry_shows_why_it_refuses(self):
        field = chrome.driver.find_element(By.ID, "mhz")
        field.send_keys("12x" + Keys.ENTER)
        self.assertEqual(self.text("entry-message"), NOT_MHZ)
        self.assertEqual(field.get_attribute("aria-invalid"), "true")
        field.clear()
        field.send_keys(" " + Keys.ENTER)
        self.assertEqual(self.text("entry-message"), "")

    def test_mode_keys_act_outside_the_field_and_e_goes_to_it(self):
        d = chrome.driver
        ActionChains(d).send_keys("l").perform()
        self.assertEqual(self.text("notice"), "not connected: nothing was sent")
        d.execute_script("document.getElementById('notice').textContent = ''")
        ActionChains(d).key_down(Keys.CONTROL).send_keys("l").key_up(Keys.CONTROL).perform()
        ActionChains(d).send_keys("q").perform()
        self.assertEqual(self.text("notice"), "")
        ActionChains(d).send_keys("E").perform()
        field = d.find_element(By.ID, "mhz")
        self.assertEqual(d.switch_to.active_element, field)
        # Typed into the field, the mode keys are text; the E that brought the focus is not.
        ActionChains(d).send_keys("fun").perform()
        self.assertEqual(field.get_attribute("value"), "fun")
        self.assertEqual(self.text("notice"), "")
        # Escape leaves the field, and the keys act again.
        ActionChains(d).send_keys(Keys.ESCAPE, "w").perform()
        self.assertEqual(self.text("notice"), "not connected: nothing was sent")

    def test_keyboard_alone_reaches_every_control(self):
        d = chrome.driver
        ActionChains(d).send_keys(Keys.TAB).perform()
        reached = []
        for _ in range(8):
            element = d.switch_to.active_element
            reached.append(element.get_attribute("data-mode") or element.get_attribute("id") or element.text)
            ActionChains(d).send_keys(Keys.TAB).perform()
        self.assertEqual(reached, ["usb", "lsb", "am-wide", "am-narrow", "fm-narrow", "fm-wide", "mhz", "Tune"])
        # Space on a focused mode button presses it.
        d.find_element(By.CSS_SELECTOR, "button[data-mode=usb]").send_keys(Keys.SPACE)
        self.assertEqual(self.text("notice"), "not connected: nothing was sent")

    def test_a_held_key_acts_once(self):
        # Only the first of a held key's presses acts: the repeats, with repeat set, do nothing.
        acted = page("""(() => {
            const notice = document.getElementById('notice');
            const press = (repeat) => {
                notice.textContent = '';
                document.body.dispatchEvent(new KeyboardEvent('keydown', {key: 'u', repeat, bubbles: true}));
                return notice.textContent !== '';
            };
            return [press(false), press(true), press(true)];
        })()""")
        self.assertEqual(acted, [True, False, False])


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]], verbosity=2)
