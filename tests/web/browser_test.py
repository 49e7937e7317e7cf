#!/usr/bin/env python3
"""The page in a real browser beside the console program.

Builds the page (the web preset), opens it from disk in headless Chromium with
?seed=N, fires a table of entries through its fields and compares its
transcript, line for line, with the built electron-beam's output for the same
entries under the same spread seeds: the console's clock is preloaded with one
instant per shot whose low 32 bits are beam-scan's seed of shot k for run seed
N. Each shot's landing point and step count, as the page reports them, must
equal beam-scan's for that shot to the last bit. Rejected entries must show the
console's own message (without its trailing ": ") and fire nothing; entries with
white space around them are read as the console reads them.

Then, as a class would meet the page: the live result after a hit and a miss,
the y deflection in the y-z side view, the downloaded CSV against the landings,
Stop and Clear (confirmed) during a burst and where the focus goes, the
settings carried by the link (good, bad and repeated), a hidden charge that
stays hidden and survives a reload, Reveal only after a Locate and once
confirmed, and at four sizes and in projector mode the smallest text, no
picture wider than its box and no text cut off, and, on the phone, the
detector and the result in view after Fire; a screenshot at each size. The
page in German: a decimal comma read and written, a point refused. Every lane
engine of the page's module, simd128 among them, against its scalar flight:
the same records, bit for bit, in every model. The page as a browser without
WebAssembly SIMD runs it (?simd=0): the same records and numbers, bit for bit;
and without WebAssembly, the page says so.
axe-core, when installed, checks WCAG 2.2 A and AA in six states. Exits with
77 (skipped) when a tool is missing.
"""

import argparse
import base64
import csv
import importlib.util
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time

from messages_test import panel_messages

SOURCE_WEB = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "web")

SKIPPED = 77
RUN_SEED = 42
# Instants for the console's clock: this many times 2^32 ns (in 2026) plus the seed.
CLOCK_BASE = 411_000_000

# Shots, in the order fired: (voltage, x, y) as typed, and what each shows.
SHOTS = [
    ("10", "0", "0"),  # a miss before any hit: the numbers still in the general format
    ("1000", "0", "0"),  # a hit, which switches the numbers to one decimal for good
    ("10", "5", "-2"),  # turned back by the charge at 10 V
    ("10000", "5.435205", "-2.59338"),  # aimed at the charge: passes it within millimetres
    ("100", "1e-50", "-5"),  # too small for a float, yet a number: x = 0
    ("2500", "-19.5", "12.25"),  # a hit far off the axis
    (" 1000", "0", "0"),  # white space around an entry, as the console skips it
    ("1000 ", "2\t", "  -1 "),
]
# The shots of the table whose live result is checked: a miss across the
# detector plane, one turned back, and hits. The one turned back is typed
# on the page with the true minus sign, which the page writes and so reads.
MISS_ACROSS, TURNED_BACK, AT_THE_CHARGE = 0, 2, 3
TRUE_MINUS = TURNED_BACK
# Rejected entries, fired after the first hit: (voltage, x, y, field, the
# console's message); the page shows the message without its trailing ": ",
# and then what was wrong, as for "5cm" here.
UNIT_GIVEN = "a number without its unit"
REJECTED = [
    ("1000", "5cm", "0", "x", "Invalid entry.  x-coordinate must be between -20 and 20: "),
    ("0.5", "0", "0", "voltage", "Invalid entry.  Voltage must be between 1 and 10000: "),
    ("1000", "0", "0x10", "y", "Invalid entry.  y-coordinate must be between -20 and 20: "),
    ("inf", "0", "0", "voltage", "Invalid entry.  Voltage must be between 1 and 10000: "),
    ("1000", "20.1", "0", "x", "Invalid entry.  x-coordinate must be between -20 and 20: "),
    ("1e39", "0", "0", "voltage", "Invalid entry.  Voltage must be between 1 and 10000: "),
    ("1000", "0", "nan", "y", "Invalid entry.  y-coordinate must be between -20 and 20: "),
]
REJECTED_AFTER_SHOT = 1
# Then "Fire 100" from these entries.
SPOT = ("1000", "2", "-1")
SPOT_SHOTS = 100
FIELDS = ("voltage", "x", "y")
# Slow shots (about 10^5 steps each), for Stop and Clear during a burst.
SLOW = ("10000", "5.435205", "-2.59338")
# Window sizes (CSS px): a projector, a laptop, a phone; and the smallest text
# allowed at each.
SCREENS = (("projector", 1920, 1080, 16), ("laptop", 1366, 768, 16), ("small laptop", 1280, 720, 16),
           ("phone", 412, 915, 12))
# Projector mode at a projector's usual 1366 x 768: its smallest text (px).
PROJECTOR = (1366, 768, 32)
CSV_HEADER = "voltage_V,aim_x_cm,aim_y_cm,landing_x_cm,landing_y_cm"
# Rutherford scattering on the page: a burst compared with beam-scan's for the
# same seed and count, and a long one during which the page must answer clicks.
RUTHERFORD_SHOTS = 200
LONG_BURST = 10000
CLICKS_DURING_BURST = 6  # even: the activities panel ends closed, as the page opens it
# The hidden charge: a mystery, and the shots fired at it, (voltage, x, y) and
# how many at each.
MYSTERY = 20261220
# Four aims about the window at 500 V and four slow ones near the charge:
# with two fast voltages alone, z and Q stay entangled beyond the region,
# and with only the three at 30 V the likelihood is still far from
# parabolic in z.
LOCATE_PLAN = [("500", "-8", "-8"), ("500", "8", "-8"), ("500", "-8", "8"), ("500", "8", "8"),
               ("30", "0", "0"), ("30", "-8", "-4"), ("30", "-4", "4"), ("20", "3", "-6")]
LOCATE_SHOTS = 8
# A shot that misses the detector under the mystery.
MISS_UNDER_MYSTERY = ("1", "20", "20")
PARAMETERS = (("x", "cm"), ("y", "cm"), ("z", "cm"), ("Q", "pC"))
# The console's questions, which the English page's labels are.
PROMPTS = ("Beam accelerating voltage in V: ", "x-coordinate of the electron beam in cm: ",
           "y-coordinate of the electron beam in cm: ")
# German: a decimal comma read (the entry fired is beam-scan's 2.5) and
# written; a decimal point refused, so that "10.000" is never read as 10.
GERMAN_SHOT = (("1000", "2,5", "−1"), ("1000", "2.5", "-1"))
GERMAN_POINT = ("1000", "2.5", "0")
GERMAN_REFUSAL = ("Ungültige Eingabe. Die x-Koordinate muss zwischen \u221220 und 20 liegen. "
                  "„2.5“: das Dezimalzeichen ist das Komma.")

# The numbers in the pictures' texts and labels for a screen reader, by
# their decimal mark: {"point": [...], "comma": [...]}, each with the
# picture's id.
PICTURE_NUMBERS = """
const found = {point: [], comma: []};
for (const host of document.querySelectorAll('*')) {
  if (!host.shadowRoot) continue;
  const texts = Array.from(host.shadowRoot.querySelectorAll('svg text'), (t) => t.textContent);
  for (const node of host.shadowRoot.querySelectorAll('svg, svg [aria-label]')) {
    texts.push(node.getAttribute('aria-label') || '');
  }
  for (const text of texts) {
    for (const number of text.match(/[0-9][.][0-9]+/g) || []) found.point.push(host.id + ': ' + number);
    for (const number of text.match(/[0-9],[0-9]+/g) || []) found.comma.push(host.id + ': ' + number);
  }
}
return found;
"""

# The smallest text on the page as drawn (px): HTML text at its computed size,
# and the pictures' text (in their shadow trees) at its size times the
# picture's scale on the screen. Hidden text does not count, nor the pictures
# of a fixed layout, which shrink to fit their box (see FIXED_LAYOUT_TEXT).
SMALLEST_TEXT = """
const sizes = [];
const visible = (node) => node.getClientRects().length > 0 &&
    getComputedStyle(node).visibility !== 'hidden';
const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
for (let text = walker.nextNode(); text; text = walker.nextNode()) {
  const parent = text.parentElement;
  if (text.textContent.trim() === '' || !parent || parent.closest('.visually-hidden,script,style'))
    continue;
  if (visible(parent)) sizes.push([parseFloat(getComputedStyle(parent).fontSize), parent.id ||
                                    parent.tagName]);
}
for (const host of document.querySelectorAll('.figure:not(.fixed-layout)')) {
  if (!host.shadowRoot || !visible(host)) continue;
  const svg = host.shadowRoot.querySelector('svg');
  if (!svg) continue;
  const scale = svg.getBoundingClientRect().width / svg.viewBox.baseVal.width;
  for (const node of svg.querySelectorAll('text')) {
    if (node.textContent.trim() === '') continue;
    sizes.push([parseFloat(getComputedStyle(node).fontSize) * scale,
                host.id + ': ' + node.textContent]);
  }
}
sizes.sort((a, b) => a[0] - b[0]);
return sizes[0];
"""

# The pictures shown, as [host, svg] for each SVG in a host's shadow tree (a
# picture of fixed layout with its panels stacked has one per column).
SHOWN_PICTURES = """
const shownPictures = (selector) => Array.from(document.querySelectorAll(selector))
    .filter((host) => host.shadowRoot && host.getClientRects().length > 0)
    .flatMap((host) => Array.from(host.shadowRoot.querySelectorAll('svg'), (svg) => [host, svg]));
"""

# The smallest text of the pictures of a fixed layout, as drawn (px), or null.
FIXED_LAYOUT_TEXT = SHOWN_PICTURES + """
let smallest = null;
for (const [host, svg] of shownPictures('.figure.fixed-layout')) {
  const scale = svg.getBoundingClientRect().width / svg.viewBox.baseVal.width;
  for (const node of svg.querySelectorAll('text')) {
    const size = parseFloat(getComputedStyle(node).fontSize) * scale;
    if (smallest === null || size < smallest) smallest = size;
  }
}
return smallest;
"""

# Every shown picture wider than the box it sits in: "id: width > box".
TOO_WIDE = SHOWN_PICTURES + """
const wide = [];
for (const [host, svg] of shownPictures('.figure')) {
  const box = host.parentElement;
  const style = getComputedStyle(box);
  const inner = box.getBoundingClientRect().width - parseFloat(style.paddingLeft) -
                parseFloat(style.paddingRight) - parseFloat(style.borderLeftWidth) -
                parseFloat(style.borderRightWidth);
  const width = svg.getBoundingClientRect().width;
  if (width > inner + 0.5) wide.push(host.id + ': ' + width.toFixed(0) + ' px in ' +
                                     inner.toFixed(0));
}
return wide;
"""

# Every text that reaches out of its picture, which cuts it off: "id: text".
CUT_OFF = SHOWN_PICTURES + """
const cut = [];
for (const [host, svg] of shownPictures('.figure:not(.fixed-layout)')) {
  const picture = svg.getBoundingClientRect();
  for (const node of svg.querySelectorAll('text')) {
    const box = node.getBoundingClientRect();
    if (box.left < picture.left - 1 || box.right > picture.right + 1)
      cut.push(host.id + ': ' + node.textContent);
  }
}
return cut;
"""

# Colours as a computed style gives them, the contrast ratio of two (WCAG),
# and the colour of a picture's panels.
CONTRAST = """
const rgb = (text) => (text.match(/[0-9.]+/g) || []).map(Number);
const luminance = (c) => {
  const [r, g, b] = c.slice(0, 3).map((v) => v / 255)
      .map((v) => v <= 0.03928 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4));
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
};
const contrast = (c, d) => {
  const [a, b] = [luminance(c), luminance(d)];
  return (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05);
};
const paperOf = (svg) => {
  const frame = svg.querySelector('rect.frame');
  return frame ? rgb(getComputedStyle(frame).fill) : [255, 255, 255];
};
"""

# The marks drawn in the pictures' panels whose contrast against the panel
# is below 3:1 (WCAG 1.4.11): "class ratio". A mark's colour is blended with
# its opacity over the panel's own colour. Shaded areas (the Rutherford
# picture's band of angles) are backgrounds, not marks.
FAINT_MARKS = SHOWN_PICTURES + CONTRAST + """
const faint = new Set();
for (const [host, svg] of shownPictures('.figure')) {
  const paper = paperOf(svg);
  for (const mark of svg.querySelectorAll('g[clip-path] [class]')) {
    // The window's shading and the halos that keep marks clear of the hits
    // are backgrounds, not marks.
    if (['window', 'halo'].includes(mark.getAttribute('class'))) continue;
    const style = getComputedStyle(mark);
    const stroked = style.fill === 'none';
    const colour = rgb(stroked ? style.stroke : style.fill);
    if (colour.length < 3) continue;
    const alpha = Number(stroked ? style.strokeOpacity : style.fillOpacity) *
                  Number(style.opacity) * (colour.length > 3 ? colour[3] : 1);
    const seen = colour.slice(0, 3).map((v, i) => alpha * v + (1 - alpha) * paper[i]);
    const ratio = contrast(seen, paper);
    if (ratio < 3) faint.add(host.id + ' .' + mark.getAttribute('class') + ' ' +
                             ratio.toFixed(2));
  }
}
return Array.from(faint);
"""

# The texts among the pictures' panels' marks that may be unreadable over
# them (a dense spot's darkest cells): "id: text". Each must be painted over
# a halo of its panel's own colour, at least 2 px wide, against which it
# reads at 4.5:1 (WCAG 1.4.3).
BARE_LABELS = SHOWN_PICTURES + CONTRAST + """
const bare = new Set();
for (const [host, svg] of shownPictures('.figure')) {
  const paper = paperOf(svg);
  for (const node of svg.querySelectorAll('g[clip-path] text')) {
    const style = getComputedStyle(node);
    const halo = rgb(style.stroke);
    const haloed = style.paintOrder.startsWith('stroke') && halo.length >= 3 &&
                   halo.slice(0, 3).every((v, i) => v === paper[i]) &&
                   parseFloat(style.strokeWidth) >= 2;
    if (!haloed || contrast(rgb(style.fill), paper) < 4.5) {
      bare.add(host.id + ': ' + node.textContent);
    }
  }
}
return Array.from(bare);
"""

# The rendered vertical positions (px) of the last shot's path in a side view.
PATH_ROWS = """
const svg = document.getElementById(arguments[0]).shadowRoot.querySelector('svg');
const path = svg.querySelector('path.path0');
const scale = svg.getBoundingClientRect().height / svg.viewBox.baseVal.height;
const numbers = path.getAttribute('d').match(/-?[0-9.]+/g).map(Number);
return numbers.filter((value, i) => i % 2 === 1).map((row) => row * scale);
"""


def missing_tools(args):
    missing = [name for name, path in (("emcc", args.emcc), ("chromium", args.chromium),
                                       ("chromedriver", args.chromedriver),
                                       ("beam-scan", args.scan)) if not path]
    if importlib.util.find_spec("selenium") is None:
        missing.append("python3-selenium")
    return missing


def build_page(cmake, source_dir):
    for command in ([cmake, "--preset", "web"], [cmake, "--build", "--preset", "web"]):
        done = subprocess.run(command, cwd=source_dir, capture_output=True, text=True)
        if done.returncode != 0:
            sys.exit(f"{' '.join(command)} failed:\n{done.stdout}{done.stderr}")
    # The page is the same from every clone: the module names no absolute
    # path of this one.
    with open(os.path.join(source_dir, "build", "web", "electron-beam.html")) as page:
        module = base64.b64decode(re.search(r"base64,([A-Za-z0-9+/=]+)", page.read())[1])
    if os.path.abspath(source_dir).encode() in module:
        sys.exit(f"the page's module names the source folder {os.path.abspath(source_dir)}")


def scan_records(scan, entries, count, csv_path):
    """beam-scan's first count shots with these entries, run seed RUN_SEED."""
    voltage, x, y = entries
    subprocess.run([scan, "shots", "--voltage", voltage, "--x", x, "--y", y, "--count", str(count),
                    "--seed", str(RUN_SEED), "--threads", "4", "--csv", csv_path],
                   check=True, capture_output=True)
    with open(csv_path, newline="") as table:
        return list(csv.DictReader(table))


def console_transcript(program, clock, entries, seeds):
    """The console's lines for the entries, shot k seeded with seeds[k], without the prompts."""
    environment = dict(os.environ, LD_PRELOAD=clock,
                       FIXED_CLOCK_NS=",".join(str((CLOCK_BASE << 32) | s) for s in seeds))
    typed = "".join(" ".join(entry) + "\n" for entry in entries)
    output = subprocess.run([program], input=typed, capture_output=True, text=True,
                            env=environment, check=True).stdout
    lines = []
    for line in output.split("\n"):
        # Prompts end without a line end, so they begin the announcement's line.
        start = line.find("Electron ")
        if start >= 0:
            lines.append(line[start:])
        elif line.startswith("-"):
            lines.append(line)
    return lines


def console_rejection(program, entries):
    """The console's output for entries that it rejects."""
    typed = "\n".join(entries) + "\n"
    return subprocess.run([program], input=typed, capture_output=True, text=True,
                          check=True).stdout


def start_browser(args, profile):
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service

    options = webdriver.ChromeOptions()
    options.binary_location = args.chromium
    # No network on the test machines: nothing may wait for it.
    for flag in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", "--user-data-dir=" + profile, "--window-size=1200,1400"):
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # Chromium refuses to start as root otherwise
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    return webdriver.Chrome(service=Service(args.chromedriver), options=options)


# axe-core's check against WCAG 2.2 A and AA, with the rule that all
# content lies in landmarks; its violations as "rule: where".
AXE_RUN = """
const done = arguments[arguments.length - 1];
axe.run(document, {runOnly: {type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa',
                                                   'wcag22a', 'wcag22aa']},
                   rules: {region: {enabled: true}}})
   .then((found) => done(found.violations.map((v) => v.id + ': ' +
                                              v.nodes.map((n) => n.target.join(' ')).join(', '))))
   .catch((error) => done(['axe-core failed: ' + error]));
"""


class Page:
    def __init__(self, driver, axe=None):
        from selenium.webdriver.common.by import By
        from selenium.webdriver.support.ui import WebDriverWait

        self.driver = driver
        self.by = By
        self.wait = WebDriverWait(driver, 30)
        self.axe = axe  # axe-core's script, or None when it is not installed
        self.axe_states = []

    def check_accessibility(self, state, failures):
        """axe-core's violations of WCAG 2.2 A and AA in the page as it is now."""
        if self.axe is None:
            return
        self.driver.set_script_timeout(120)
        if not self.driver.execute_script("return typeof axe !== 'undefined'"):
            self.driver.execute_script(self.axe)
        for violation in self.driver.execute_async_script(AXE_RUN):
            failures.append(f"accessibility ({state}): {violation}")
        self.axe_states.append(state)

    def element(self, element_id):
        return self.driver.find_element(self.by.ID, element_id)

    def click_and_time(self, button, said):
        """Clicks the button as a user does and returns how long (ms) after
        the click the element said changed, and the page was drawn after it."""
        self.driver.execute_script(TIME_CLICK, button, said)
        self.element(button).click()
        from selenium.common.exceptions import TimeoutException
        from selenium.webdriver.support.ui import WebDriverWait
        try:
            WebDriverWait(self.driver, 5).until(
                lambda d: d.execute_script("return window.clickTimes !== null"))
        except TimeoutException:  # the button was disabled by then: nothing to time
            return None
        return self.driver.execute_script("return window.clickTimes")

    def shots(self):
        return int(self.element("status").get_attribute("data-shots") or 0)

    def enter(self, entries):
        for field, value in zip(FIELDS, entries):
            box = self.element(field)
            box.clear()
            box.send_keys(value)

    def fire_by_keyboard(self, entries):
        from selenium.webdriver.common.keys import Keys

        before = self.shots()
        self.enter(entries)
        self.element("y").send_keys(Keys.ENTER)
        return before

    def open(self, page_file, query):
        self.driver.get("file://" + os.path.abspath(page_file) + query)
        self.wait_ready()

    def reload(self, script=None):
        """Reloads the page, with the script run before the page's own when
        given, and waits until the page is no longer busy: a mystery's kept
        shots are back by then, flown again by the pool's workers."""
        if script is not None:
            added = self.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument",
                                                {"source": script})
        self.driver.refresh()
        if script is not None:
            self.driver.execute_cdp_cmd("Page.removeScriptToEvaluateOnNewDocument", added)
        self.wait_ready()
        self.wait.until(lambda d: not self.element("fire100").get_attribute("disabled"))

    def wait_ready(self):
        """Waits until the page (just opened) has started its modules."""
        self.wait.until(lambda d: d.find_element(self.by.TAG_NAME, "body")
                        .get_attribute("data-ready") == "true")

    def text(self, element_id):
        return self.element(element_id).get_attribute("textContent")

    def download(self, button, saved):
        """The bytes that the button saves at the path saved (the browser
        names the file, the test its folder), once the browser has written
        them all. A file from an earlier download there is removed first:
        the browser would name the new one otherwise, and the old one would
        pass for it."""
        folder = os.path.dirname(saved)
        os.makedirs(folder, exist_ok=True)
        if os.path.exists(saved):
            os.remove(saved)
        self.driver.execute_cdp_cmd("Browser.setDownloadBehavior",
                                    {"behavior": "allow", "downloadPath": folder})
        self.element(button).click()
        self.wait.until(lambda d: os.path.exists(saved) and os.path.getsize(saved) > 0)
        with open(saved, "rb") as file:
            return file.read()

    def screen(self, width, height):
        """The viewport at exactly width x height CSS px, as on that device."""
        self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
            "width": width, "height": height, "deviceScaleFactor": 1, "mobile": width < 600})
        self.driver.execute_script("window.dispatchEvent(new Event('resize'))")
        time.sleep(0.3)  # the page redraws its pictures 0.1 s after a resize

    def check_fit(self, state, failures, smallest=None):
        """No picture wider than its box, and no sideways scrolling; the
        pictures of a fixed layout, their panels stacked where the box is too
        narrow for them side by side, keep text of smallest px (where given:
        on a phone the Rutherford picture's columns are wider than the box,
        and shrink; locate's are drawn narrower there)."""
        for wide in self.driver.execute_script(TOO_WIDE):
            failures.append(f"{state}: the picture {wide}")
        for text in self.driver.execute_script(CUT_OFF):
            failures.append(f"{state}: a picture's text is cut off, {text}")
        for mark in self.driver.execute_script(FAINT_MARKS):
            failures.append(f"{state}: a mark below 3:1 against its panel, {mark}")
        for label in self.driver.execute_script(BARE_LABELS):
            failures.append(f"{state}: a label over a panel's marks without a halo to read "
                            f"against, {label}")
        if self.overflow() > 0:
            failures.append(f"{state}: the page is {self.overflow()} px too wide")
        fixed = self.driver.execute_script(FIXED_LAYOUT_TEXT)
        if fixed is not None:
            print(f"{state}: the locate and Rutherford pictures' smallest text {fixed:.1f} px")
            if smallest is not None and fixed < smallest - 0.01:
                failures.append(f"{state}: the locate or Rutherford picture has text of "
                                f"{fixed:.1f} px, below {smallest} px")

    def overflow(self):
        return self.driver.execute_script("const page = document.documentElement; "
                                          "return page.scrollWidth - page.clientWidth")

    def in_view(self, element_id):
        return self.driver.execute_script(
            "const box = document.getElementById(arguments[0]).getBoundingClientRect(); "
            "return box.height > 0 && box.top >= 0 && box.bottom <= window.innerHeight",
            element_id)

    def transcript(self):
        text = self.element("transcript").get_attribute("textContent")
        return text.split("\n")[:-1] if text else []

    def status(self, name):
        return self.element("status").get_attribute("data-" + name)

    def differences_from(self, record, shot):
        """How the page's last shot differs from beam-scan's record of it, to the bit."""
        differences = []
        for name in ("seed", "steps"):
            if int(self.status(name)) != int(record[name]):
                differences.append(f"{shot}: {name} {self.status(name)}, beam-scan {record[name]}")
        for axis in "xyz":
            page_value = float(self.status("landing-" + axis))
            scan_value = float(record["landing_" + axis + "_m"])
            if page_value != scan_value:
                differences.append(f"{shot}: landing {axis} {page_value!r}, "
                                   f"beam-scan {scan_value!r}")
        return differences


def landing_sentence(record, words="The electron landed on the detector at", mark="."):
    """What the live result says of a hit, from beam-scan's landing (m)."""
    def centimetres(metres):
        text = f"{float(metres) * 100:.3f}".replace(".", mark)
        return "\u2212" + text[1:] if text.startswith("-") and text.strip("-0.,") else \
            text.lstrip("-")
    return (f"{words} (x, y) = "
            f"({centimetres(record['landing_x_m'])} cm, {centimetres(record['landing_y_m'])} cm).")


def expected_row(entries, record):
    """The measurements row of a shot fired from entries, beam-scan's record of it."""
    landing = (f"{float(record['landing_x_m']) * 100!r},{float(record['landing_y_m']) * 100!r}"
               if record["hit"] == "1" else ",")
    return [float(entries[0]), float(entries[1]), float(entries[2]), landing]


def check_table(page, args, expected, spot_records, console_lines, failures):
    """The table of shots, the rejected entries and Fire 100 against the console and beam-scan."""
    for field, prompt in zip(FIELDS, PROMPTS):
        if page.text(field + "-label") != prompt[:-2]:
            failures.append(f"the {field} field is labelled {page.text(field + '-label')!r}, "
                            f"not with the console's question {prompt[:-2]!r}")
    for k, entries in enumerate(SHOTS):
        typed = tuple(e.replace("-", "\u2212") for e in entries) if k == TRUE_MINUS else entries
        if k == AT_THE_CHARGE:
            # Every shot flies in a worker: the click that fires it returns
            # before the shot is there, however long it flies.
            page.enter(typed)
            before = page.shots()
            during = page.driver.execute_script(
                "document.getElementById('fire').click(); "
                "return Number(document.getElementById('status').dataset.shots || 0)")
            if during != before:
                failures.append(f"shot {k}: Fire flew the shot in the click's own task")
        else:
            before = page.fire_by_keyboard(typed)
        page.wait.until(lambda d: page.shots() == before + 1)
        failures += page.differences_from(expected[k], f"shot {k} {entries}")
        said = page.text("result")
        if k == MISS_ACROSS and not said.startswith(
                "Not detected: the electron crossed the detector plane at (x, y) = ("):
            failures.append(f"shot {k}: the result says {said!r} of a miss across the plane")
        if k == TURNED_BACK and said != ("Not detected: the charge turned the electron back; "
                                         "it flew off towards the gun."):
            failures.append(f"shot {k}: the result says {said!r} of a shot turned back")
        if expected[k]["hit"] == "1" and said != landing_sentence(expected[k]):
            failures.append(f"shot {k}: the result says {said!r}, "
                            f"not {landing_sentence(expected[k])!r}")
        if k == AT_THE_CHARGE:
            # Aimed at the charge, the electron is pushed away in y too: in
            # the y-z view its path must end visibly off its starting height.
            # A worker flies it again for its path, so its pictures follow.
            page.wait.until(lambda d: page.element("side-panel").get_attribute("data-shots")
                            == str(page.shots()))
            rows = page.driver.execute_script(PATH_ROWS, "side-yz")
            moved = rows[0] - rows[-1]
            want = (float(expected[k]["landing_y_m"]) - float(expected[k]["launch_y_m"])) * 100
            if not (abs(moved) >= 5 and (moved > 0) == (want > 0)):
                failures.append(f"shot {k}: the y-z view shows the path rise {moved:.1f} px "
                                f"for a deflection of {want:.2f} cm in y")
        if k != REJECTED_AFTER_SHOT:
            continue
        for voltage, x, y, field, message in REJECTED:
            lines_before = page.transcript()
            shots_before = page.fire_by_keyboard((voltage, x, y))
            error = page.element(field + "-error")
            page.wait.until(lambda d: error.get_attribute("textContent") != "")
            shown = error.get_attribute("textContent")
            if not shown.startswith(message[:-2]) or (x == "5cm" and UNIT_GIVEN not in shown):
                failures.append(f"{(voltage, x, y)}: page says {shown!r}, not {message[:-2]!r} "
                                "and what was wrong")
            entered = {"voltage": [voltage], "x": ["1000", x], "y": ["1000", "0", y]}
            if message not in console_rejection(args.program, entered[field]):
                failures.append(f"{(voltage, x, y)}: the console does not say {message!r}")
            if page.shots() != shots_before or page.transcript() != lines_before:
                failures.append(f"{(voltage, x, y)} fired a shot")

    # Fire 100, from the keyboard too: Tab to the button, then Enter; the
    # focus comes back to it when the burst is over.
    page.enter(SPOT)
    page.element("fire").send_keys("\ue004")  # Tab: to "Fire 100"
    before = page.shots()
    page.driver.switch_to.active_element.send_keys("\ue007")  # Enter
    page.wait.until(lambda d: page.shots() == before + SPOT_SHOTS)
    page.wait.until(lambda d: not page.element("fire100").get_attribute("disabled"))
    failures += page.differences_from(spot_records[-1], f"the last of Fire 100 {SPOT}")
    focused = page.driver.switch_to.active_element.get_attribute("id")
    if focused != "fire100":
        failures.append(f"after Fire 100 the focus is on {focused!r}, not on Fire 100")
    if not page.element("spot").is_displayed():
        failures.append("after Fire 100 there is no enlarged spot")

    page_lines = page.transcript()
    if page_lines != console_lines:
        failures.append("the transcript differs from the console's output")
        for i, (mine, theirs) in enumerate(zip(page_lines, console_lines)):
            if mine != theirs:
                failures.append(f"  line {i + 1}: page {mine!r}, console {theirs!r}")
                break
        failures.append(f"  {len(page_lines)} lines on the page, "
                        f"{len(console_lines)} from the console")
    return len(page_lines)


def check_download(page, downloads, rows, console_lines, failures):
    """"Download CSV" saves every shot so far, landings to the bit; the
    transcript's download is every line of the console's for them (the page
    writes it again from the shots' measurements). Returns the CSV's bytes."""
    csv = page.download("download-csv", os.path.join(downloads, "measurements.csv"))
    lines = csv.decode().split("\n")
    if lines[0] != CSV_HEADER or lines[-1] != "":
        failures.append(f"the CSV begins {lines[0]!r} and ends {lines[-1]!r}")
    body = lines[1:-1]
    if len(body) != len(rows):
        failures.append(f"the CSV holds {len(body)} shots, not {len(rows)}")
    for k, (line, want) in enumerate(zip(body, rows)):
        fields = line.split(",")
        got = [float(fields[0]), float(fields[1]), float(fields[2]),
               ",".join(repr(float(v)) if v else "" for v in fields[3:])]
        if got != want:
            failures.append(f"CSV shot {k}: {line!r}, expected {want!r}")
            break
    lines = page.download("download-transcript",
                          os.path.join(downloads, "transcript.txt")).decode().split("\n")
    if lines[-1] != "" or lines[:-1] != console_lines:
        failures.append(f"the transcript's download ({len(lines) - 1} lines) is not the console's "
                        f"{len(console_lines)} lines")
    return csv


def check_stop_and_clear(page, failures):
    """Stop ends a burst after the current shot, Clear (once confirmed) at any
    time; the focus comes back to Fire 100."""
    page.element("clear").click()
    page.element("clear-no").click()
    if not page.transcript():
        failures.append("Clear forgets the shots without asking")
    if page.text("stop") == page.text("rutherford-stop"):
        failures.append(f"both Stop buttons are called {page.text('stop')!r}")
    page.enter(SLOW)
    # A whole burst of slow shots, the main thread's long tasks measured.
    page.driver.execute_script(OBSERVE_LONG_TASKS)
    before = page.shots()
    during = page.driver.execute_script(
        "document.getElementById('fire100').click(); "
        "return Number(document.getElementById('status').dataset.shots || 0)")
    if during != before:
        failures.append(f"Fire 100: {during - before} shots flown in the click's own task")
    page.wait.until(lambda d: page.shots() == before + SPOT_SHOTS and
                    not page.element("fire100").get_attribute("disabled"))
    longest = page.driver.execute_script(LONGEST_TASK)
    print(f"Fire 100 at {SLOW}: the longest main-thread task {longest:.0f} ms "
          f"({page.text('status').split('. ')[-1]})")
    before = page.shots()
    lines_before = len(page.transcript())
    # Stop pressed as the burst starts: it ends there, and no shot lands after it.
    page.driver.execute_script("const fire = document.getElementById('fire100'); "
                               "const stop = document.getElementById('stop'); "
                               "fire.focus(); fire.click(); stop.focus(); stop.click();")
    page.wait.until(lambda d: not page.element("fire100").get_attribute("disabled"))
    fired = page.shots() - before
    said = page.text("result")
    time.sleep(0.3)
    if fired >= SPOT_SHOTS or page.shots() != before + fired or not said.startswith(
            f"Stopped after {fired} of {SPOT_SHOTS} shots" if fired else
            "Stopped before the first shot."):
        failures.append(f"Stop: {fired} shots fired, {page.shots() - before} in the end, "
                        f"the result says {said!r}")
    if len(page.transcript()) != lines_before + 3 * fired:
        failures.append(f"Stop: {fired} shots but {len(page.transcript()) - lines_before} "
                        "transcript lines")
    focused = page.driver.switch_to.active_element.get_attribute("id")
    if focused != "fire100":
        failures.append(f"after Stop the focus is on {focused!r}, not on Fire 100")

    # Clear pressed once the burst's first slice of shots is in.
    page.driver.execute_async_script(
        "const done = arguments[arguments.length - 1]; "
        "const status = document.getElementById('status'); "
        "const shots = Number(status.dataset.shots); "
        "document.getElementById('fire100').click(); "
        "const wait = () => { if (Number(status.dataset.shots) > shots) { "
        "  document.getElementById('clear').click(); "
        "  document.getElementById('clear-yes').click(); done(); } else setTimeout(wait, 1); }; "
        "wait();")
    time.sleep(0.3)
    if page.transcript() or page.element("fire100").get_attribute("disabled") or \
            page.element("stop").get_attribute("disabled") is None:
        failures.append("Clear during a burst left shots in the transcript or the burst running")
    if page.element("spot-panel").is_displayed():
        failures.append("after Clear the enlarged spot is still shown")


def scan_rutherford(scan, count):
    """beam-scan rutherford's exponent and charge for the default setting, run seed RUN_SEED."""
    output = subprocess.run([scan, "rutherford", "--count", str(count), "--seed", str(RUN_SEED),
                             "--threads", "4"], capture_output=True, text=True, check=True).stdout
    lines = output.split("\n")
    exponent = next(line for line in lines if line.startswith("exponent: n = "))
    charge = next(line for line in lines if line.startswith("field charge from"))
    # "exponent: n = 4.44 ± 0.16 (1σ)"; "...: -8.62192605090e-11 ± 5.8e-21 C (statistical; ...)"
    return (exponent[len("exponent: "):exponent.index(" (1σ)")],
            charge[charge.index("shot by shot: ") + len("shot by shot: "):charge.index(" (statistical")])


def run_rutherford(page, count):
    """Fires a Rutherford burst of count shots from the default setting."""
    box = page.element("rutherford-count")
    box.clear()
    box.send_keys(str(count))
    page.element("rutherford-fire").click()


def check_rutherford(page, args, failures):
    """The Rutherford section: its exponent and charge equal beam-scan's for the
    same seed and count, with both panels drawn; during a long burst (in the
    worker) the page answers clicks at once, and Stop ends the burst."""
    started = time.monotonic()
    page.driver.execute_script(COUNT_CHANGES, "rutherford-announce")
    page.driver.execute_script(OBSERVE_LONG_TASKS)
    run_rutherford(page, RUTHERFORD_SHOTS)
    page.wait.until(lambda d: page.element("rutherford-progress").get_attribute("data-shots")
                    == str(RUTHERFORD_SHOTS) and
                    not page.element("rutherford-fire").get_attribute("disabled"))
    announced = page.driver.execute_script("return window.changes")
    if not 2 <= announced <= 12 or page.text("rutherford-announce") != \
            page.text("rutherford-progress"):
        failures.append(f"Rutherford: the live region changed {announced} times, and ends "
                        f"{page.text('rutherford-announce')!r}")
    # The workers fly the simd128 lanes, which check_lanes holds to the scalar flight.
    said = page.text("rutherford-progress")
    print(f"Rutherford: {RUTHERFORD_SHOTS} shots at 10 kV in the workers' simd128 lanes in "
          f"{time.monotonic() - started:.1f} s, their start included; the longest main-thread "
          f"task {page.driver.execute_script(LONGEST_TASK):.0f} ms; {said.split('. ')[-1]}")
    workers = int(re.search(r"Flown by (\d+) worker", said)[1])
    cores = page.driver.execute_script("return navigator.hardwareConcurrency")
    if workers != min(max(1, cores - 1), RUTHERFORD_SHOTS):
        failures.append(f"Rutherford: {workers} workers flew the burst on {cores} cores")
    exponent, charge = scan_rutherford(args.scan, RUTHERFORD_SHOTS)
    shown = page.text("rutherford-exponent")
    if exponent not in shown:
        failures.append(f"Rutherford: the page says {shown!r}, beam-scan {exponent!r}")
    shown = page.text("rutherford-charge")
    if "Q = " + charge not in shown:
        failures.append(f"Rutherford: the page says {shown!r}, beam-scan {charge!r}")
    pooled = [page.text(name) for name in ("rutherford-progress", "rutherford-exponent",
                                           "rutherford-charge")]
    panels = page.driver.execute_script(
        "const root = document.getElementById('rutherford-plot').shadowRoot; "
        "return root ? root.querySelectorAll('svg .law, svg .unity').length : 0")
    if panels < 2:
        failures.append("Rutherford: the picture lacks the law's curve or the line of slope 1")
    page.check_accessibility("with Rutherford drawn", failures)
    for name, width, height, smallest in SCREENS:
        page.screen(width, height)
        page.check_fit(f"with Rutherford drawn, {name} ({width}x{height})", failures,
                       None if name == "phone" else smallest)
    page.screen(1200, 1400)

    box = page.element("rutherford-count")
    box.clear()
    box.send_keys(str(LONG_BURST))
    left = page.driver.execute_script(
        "document.getElementById('rutherford-fire').click(); "
        "return document.getElementById('rutherford-plot').shadowRoot.innerHTML")
    if left:
        failures.append("Rutherford: a new burst starts under the last one's picture")
    page.wait.until(lambda d: int(page.element("rutherford-progress").get_attribute("data-shots"))
                    < LONG_BURST)
    slowest = 0
    for _ in range(CLICKS_DURING_BURST):
        toggle = page.element("activities-toggle")
        was_open = page.element("activities").get_attribute("open") is not None
        start = time.monotonic()
        toggle.click()
        page.wait.until(lambda d: (page.element("activities").get_attribute("open") is not None)
                        != was_open)
        slowest = max(slowest, time.monotonic() - start)
        time.sleep(0.1)
    print(f"Rutherford: the slowest of {CLICKS_DURING_BURST} clicks during a {LONG_BURST}-shot "
          f"burst was answered in {1000 * slowest:.0f} ms")
    # The clicks were answered while the burst still flew: the worker, not
    # the page, flies it. (How fast is the machine's business, not a test's.)
    if page.element("rutherford-fire").get_attribute("disabled") is None:
        failures.append(f"Rutherford: the {LONG_BURST}-shot burst ended before the page answered "
                        f"{CLICKS_DURING_BURST} clicks")
    delay = page.click_and_time("rutherford-stop", "rutherford-progress")
    page.wait.until(lambda d: not page.element("rutherford-fire").get_attribute("disabled"))
    said = page.text("rutherford-progress")
    if delay is None:
        failures.append(f"Rutherford: Stop during the {LONG_BURST}-shot burst changed nothing")
    else:
        print(f"Rutherford: Stop during the {LONG_BURST}-shot burst was said {delay[0]:.0f} ms "
              f"after the click, and drawn {delay[1]:.0f} ms after it")
    if not said.startswith("Stopped after "):
        failures.append(f"Rutherford: after Stop the page says {said!r}")
    return pooled


# The main thread's long tasks from now on, and the longest of them (ms).
OBSERVE_LONG_TASKS = """
window.longTasks = [];
if (!window.longTaskObserver) {
  window.longTaskObserver = new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) window.longTasks.push(entry.duration);
  });
  window.longTaskObserver.observe({type: 'longtask'});
}
"""
LONGEST_TASK = "return Math.max(0, ...window.longTasks)"
# The main thread's long tasks that start once the page is ready (its start
# done), from a new document on.
OBSERVE_READY_TASKS = """
window.longTasks = [];
new PerformanceObserver((list) => {
  for (const entry of list.getEntries()) {
    if (window.readyAt !== undefined && entry.startTime >= window.readyAt) {
      window.longTasks.push(entry.duration);
    }
  }
}).observe({type: 'longtask', buffered: true});
new MutationObserver(() => {
  if (window.readyAt === undefined && document.body && document.body.dataset.ready === 'true') {
    window.readyAt = performance.now();
  }
}).observe(document, {subtree: true, attributes: true,
                                      attributeFilter: ['data-ready']});
"""

# The next click on button arguments[0]: from its time (the input's, queue
# included) to the change of element arguments[1]'s text, and to the frame
# drawn after it (ms), in window.clickTimes.
TIME_CLICK = """
window.clickTimes = null;
const said = document.getElementById(arguments[1]);
document.getElementById(arguments[0]).addEventListener('click', (event) => {
  const clicked = event.timeStamp;
  const observer = new MutationObserver(() => {
    observer.disconnect();
    const changed = performance.now() - clicked;
    requestAnimationFrame(() => {
      window.clickTimes = [changed, performance.now() - clicked];
    });
  });
  observer.observe(said, {childList: true, characterData: true, subtree: true});
}, {capture: true, once: true});
"""


def check_one_worker(page, page_file, pooled, failures):
    """A burst flown by one worker comes to the same numbers as the pool's."""
    page.open(page_file, f"?seed={RUN_SEED}&workers=1")
    run_rutherford(page, RUTHERFORD_SHOTS)
    page.wait.until(lambda d: page.element("rutherford-progress").get_attribute("data-shots")
                    == str(RUTHERFORD_SHOTS) and
                    not page.element("rutherford-fire").get_attribute("disabled"))
    alone = [page.text(name) for name in ("rutherford-progress", "rutherford-exponent",
                                          "rutherford-charge")]
    if "Flown by 1 worker." not in alone[0]:
        failures.append(f"one worker: the page says {alone[0]!r}")
    strip = lambda texts: [re.sub(r" Flown by \d+ workers?\.", "", t) for t in texts]
    if strip(alone) != strip(pooled):
        failures.append(f"one worker: {strip(alone)!r}, the pool: {strip(pooled)!r}")
    # Stop clicked as a student clicks it, once the first shots are in (one
    # worker flies them, so the burst is long enough): the burst ends there,
    # and how long the page took to say so is measured.
    page.enter(SLOW)
    before = page.shots()
    page.element("fire100").click()
    page.wait.until(lambda d: page.shots() > before)
    delay = page.click_and_time("stop", "result")
    page.wait.until(lambda d: not page.element("fire100").get_attribute("disabled"))
    fired = page.shots() - before
    time.sleep(0.3)
    if delay is not None:
        print(f"Stop during Fire 100 at {SLOW} on one worker: {fired} shots fired; the page "
              f"said so {delay[0]:.0f} ms after the click, and drew it {delay[1]:.0f} ms after")
    if delay is None or not 0 < fired < SPOT_SHOTS or page.shots() != before + fired or \
            not page.text("result").startswith(f"Stopped after {fired} of {SPOT_SHOTS} shots"):
        failures.append(f"Stop clicked during a burst: {fired} shots fired, "
                        f"{page.shots() - before} in the end, the result says "
                        f"{page.text('result')!r}")


# Memory: Fire 100 at short flights until these many shots, the heap
# measured after each; the transcript shows its last lines alone.
SHORT_FLIGHTS = ("10000", "15", "15")
HEAP_AFTER = (1000, 10000)
LINES_SHOWN = 1200
# The page's Rutherford burst beside beam-scan's (the section's default
# setting: 10 kV aimed at the charge).
TIMED_RUTHERFORD = 2000


def heap_now(page):
    """The JavaScript heap (bytes) after a full collection, and the WebAssembly memory."""
    page.driver.execute_cdp_cmd("HeapProfiler.collectGarbage", {})
    used = page.driver.execute_cdp_cmd("Runtime.getHeapUsage", {})["usedSize"]
    return used, page.driver.execute_script("return Module.HEAP8.length")


# The elements of each hit map's picture, and the marks on its canvas.
HIT_MARKS = """
return ['detector', 'spot'].map((id) => {
  const root = document.getElementById(id).shadowRoot;
  const canvas = root && root.querySelector('g.hits canvas');
  return [id, root ? root.querySelectorAll('*').length : 0,
          canvas ? Number(canvas.dataset.marks) : 0];
});
"""
# The elements a hit map's picture may hold, whatever its hits: its axes,
# marks and texts, with the hits on a canvas.
MOST_HIT_MAP_ELEMENTS = 300


def check_hit_marks(page, state, failures):
    """All hits at (15, 15) cm land in the window, each drawn once on the
    window's canvas (they are points up to 10^4 hits), and neither picture
    holds more elements as the hits grow."""
    from selenium.common.exceptions import TimeoutException
    from selenium.webdriver.support.ui import WebDriverWait
    shots = page.shots()
    try:  # the pictures follow the burst's end in tasks of their own
        WebDriverWait(page.driver, 10).until(
            lambda d: d.execute_script(HIT_MARKS)[0][2] == shots)
    except TimeoutException:
        pass
    for host, elements, marks in page.driver.execute_script(HIT_MARKS):
        if elements > MOST_HIT_MAP_ELEMENTS:
            failures.append(f"{state}: the {host} picture holds {elements} elements")
        if host == "detector" and marks != shots:
            failures.append(f"{state}: the detector's canvas holds {marks} marks for {shots} hits")


def check_memory(page, page_file, scratch, failures):
    """After many shots the page holds the pictures and the CSV: the heap is
    measured (a figure, not a test) and the transcript on screen keeps its
    last lines, while its download keeps them all."""
    page.open(page_file, f"?seed={RUN_SEED}")
    page.enter(SHORT_FLIGHTS)
    page.driver.execute_script(OBSERVE_LONG_TASKS)
    started = time.monotonic()
    heaps = []
    longest = []
    for target in HEAP_AFTER:
        page.driver.execute_script(OBSERVE_LONG_TASKS)
        while page.shots() < target:
            page.element("fire100").click()
            page.wait.until(lambda d: not page.element("fire100").get_attribute("disabled"))
        longest.append(f"up to {target} hits {page.driver.execute_script(LONGEST_TASK):.0f} ms")
        used, wasm = heap_now(page)
        heaps.append(f"{page.shots()} shots {used / 1e6:.1f} MB (WebAssembly {wasm / 1e6:.0f} MB)")
        check_hit_marks(page, f"after {page.shots()} shots of {SHORT_FLIGHTS}", failures)
    print(f"memory: JavaScript heap after {'; '.join(heaps)}; the longest main-thread task "
          f"{', '.join(longest)}; {time.monotonic() - started:.1f} s for {page.shots()} shots")
    check_density_words(page, failures)
    page.check_fit(f"a density of {page.shots()} hits", failures)
    shown = len(page.transcript())
    if shown > LINES_SHOWN:
        failures.append(f"memory: the transcript shows {shown} lines, more than {LINES_SHOWN}")
    saved = os.path.join(scratch, "memory", "transcript.txt")
    lines = page.download("download-transcript", saved).decode().split("\n")[:-1]
    if len(lines) != 3 * page.shots() or lines[-shown:] != page.transcript():
        failures.append(f"memory: the transcript's download has {len(lines)} lines for "
                        f"{page.shots()} shots, or its end is not the screen's")


# The detector's key and its label, as the page shows them.
DETECTOR_WORDS = """
const key = document.getElementById('detector-key').shadowRoot;
return [key ? key.textContent : '', document.getElementById('detector').getAttribute('aria-label')];
"""


def check_density_words(page, failures):
    """Past 10^4 hits the window shows a density of cells, not a dot a hit:
    its key and its label must say so."""
    from selenium.common.exceptions import TimeoutException
    page.element("fire100").click()
    page.wait.until(lambda d: not page.element("fire100").get_attribute("disabled"))
    try:  # the key follows the pictures in a task of its own
        page.wait.until(lambda d: "density" in d.execute_script(DETECTOR_WORDS)[0])
    except TimeoutException:  # the failure below says what the page shows
        pass
    key, label = page.driver.execute_script(DETECTOR_WORDS)
    if "hit density" not in key or "density" not in label or "every hit as a dot" in label:
        failures.append(f"after {page.shots()} shots the window is a density, but its key says "
                        f"{key!r} and its label {label!r}")


def time_rutherford(page, page_file, args):
    """The page's Rutherford burst beside beam-scan rutherford's for the same
    shots, scalar on one thread and by default: figures for the reader, as
    this machine's load allows (scripts/page-bench takes medians)."""
    page.open(page_file, f"?seed={RUN_SEED}")
    page.driver.execute_script(OBSERVE_LONG_TASKS)
    started = time.monotonic()
    run_rutherford(page, TIMED_RUTHERFORD)
    page.wait.until(lambda d: page.element("rutherford-progress").get_attribute("data-shots")
                    == str(TIMED_RUTHERFORD) and
                    not page.element("rutherford-fire").get_attribute("disabled"))
    took = time.monotonic() - started
    longest = page.driver.execute_script(LONGEST_TASK)
    command = [args.scan, "rutherford", "--count", str(TIMED_RUTHERFORD), "--seed", str(RUN_SEED)]
    native = []
    for extra, engine in ((["--threads", "1"], "scalar"), ([], None)):
        environment = dict(os.environ)
        if engine:
            environment["ELECTRON_BEAM_ENGINE"] = engine
        else:
            environment.pop("ELECTRON_BEAM_ENGINE", None)
        start = time.monotonic()
        subprocess.run(command + extra, check=True, capture_output=True, env=environment)
        native.append(time.monotonic() - start)
    print(f"Rutherford, {TIMED_RUTHERFORD} shots at 10 kV at the charge: the page "
          f"{took:.1f} s ({page.text('rutherford-progress').split('. ')[-1]}, the longest "
          f"main-thread task {longest:.0f} ms); beam-scan scalar on one thread {native[0]:.1f} s, "
          f"by default {native[1]:.1f} s; page / scalar {took / native[0]:.2f}")


# Shots for the lane engines against the page's scalar flight: (run seed,
# voltage, x (m), y (m), count) in every model (relativistic, landing on the
# plane) and field ('' the beam line's own charge, or a mystery number).
LANE_SHOTS = [("2026", 1000, 0.04, -0.02, 24), ("7", 10000, 0.05435205, -0.0259338, 4),
              ("99", 100, -0.15, 0.1, 12)]
LANE_MODELS = [(False, False), (False, True), (True, False), (True, True)]
LANE_FIELDS = ["", "2718"]
# Each shot's packed record, as the 32-bit words of its doubles in hex.
LANE_RECORDS = """
const [engine, table] = arguments;
return table.map((row) => {
  const numbers = Module.flyRunShots(engine, ...row);
  return Array.from(new Uint32Array(numbers.buffer, numbers.byteOffset, 2 * numbers.length),
                    (word) => word.toString(16)).join(' ');
});
"""


# The pinned hashes of whole runs (tests/lanes_test.cpp) that the page can
# fly: LANE_SHOTS[0] in each model and field, by (relativistic, plane, field).
PINNED_RUNS = {
    (False, False, ""): 0xb1b800c57260e766, (False, False, "2718"): 0x514a03bac3cdb3a3,
    (False, True, ""): 0xa98b5e677ec0ce5a, (False, True, "2718"): 0x50cab34f1c25ddee,
    (True, False, ""): 0xdb266b792cc1b03b, (True, False, "2718"): 0x6d55d741d593cc56,
    (True, True, ""): 0x1afd9c0010326a2f, (True, True, "2718"): 0x7373c75abfdb6340,
}


def run_hash(record):
    """FNV-1a over each packed shot's landing, velocity, steps and end, as
    lanes_test's runHash takes them, from its 32-bit words in hex."""
    words = [int(word, 16) for word in record.split()]
    numbers = struct.unpack(f"<{len(words) // 2}d", struct.pack(f"<{len(words)}I", *words))
    value = 14695981039346656037
    for shot in range(len(numbers) // 11):
        fields = numbers[11 * shot:11 * shot + 11]
        for word in [struct.unpack("<Q", struct.pack("<d", x))[0] for x in fields[3:9]] + \
                [int(fields[9]), int(fields[10])]:
            for byte in range(8):
                value = ((value ^ ((word >> (8 * byte)) & 0xff)) * 1099511628211) % 2**64
    return value


def check_lanes(page, failures):
    """Every lane engine of the page's module, its simd128 one among them,
    flies a table of shots in every model and two fields to the records of
    the page's scalar flight, bit for bit, and the whole runs that
    lanes_test pins to their hashes."""
    engines = page.driver.execute_script("return Module.laneEngines()").split()
    if "simd128" not in engines:
        failures.append(f"lanes: the page's module has the engines {engines}, no simd128")
    table = [(seed, voltage, x, y, 0, count, relativistic, plane, field)
             for seed, voltage, x, y, count in LANE_SHOTS
             for relativistic, plane in LANE_MODELS for field in LANE_FIELDS]
    page.driver.set_script_timeout(300)
    scalar = page.driver.execute_script(LANE_RECORDS, "scalar", table)
    for engine in engines:
        records = page.driver.execute_script(LANE_RECORDS, engine, table)
        for row, lane, alone in zip(table, records, scalar):
            if not alone or lane != alone:
                failures.append(f"lanes: {engine} flies {row} to other records than the "
                                f"scalar flight")
            pinned = PINNED_RUNS.get(row[6:]) if row[:4] == LANE_SHOTS[0][:4] else None
            if pinned is not None and run_hash(lane) != pinned:
                failures.append(f"lanes: {engine} flies {row} to the hash "
                                f"{run_hash(lane):#018x}, pinned {pinned:#018x}")
    print(f"lanes: {', '.join(engines)} flew {len(table)} runs of shots to the scalar "
          f"flight's records, {len(PINNED_RUNS)} of them to their pinned hashes")


# The page's lanes by its address: SIMD's where the browser has them, and the
# portable lanes that a browser without WebAssembly SIMD flies (?simd=0): the
# engines of the page's module, its bursts' engine, and what it says of them.
LANES_BY_ADDRESS = {"": ("scalar portable simd128", "simd128", "With WebAssembly SIMD lanes."),
                    "&simd=0": ("scalar portable", "portable", "Without SIMD lanes.")}
WITHOUT_SIMD = "&simd=0"


def check_lanes_said(page, address, said, failures):
    """The module's engines and the burst engine for the address, and the
    engine named at the end of what the page said of a burst."""
    engines, burst, words = LANES_BY_ADDRESS[address]
    found = page.driver.execute_script("return [Module.laneEngines(), Module.burstEngine()]")
    if found != [engines, burst]:
        failures.append(f"lanes of ?seed={RUN_SEED}{address}: the engines {found[0]!r} and "
                        f"bursts in {found[1]!r}, not {engines!r} and {burst!r}")
    if not said.endswith(" " + words):
        failures.append(f"lanes of ?seed={RUN_SEED}{address}: the page says {said!r}, "
                        f"not {words!r} at its end")


def check_without_simd(page, page_file, args, scratch, checked, failures):
    """The page in the portable lanes (?simd=0, as a browser without
    WebAssembly SIMD flies): its table of shots and Fire 100 to beam-scan's
    records and the console's transcript, its CSV identical to the SIMD
    page's, byte for byte, and its Rutherford burst to the same numbers.
    checked holds what the SIMD page's checks compared: check_table's and
    check_download's arguments and the CSV it returned, and check_rutherford's
    texts."""
    check_lanes_said(page, "", checked["pooled"][0], failures)
    address = WITHOUT_SIMD
    page.open(page_file, f"?seed={RUN_SEED}{address}")
    check_table(page, args, checked["expected"], checked["spot_records"],
                checked["console_lines"], failures)
    portable = check_download(page, os.path.join(scratch, "without-simd"), checked["rows"],
                              checked["console_lines"], failures)
    if portable != checked["csv"]:
        failures.append("?simd=0: the CSV differs from the SIMD page's")
    run_rutherford(page, RUTHERFORD_SHOTS)
    page.wait.until(lambda d: page.element("rutherford-progress").get_attribute("data-shots")
                    == str(RUTHERFORD_SHOTS) and
                    not page.element("rutherford-fire").get_attribute("disabled"))
    portable = [page.text(name) for name in ("rutherford-progress", "rutherford-exponent",
                                             "rutherford-charge")]
    check_lanes_said(page, address, portable[0], failures)
    strip = lambda texts: [re.sub(r" Flown by \d+ workers?\..*", "", t) for t in texts]
    if strip(portable) != strip(checked["pooled"]):
        failures.append(f"?simd=0: Rutherford says {strip(portable)!r}, "
                        f"with SIMD {strip(checked['pooled'])!r}")
    print(f"without SIMD: {len(checked['rows'])} shots and the Rutherford burst of "
          f"{RUTHERFORD_SHOTS} in the portable lanes, to beam-scan's records and the SIMD "
          f"page's, bit for bit")


def check_module_without_simd(page_file, scratch, failures):
    """The page's module holds no instruction beyond the first WebAssembly's,
    so a browser without SIMD compiles it, while its module of simd128
    kernels needs SIMD (binaryen's validator, with the features of each)."""
    optimiser = shutil.which("wasm-opt")
    if optimiser is None:
        failures.append("the page's module: binaryen's wasm-opt (Emscripten's) not found")
        return
    with open(page_file) as page:
        text = page.read()
    modules = {"the page's module": (re.search(r"base64,([A-Za-z0-9+/=]+)", text), True),
               "the simd128 kernels' module": (
                   re.search(r"simd128LaneModule\s*=\s*[\"']([A-Za-z0-9+/=]+)", text), False)}
    for name, (found, valid) in modules.items():
        if found is None:
            failures.append(f"{name} is not in the page")
            continue
        path = os.path.join(scratch, "module.wasm")
        with open(path, "wb") as module:
            module.write(base64.b64decode(found[1]))
        done = subprocess.run([optimiser, "--mvp-features", path, "-o", os.devnull],
                              capture_output=True, text=True)
        if (done.returncode == 0) != valid:
            failures.append(f"{name} {'fails' if valid else 'passes'} validation without SIMD: "
                            f"{done.stderr.strip()[:200]}")
    print("without SIMD: the page's module validates with the first WebAssembly's features "
          "alone, its simd128 kernels' module only with SIMD")


# Browsers that run no WebAssembly, by the script that makes one before the
# page's runs: without it, and with it refusing to compile any module.
NO_WEBASSEMBLY = {"without WebAssembly": "delete window.WebAssembly;",
                  "with WebAssembly refused": "WebAssembly.instantiate = () => "
                                              "Promise.reject(new Error('refused'));"}
# What such a browser leaves of the runtime: its abort, which follows the
# page's message and stops the runtime there.
RUNTIME_ABORT = ("Aborted(", "WebAssembly is not defined",
                 "failed to asynchronously prepare wasm", "RuntimeError: Aborted(Error: refused)")


def check_without_webassembly(page, page_file, failures):
    """A browser without WebAssembly, or one that refuses to run it: the page
    says so in its language, in place of "Loading the simulation…" and as
    its result, and the console shows nothing but the runtime's abort. Call
    it once the browser's log is read."""
    from selenium.common.exceptions import TimeoutException

    for browser, source in NO_WEBASSEMBLY.items():
        added = page.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument",
                                            {"source": source})
        try:
            for query, language in (("", "en"), ("?lang=de", "de")):
                with open(os.path.join(SOURCE_WEB, "messages", language + ".json")) as catalogue:
                    want = json.load(catalogue)["status.noWebAssembly"]
                page.driver.get("file://" + os.path.abspath(page_file) + query)
                try:
                    page.wait.until(lambda d: page.text("result") == want)
                except TimeoutException:
                    pass  # said below
                time.sleep(0.5)  # long enough for anything that the page might still do
                ready = page.driver.find_element(page.by.TAG_NAME, "body").get_attribute(
                    "data-ready")
                for shown in ("status", "result"):
                    said = page.text(shown)
                    if said != want or ready:
                        failures.append(f"{browser}{query}: the page's {shown} says {said!r}, "
                                        f"not {want!r}")
                if not query:
                    page.check_accessibility(browser, failures)
                for entry in page.driver.get_log("browser"):
                    if entry["level"] in ("SEVERE", "WARNING") and \
                            not any(abort in entry["message"] for abort in RUNTIME_ABORT):
                        failures.append(f"{browser}{query}: browser console: "
                                        f"{entry['level']} {entry['message']}")
        finally:
            page.driver.execute_cdp_cmd("Page.removeScriptToEvaluateOnNewDocument",
                                        {"identifier": added["identifier"]})
    print(f"{' and '.join(NO_WEBASSEMBLY)}: the page says so, in English and in German")


# Counts the changes of an element's text from now on, in window.changes.
COUNT_CHANGES = """
window.changes = 0;
new MutationObserver(() => { ++window.changes; }).observe(document.getElementById(arguments[0]),
    {childList: true, characterData: true, subtree: true});
"""

# Every text of the page, its pictures' too, and all of its markup.
PAGE_TEXT = """
const texts = [document.body.innerText];
const markup = [document.documentElement.outerHTML];
for (const host of document.querySelectorAll('*')) {
  if (!host.shadowRoot) continue;
  texts.push(host.shadowRoot.textContent);
  markup.push(host.shadowRoot.innerHTML);
}
return [texts.join('\\n'), markup.join('\\n')];
"""

# Fires a shot from the beam's controls at each setting, count times.
FIRE_PLAN = """
const [plan, count] = arguments;
for (const [voltage, x, y] of plan) {
  document.getElementById('voltage').value = voltage;
  document.getElementById('x').value = x;
  document.getElementById('y').value = y;
  for (let k = 0; k < count; ++k) document.getElementById('fire').click();
}
"""


def revealed_charge(scan):
    """beam-scan reveal's x, y, z (cm) and Q (pC) of MYSTERY."""
    output = subprocess.run([scan, "reveal", "--mystery", str(MYSTERY)], capture_output=True,
                            text=True, check=True).stdout
    numbers = re.findall(r"-?[0-9]+(?:\.[0-9]+)?(?:e[-+]?[0-9]+)?", output.split("field charge")[1])
    return [float(v) for v in numbers[:4]]


def mentions(text, value):
    """Whether text holds value to 2, 3 or 4 decimals, with either minus sign."""
    for decimals in (2, 3, 4):
        digits = f"{abs(value):.{decimals}f}"
        if re.search(r"(?<![0-9.])" + re.escape(digits) + r"(?![0-9])", text):
            return True
    return False


# What a picture shows of the path or the charge: its marks by class, in
# every shadow tree, and whether the path's panels are shown at all.
PATH_OR_CHARGE = """
const marks = [];
for (const host of document.querySelectorAll('.figure')) {
  if (!host.shadowRoot) continue;
  for (const mark of host.shadowRoot.querySelectorAll('[class]')) {
    const names = mark.getAttribute('class').split(' ');
    if (names.some((name) => /^(path[0-9]*|charge|orbit|hyperbola)$/.test(name)))
      marks.push(host.id + ': ' + mark.getAttribute('class'));
  }
}
for (const id of ['side-panel', 'orbit-panel'])
  if (document.getElementById(id).getClientRects().length > 0) marks.push('#' + id + ' shown');
return marks;
"""


# The browser's storage filled but for about this many characters, and the
# length of the longest value written since (window.longestWrite).
FILL_STORAGE = """
const left = arguments[0];
let n = 0;
for (const size of [100000, 1000]) {
  try {
    for (;; ++n) localStorage.setItem('filler ' + n, 'x'.repeat(size));
  } catch (error) {}
}
for (let k = n - 1, freed = 0; freed < left; --k, freed += 1000) localStorage.removeItem('filler ' + k);
"""
EMPTY_FILLER = """
for (const key of Object.keys(localStorage)) if (key.startsWith('filler ')) localStorage.removeItem(key);
"""
WATCH_WRITES = """
window.longestWrite = 0;
const setItem = Storage.prototype.setItem;
Storage.prototype.setItem = function (key, value) {
  window.longestWrite = Math.max(window.longestWrite, String(value).length);
  return setItem.call(this, key, value);
};
"""
# How often each key of the browser's storage is read (window.reads),
# from before the page's scripts run.
WATCH_READS = """
window.reads = {};
const getItem = Storage.prototype.getItem;
Storage.prototype.getItem = function (key) {
  window.reads[key] = (window.reads[key] || 0) + 1;
  return getItem.call(this, key);
};
"""
STORED_MYSTERY = MYSTERY + 1
STORED_BURSTS = 30
FULL_BURSTS = 20


def check_storage(page, page_file, scratch, failures):
    """A mystery's shots are kept append-only: no write to the browser's
    storage grows with the shots kept. Once the storage is full the page
    says how many are kept, and a reload brings back exactly those, the
    first ones fired."""
    page.open(page_file, f"?seed={RUN_SEED}&mystery={STORED_MYSTERY}")
    page.enter(SHORT_FLIGHTS)
    page.driver.execute_script(WATCH_WRITES)
    for _ in range(STORED_BURSTS):
        page.element("fire100").click()
        page.wait.until(lambda d: not page.element("fire100").get_attribute("disabled"))
    kept = page.shots()
    longest = page.driver.execute_script("return window.longestWrite")
    # A seed is up to ten digits and a comma: a quarter of the shots' seeds.
    if longest > kept * 11 // 4:
        failures.append(f"storage: a write of {longest} characters for {kept} shots kept")
    page.driver.execute_script(FILL_STORAGE, 5000)
    try:
        for _ in range(FULL_BURSTS):
            page.element("fire100").click()
            page.wait.until(lambda d: not page.element("fire100").get_attribute("disabled"))
        said = re.search(r"storage is full: the first (\d+) shots", page.text("status"))
        saved = os.path.join(scratch, "storage", "measurements.csv")
        before = page.download("download-csv", saved).decode().split("\n")
        fired = page.shots()
        if said is None or not kept <= int(said[1]) < fired:
            failures.append(f"storage: full after {kept} of {fired} shots, the page says "
                            f"{page.text('status')!r}")
            return
        page.reload(WATCH_READS)
        # Each part of the kept shots is parsed once, both for the shots
        # that come back and for those added next.
        twice = [(key, n) for key, n in page.driver.execute_script("return window.reads").items()
                 if n > 1]
        if twice:
            failures.append(f"storage: a reload reads {len(twice)} keys more than once, "
                            f"{twice[0][0]!r} {twice[0][1]} times")
        after = page.download("download-csv", saved).decode().split("\n")
        back = int(said[1])
        if page.shots() != back or after[:-1] != before[:back + 1]:
            failures.append(f"storage: the page kept {back} of {fired} shots, and "
                            f"{page.shots()} came back after a reload, not the first {back}")
    finally:
        page.driver.execute_script(EMPTY_FILLER)
    page.element("mystery-again").click()
    page.element("clear-yes").click()
    print(f"storage: the longest write {longest} characters for {kept} shots; full after "
          f"{back} of {fired} shots, and those came back after a reload")


# The kept shots of the mystery arguments[0] as earlier versions of the page
# kept them: one list of shots, [voltage, x, y, seed], under a key of its
# own, instead of its parts.
KEEP_WHOLE = """
const whole = 'electron-beam: the shots of mystery ' + arguments[0];
const shots = [];
for (let n = 0; localStorage.getItem(whole + ', part ' + n) !== null; ++n) {
  for (const [voltage, x, y, seeds] of JSON.parse(localStorage.getItem(whole + ', part ' + n)))
    for (const seed of seeds) shots.push([voltage, x, y, seed]);
  localStorage.removeItem(whole + ', part ' + n);
}
localStorage.setItem(whole, JSON.stringify(shots));
"""
# The keys of the browser's storage that hold the mystery arguments[0]'s shots.
KEPT_KEYS = """
const whole = 'electron-beam: the shots of mystery ' + arguments[0];
return Object.keys(localStorage).filter((key) => key === whole || key.startsWith(whole + ', part '))
    .sort();
"""
MOVED_MYSTERY = MYSTERY + 2
# Bursts of 100 at each setting: 600 shots, whose runs cross the parts of 250.
MOVED_SETTINGS = (SHORT_FLIGHTS, ("500", "-8", "-8"))
MOVED_BURSTS = 3
MOVED_PARTS = 3


def check_storage_moved(page, page_file, scratch, failures):
    """A mystery's shots kept whole by an earlier version of the page come
    back after a reload: into parts, which the next reload brings back, or,
    in a full storage, as they were."""
    page.open(page_file, f"?seed={RUN_SEED}&mystery={MOVED_MYSTERY}")
    for entries in MOVED_SETTINGS:
        page.enter(entries)
        for _ in range(MOVED_BURSTS):
            page.element("fire100").click()
            page.wait.until(lambda d: not page.element("fire100").get_attribute("disabled"))
    saved = os.path.join(scratch, "moved", "measurements.csv")
    fired = page.download("download-csv", saved)
    shots = lambda csv: csv.count(b"\n") - 1  # the lines after the header
    page.driver.execute_script(KEEP_WHOLE, MOVED_MYSTERY)
    whole = f"electron-beam: the shots of mystery {MOVED_MYSTERY}"
    parts = [f"{whole}, part {n}" for n in range(MOVED_PARTS)]
    # Each reload: whether the storage is full, and the keys that it leaves.
    for what, full, keys in (("in a full storage", True, [whole]),
                             ("moved into parts", False, parts),
                             ("from the parts", False, parts)):
        if full:
            page.driver.execute_script(FILL_STORAGE, 0)
        try:
            page.reload()
            back = page.download("download-csv", saved)
            left = page.driver.execute_script(KEPT_KEYS, MOVED_MYSTERY)
        finally:
            if full:
                page.driver.execute_script(EMPTY_FILLER)
        if back != fired or left != keys:
            failures.append(f"storage: shots kept whole, after a reload {what}: "
                            f"{shots(back)} of {shots(fired)} shots back, "
                            f"kept under {left}, not {keys}")
    page.element("mystery-again").click()
    page.element("clear-yes").click()
    print(f"storage: {shots(fired)} shots kept whole came back after a reload, in a "
          f"full storage as they were, else moved into {MOVED_PARTS} parts")


def check_hidden(page, page_file, failures):
    """Under a mystery: the pictures show no path and no charge; a miss says
    only "not detected"; the address keeps the mystery, which the page reads
    as beam-scan does (leading zeros dropped), and says which of a repeated
    setting it took."""
    page.open(page_file, f"?mystery=000{MYSTERY}&x=1&x=2")
    notice = page.text("status")
    for part in (f"(mystery {MYSTERY})", 'The address gives x 2 times ("1", "2"); the page uses '
                 'the first, "1".'):
        if part not in notice:
            failures.append(f"mystery: the page says {notice!r}, without {part!r}")
    if page.element("x").get_attribute("value") != "1":
        failures.append("mystery: the first of two x in the address is not the one used")
    marks = page.driver.execute_script(PATH_OR_CHARGE)
    for entries in (MISS_UNDER_MYSTERY, ("1000", "1", "1")):
        before = page.fire_by_keyboard(entries)
        page.wait.until(lambda d: page.shots() == before + 1)
        marks += page.driver.execute_script(PATH_OR_CHARGE)
        if entries == MISS_UNDER_MYSTERY and page.text("result") != "Not detected.":
            failures.append(f"mystery: a miss says {page.text('result')!r}")
    if marks:
        failures.append(f"mystery: the page shows the path or the charge: {sorted(set(marks))}")
    if f"mystery={MYSTERY}&" not in page.driver.current_url:
        failures.append(f"mystery: after a shot the address is {page.driver.current_url}")
    page.element("mystery-again").click()
    page.element("clear-yes").click()
    if page.transcript():
        failures.append("mystery: Start again leaves the shots")
    # The number typed in the field opens that mystery.
    box = page.element("mystery")
    box.clear()
    box.send_keys("0042")
    page.element("mystery-open").click()
    page.wait.until(lambda d: "mystery=42" in d.current_url)
    page.wait_ready()
    if "(mystery 42)" not in page.text("status"):
        failures.append(f"the mystery field opens a page that says {page.text('status')!r}")


def held_to_scan(what, shown, scan, failures):
    """The page's locate result, in English, against beam-scan locate's report
    on the same shots: a fit found, line for line from the estimates to the
    next shot; a charge not determined, with the same parameters and the
    same reason, and the next shot when beam-scan names one."""
    lines = scan.stdout.rstrip("\n").split("\n")
    start = next((k for k, line in enumerate(lines) if line.startswith("x = ")), None)
    if start is not None:
        want = [line for line in lines[start:] if not line.startswith("revealed: ")]
        if shown.split("\n") != want:
            failures.append(f"{what}: the page says {shown!r}, beam-scan locate {want!r}")
        return
    said = next((line for line in lines if line.startswith("not determined: ")), "")
    if said.startswith("not determined: two solutions"):
        if "two solutions fit almost as well" not in shown:
            failures.append(f"{what}: the page says {shown!r}, beam-scan locate {said!r}")
        return
    # The reason up to its first comma: the page leaves out the region's
    # ranges, and writes the names as a list in its language.
    scan_said = re.match(r"not determined: (.*?) \(([^,;:)]*)", said)
    page_said = re.match(r"Not determined yet: (.*?) \(([^,;:)]*)", shown)
    def names(listed):
        return sorted(re.split(r",? and |, ", listed))
    if scan_said is None or page_said is None or names(scan_said[1]) != names(page_said[1]) or \
            scan_said[2] != page_said[2]:
        failures.append(f"{what}: the page says {shown!r}, beam-scan locate {said!r} "
                        f"(status {scan.returncode})")
    # A fit refused only for its errors still names the next shot.
    scan_next = [line for line in lines if line.startswith("next shot: ")]
    page_next = [line for line in shown.split("\n") if line.startswith("next shot: ")]
    if scan_next != page_next:
        failures.append(f"{what}: the page offers {page_next}, beam-scan locate {scan_next}")


def check_locate(page, page_file, args, scratch, failures):
    """The hidden charge: not in the page before Reveal; its shots back after
    a reload; Locate's numbers equal beam-scan locate's on the downloaded CSV;
    the next shot fills the fields; Reveal, only after a Locate and once
    confirmed, shows the truth and the pulls."""
    page.open(page_file, f"?seed={RUN_SEED}&mystery={MYSTERY}")
    truth = revealed_charge(args.scan)
    page.driver.execute_script(FIRE_PLAN, LOCATE_PLAN, LOCATE_SHOTS)
    page.wait.until(lambda d: page.shots() == len(LOCATE_PLAN) * LOCATE_SHOTS)
    # A reload brings the shots back, flown again to the same bits: the
    # transcript is the same, and Locate below equals beam-scan on them.
    fired = page.transcript()
    page.reload(OBSERVE_READY_TASKS)
    print(f"mystery: {page.shots()} shots back after a reload; the longest main-thread task "
          f"{page.driver.execute_script(LONGEST_TASK):.0f} ms once the page was ready")
    if page.shots() != len(fired) // 3 or page.transcript() != fired:
        failures.append(f"mystery: after a reload {page.shots()} shots are back, "
                        f"not {len(fired) // 3}")
    if page.element("reveal").get_attribute("disabled") is None:
        failures.append("reveal: the button works before any Locate")
    # The texts before Locate, whose estimate may round to the truth; the
    # markup, to six digits, after it too.
    texts, markup = page.driver.execute_script(PAGE_TEXT)
    started = time.monotonic()
    page.element("locate").click()
    page.wait.until(lambda d: page.text("locate-result") != "")
    print(f"locate: {len(LOCATE_PLAN) * LOCATE_SHOTS} shots fitted on the page in "
          f"{time.monotonic() - started:.2f} s")
    markup += page.driver.execute_script(PAGE_TEXT)[1]
    page.check_accessibility("under a mystery after Locate", failures)
    for name, width, height, smallest in SCREENS:
        page.screen(width, height)
        page.check_fit(f"under a mystery after Locate, {name} ({width}x{height})", failures,
                       smallest)
    page.screen(1200, 1400)
    for (name, unit), value in zip(PARAMETERS, truth):
        if mentions(texts, value) or f"{value:.6g}" in markup:
            failures.append(f"mystery: the page shows the hidden {name} = {value} {unit} "
                            "before Reveal")

    saved = os.path.join(scratch, "locate", "measurements.csv")
    page.download("download-csv", saved)
    scan = subprocess.run([args.scan, "locate", saved], capture_output=True, text=True)
    lines = scan.stdout.split("\n")
    held_to_scan("locate", page.text("locate-result"), scan, failures)
    want = next((line for line in lines if line.startswith("next shot: ")), None)
    if want is not None:
        want = want.split(" (detected")[0]  # the page offers the setting alone
    button = page.text("next-shot")
    if want is None or button != "Use the " + want:
        failures.append(f"locate: the page offers {button!r}, beam-scan locate says {want!r}")
    else:
        page.element("next-shot").click()
        offered = re.findall(r"-?[0-9.]+(?:e[-+]?[0-9]+)?", want)
        filled = [page.element(field).get_attribute("value") for field in FIELDS]
        if [float(v.replace("\u2212", "-")) for v in filled] != [float(v) for v in offered]:
            failures.append(f"locate: the next shot {want!r} fills the fields with {filled}")

    page.element("reveal").click()
    if page.text("reveal-result") or not page.element("reveal-yes").is_displayed():
        failures.append("reveal: no confirmation asked")
    page.element("reveal-no").click()
    page.element("reveal").click()
    page.element("reveal-yes").click()
    page.wait.until(lambda d: page.text("reveal-result") != "")
    focused = page.driver.switch_to.active_element
    if focused.tag_name != "button":
        failures.append(f"reveal: the focus falls to {focused.tag_name}, not to a control")
    if page.element("reveal-result").get_attribute("aria-live") != "polite":
        failures.append("reveal: the result is not in a live region")
    said = page.text("reveal-result")
    for (name, unit), value in zip(PARAMETERS, truth):
        if f"{name} = {value:.4f} {unit}" not in said:
            failures.append(f"reveal: {said!r} does not say {name} = {value:.4f} {unit}")
    if "Pulls" not in said:
        failures.append(f"reveal: {said!r} gives no pulls")
    page.check_accessibility("after Reveal", failures)
    # The truth's key widens the legend under the zoomed panels.
    name, width, height, smallest = SCREENS[-1]
    page.screen(width, height)
    page.check_fit(f"after Reveal, {name} ({width}x{height})", failures, smallest)
    page.screen(1200, 1400)
    # Clear forgets the fit and its next shot with the shots.
    page.element("clear").click()
    page.element("clear-yes").click()
    if page.text("locate-result") or page.element("next-shot").get_attribute("disabled") is None:
        failures.append("Clear leaves the fit or its next shot")


BYTES_SETTING = ("500", "7", "3.3")  # an aim that metres do not hold exactly
BYTES_SHOTS = 12


def check_page_bytes(page, page_file, args, scratch, failures):
    """The page and beam-scan alike, byte for byte: for the same run seed and
    shots the page's downloaded CSV is beam-scan shots --measurements, and
    its estimates are beam-scan locate's on that file, once with one setting
    (not determined) and once with the locate plan's too."""
    page.open(page_file, f"?seed={RUN_SEED}&mystery={MYSTERY}")
    page.driver.execute_script(FIRE_PLAN, [BYTES_SETTING], BYTES_SHOTS)
    page.wait.until(lambda d: page.shots() == BYTES_SHOTS)
    def compare_locate(saved, what, before):
        # The page words its other lines in its reader's language; the
        # estimates are the numbers themselves.
        page.element("locate").click()
        page.wait.until(lambda d: page.text("locate-result") not in ("", before))
        scan = subprocess.run([args.scan, "locate", "--mystery", str(MYSTERY), saved],
                              capture_output=True, text=True)
        held_to_scan(f"locate {what}", page.text("locate-result"), scan, failures)

    saved = os.path.join(scratch, "bytes-one", "measurements.csv")
    got = page.download("download-csv", saved)
    voltage, x, y = BYTES_SETTING
    mine = os.path.join(scratch, "bytes-scan.csv")
    subprocess.run([args.scan, "shots", "--mystery", str(MYSTERY), "--voltage", voltage, "--x", x,
                    "--y", y, "--count", str(BYTES_SHOTS), "--seed", str(RUN_SEED),
                    "--measurements", mine], capture_output=True, check=True)
    with open(mine, "rb") as scan_bytes:
        want = scan_bytes.read()
    if got != want:
        failures.append(f"the page's CSV {got[:200]!r}... is not beam-scan shots --measurements' "
                        f"{want[:200]!r}...")
    compare_locate(saved, "at one setting", "")
    page.driver.execute_script(FIRE_PLAN, LOCATE_PLAN, LOCATE_SHOTS)
    page.wait.until(lambda d: page.shots() == BYTES_SHOTS + len(LOCATE_PLAN) * LOCATE_SHOTS)
    saved = os.path.join(scratch, "bytes-plan", "measurements.csv")
    page.download("download-csv", saved)
    compare_locate(saved, "with the plan", page.text("locate-result"))
    print(f"page against beam-scan: {len(want)} bytes of measurements and locate's lines compared")


def check_screens(page, args, failures):
    """At each size: the smallest text, no horizontal scrolling, a screenshot;
    on the phone, the detector and the result in view after Fire."""
    stem, suffix = os.path.splitext(args.screenshot)
    page.enter(SPOT)
    page.element("fire100").click()
    page.wait.until(lambda d: not page.element("fire100").get_attribute("disabled"))
    for name, width, height, smallest in SCREENS:
        page.screen(width, height)
        page.driver.execute_script("window.scrollTo(0, 0)")
        page.enter(SPOT)
        page.element("fire").click()
        time.sleep(0.2)
        size, where = page.driver.execute_script(SMALLEST_TEXT)
        print(f"{name} ({width}x{height}): smallest text {size:.1f} px ({where})")
        if size < smallest - 0.01:
            failures.append(f"{name} ({width}x{height}): text of {size:.1f} px in {where!r}, "
                            f"below {smallest} px")
        page.check_fit(f"{name} ({width}x{height})", failures,
                       None if name == "phone" else smallest)
        if name == "phone":
            for button in ("fire", "fire100"):
                page.element(button).click()
                page.wait.until(lambda d: not page.element("fire100").get_attribute("disabled"))
                for element_id in ("detector", "result"):
                    if not page.in_view(element_id):
                        failures.append(f"phone: after #{button} #{element_id} is not in view")
        page.driver.save_screenshot(f"{stem}-{name.replace(' ', '-')}{suffix}")

    # Projector mode, for the back of a room: large text, and the detector
    # and the result in the first screen.
    width, height, smallest = PROJECTOR
    page.screen(width, height)
    page.element("projector-mode").click()
    time.sleep(0.3)
    page.driver.execute_script("window.scrollTo(0, 0)")
    page.enter(SPOT)
    page.element("fire").click()
    page.driver.execute_script("window.scrollTo(0, 0)")
    time.sleep(0.3)
    size, where = page.driver.execute_script(SMALLEST_TEXT)
    print(f"projector mode ({width}x{height}): smallest text {size:.1f} px ({where})")
    if size < smallest - 0.01:
        failures.append(f"projector mode: text of {size:.1f} px in {where!r}, below {smallest} px")
    for element_id in ("detector", "result"):
        if not page.in_view(element_id):
            failures.append(f"projector mode: #{element_id} is not in the first screen")
    if "projector=1" not in page.driver.current_url:
        failures.append(f"projector mode: the address {page.driver.current_url} does not keep it")
    page.check_fit("projector mode", failures)
    page.driver.save_screenshot(f"{stem}-projector-mode{suffix}")
    page.element("projector-mode").click()


def check_activities(page, failures):
    """The panel tells the activities of docs/activities.md, by their titles there."""
    expected = [text for key, text in panel_messages(SOURCE_WEB).items()
                if key.endswith(".title")]
    shown = page.driver.execute_script(
        "return Array.from(document.querySelectorAll('#activities h3'), h => h.textContent)")
    print(f"activities panel: {shown}")
    if shown != expected:
        failures.append(f"the activities panel shows {shown}, docs/activities.md has {expected}")


def check_link(page, page_file, args, scratch, failures):
    """Settings carried by the link: good ones fill the fields and fire as
    typed; bad ones are reported and leave the fields as they were."""
    good = ("2500", "-19.5", "12.25")
    page.open(page_file, f"?seed={RUN_SEED}&voltage={good[0]}&x={good[1]}&y={good[2]}")
    shown = tuple(page.element(field).get_attribute("value") for field in FIELDS)
    if shown != good:
        failures.append(f"the link's settings {good} fill the fields with {shown}")
    page.element("fire").click()
    page.wait.until(lambda d: page.shots() == 1)
    record = scan_records(args.scan, good, 1, os.path.join(scratch, "link.csv"))[0]
    failures += page.differences_from(record, f"the link's shot {good}")

    page.open(page_file, "?seed=4x2&voltage=0.5&x=5cm&y=-3")
    notice = page.text("status")
    for part in ("The seed must be a whole number",
                 'The link\'s voltage "0.5" is not accepted (Invalid entry.  Voltage must be '
                 'between 1 and 10000); the field keeps 1000.',
                 'The link\'s x "5cm" is not accepted (Invalid entry.  x-coordinate must be '
                 'between -20 and 20); the field keeps 0.'):
        if part not in notice:
            failures.append(f"a bad link: the page says {notice!r}, without {part!r}")
    shown = tuple(page.element(field).get_attribute("value") for field in FIELDS)
    if shown != ("1000", "0", "-3"):
        failures.append(f"a bad link leaves the fields {shown}")


def check_german(page, page_file, args, scratch, failures):
    """The page in German, from ?lang=de and from the browser's languages:
    its words and its pictures' words, a decimal comma read and written, a
    decimal point refused, the link's numbers shown with a comma, and at each
    size no picture
    wider than its box; screenshots."""
    stem, suffix = os.path.splitext(args.screenshot)
    started = time.monotonic()
    user_agent = page.driver.execute_script("return navigator.userAgent")
    page.driver.execute_cdp_cmd("Emulation.setUserAgentOverride",
                                {"userAgent": user_agent, "acceptLanguage": "de-AT,de;q=0.9"})
    page.open(page_file, f"?seed={RUN_SEED}&x=-2.5")
    if page.driver.execute_script("return document.documentElement.lang") != "de" or \
            page.text("fire") != "Feuern":
        failures.append(f"German from the browser's languages: the page's language is "
                        f"{page.driver.execute_script('return document.documentElement.lang')!r}, "
                        f"Fire says {page.text('fire')!r}")
    if page.element("x").get_attribute("value") != "\u22122,5":
        failures.append(f"German: the link's x=-2.5 shows as {page.element('x').get_attribute('value')!r}")
    page.driver.execute_cdp_cmd("Emulation.setUserAgentOverride",
                                {"userAgent": user_agent, "acceptLanguage": "en-US,en"})
    page.open(page_file, f"?seed={RUN_SEED}&lang=de")
    if page.text("voltage-label") != "Beschleunigungsspannung in V" or \
            page.text("x-range") != "Von \u221220 bis 20 cm":
        failures.append(f"German from ?lang=de: the voltage is labelled "
                        f"{page.text('voltage-label')!r}, x's range {page.text('x-range')!r}")
    if not page.text("status").startswith(f"Startwert {RUN_SEED}:"):
        failures.append(f"German: the status says {page.text('status')!r}")
    if f"lang=de" not in page.driver.current_url:
        failures.append(f"German: the address {page.driver.current_url} loses the language")
    lines_before = page.transcript()
    page.fire_by_keyboard(GERMAN_POINT)
    page.wait.until(lambda d: page.text("x-error") != "")
    if page.text("x-error") != GERMAN_REFUSAL or page.transcript() != lines_before:
        failures.append(f"German: {GERMAN_POINT} says {page.text('x-error')!r} and fires "
                        f"{len(page.transcript()) - len(lines_before)} lines")
    typed, read = GERMAN_SHOT
    before = page.fire_by_keyboard(typed)
    page.wait.until(lambda d: page.shots() == before + 1)
    record = scan_records(args.scan, read, 1, os.path.join(scratch, "german.csv"))[0]
    failures += page.differences_from(record, f"German {typed}")
    want = landing_sentence(record, "Das Elektron traf den Detektor bei", ",")
    if page.text("result") != want:
        failures.append(f"German: the result says {page.text('result')!r}, not {want!r}")
    # The pictures' texts, drawn by the C++ from the German catalogue.
    pictures = page.driver.execute_script(
        "return ['detector', 'detector-key', 'orbit-plane'].map((id) => "
        "document.getElementById(id).shadowRoot.textContent).join(' | ')")
    for german, english in (("Das Detektorfenster", "The detector window"),
                            ("Zielpunkt (x, y wie eingegeben)", "aim point"),
                            ("Bahnebene, maßstabsgetreu", "Orbit plane")):
        if german not in pictures or english in pictures:
            failures.append(f"German: the pictures say {english!r}, not {german!r}: {pictures[:300]}")
    # Their numbers with the page's decimal comma, in their texts and in
    # their labels for a screen reader (beam-scan draws a point).
    marks = page.driver.execute_script(PICTURE_NUMBERS)
    if marks["point"] or not marks["comma"]:
        failures.append(f"German: the pictures write {marks['point'][:5]} with a decimal point, "
                        f"{len(marks['comma'])} numbers with a comma")
    # Locate's sentences, written on the page in its language: one aim
    # determines nothing yet.
    page.element("locate").click()
    page.wait.until(lambda d: page.text("locate-result") != "")
    if not page.text("locate-result").startswith("Noch nicht bestimmt: "):
        failures.append(f"German: Locate says {page.text('locate-result')!r}")
    page.check_accessibility("in German", failures)
    for name, width, height, smallest in SCREENS:
        page.screen(width, height)
        page.driver.execute_script("window.scrollTo(0, 0)")
        page.check_fit(f"German, {name} ({width}x{height})", failures,
                       None if name == "phone" else smallest)
        if name in ("laptop", "phone"):
            page.driver.save_screenshot(f"{stem}-german-{name}{suffix}")
    page.screen(1200, 1400)
    print(f"German: checked in {time.monotonic() - started:.1f} s")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    for option in ("cmake", "source-dir", "program", "clock", "scan", "emcc", "chromium",
                   "chromedriver", "screenshot", "axe"):
        parser.add_argument("--" + option, default="")
    args = parser.parse_args()
    missing = missing_tools(args)
    if missing:
        print("skipped: not installed: " + ", ".join(missing))
        return SKIPPED

    axe = None
    if args.axe:
        with open(args.axe) as script:
            axe = script.read()
    started = time.monotonic()
    build_page(args.cmake, args.source_dir)
    page_file = os.path.join(args.source_dir, "build", "web", "electron-beam.html")
    built = time.monotonic()

    failures = []
    compared = 0
    with tempfile.TemporaryDirectory() as scratch:
        # Beam-scan's seed of shot k, and each table shot's landing point.
        everything = SHOTS + [SPOT] * SPOT_SHOTS
        scan_csv = os.path.join(scratch, "shots.csv")
        spot_records = scan_records(args.scan, SPOT, len(everything), scan_csv)
        seeds = [int(r["seed"]) for r in spot_records]
        expected = [scan_records(args.scan, tuple(e.strip() for e in entries), k + 1,
                                 scan_csv)[k] for k, entries in enumerate(SHOTS)]
        console_lines = console_transcript(args.program, args.clock, everything, seeds)
        rows = [expected_row(entries, expected[k]) for k, entries in enumerate(SHOTS)] + \
               [expected_row(SPOT, spot_records[k]) for k in range(len(SHOTS), len(everything))]

        check_module_without_simd(page_file, scratch, failures)
        driver = start_browser(args, os.path.join(scratch, "profile"))
        try:
            page = Page(driver, axe)
            page.open(page_file, f"?seed={RUN_SEED}")
            page.check_accessibility("at start", failures)
            compared = check_table(page, args, expected, spot_records, console_lines, failures)
            page.check_accessibility("after a burst", failures)
            csv = check_download(page, scratch, rows, console_lines, failures)
            check_stop_and_clear(page, failures)
            pooled = check_rutherford(page, args, failures)
            check_without_simd(page, page_file, args, scratch,
                               {"expected": expected, "spot_records": spot_records,
                                "console_lines": console_lines, "rows": rows, "csv": csv,
                                "pooled": pooled},
                               failures)
            # The screenshots from a fresh page, whose shot k is seeded alike in
            # every run: before it, Clear ended a burst after as many shots as
            # the timing let through, and the shots after them took their seeds.
            page.open(page_file, f"?seed={RUN_SEED}")
            check_screens(page, args, failures)
            driver.save_screenshot(args.screenshot)
            check_activities(page, failures)
            check_link(page, page_file, args, scratch, failures)
            check_hidden(page, page_file, failures)
            check_locate(page, page_file, args, scratch, failures)
            check_page_bytes(page, page_file, args, scratch, failures)
            check_storage(page, page_file, scratch, failures)
            check_storage_moved(page, page_file, scratch, failures)
            check_german(page, page_file, args, scratch, failures)
            check_one_worker(page, page_file, pooled, failures)
            check_memory(page, page_file, scratch, failures)
            time_rutherford(page, page_file, args)
            check_lanes(page, failures)

            for entry in driver.get_log("browser"):
                if entry["level"] in ("SEVERE", "WARNING"):
                    failures.append(f"browser console: {entry['level']} {entry['message']}")
            check_without_webassembly(page, page_file, failures)
        finally:
            driver.quit()

    finished = time.monotonic()
    print(f"page built in {built - started:.1f} s, browser run {finished - built:.1f} s; "
          f"{len(everything)} shots, {compared} transcript lines compared; "
          f"screenshots {args.screenshot} and one per screen size")
    print("accessibility: axe-core checked WCAG 2.2 A and AA in: " +
          "; ".join(page.axe_states) if axe else
          "accessibility: left out (axe-core not installed; scripts/install-deps installs it)")
    for failure in failures:
        print("FAIL: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
