#!/usr/bin/env python3
"""The page in a real browser beside the console program.

Builds the page (the web preset), opens it from disk in headless Chromium with
?seed=N, fires a table of entries through its fields and compares its
transcript, line for line, with the built electron-beam's output for the same
entries under the same spread seeds: the console's clock is preloaded with one
instant per shot whose low 32 bits are beam-scan's seed of shot k for run seed
N. Each shot's landing point and step count, as the page reports them, must
equal beam-scan's for that shot to the last bit. Rejected entries must show the
console's own message and fire nothing. Exits with 77 (skipped) when a tool is
missing.
"""

import argparse
import csv
import importlib.util
import os
import subprocess
import sys
import tempfile
import time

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
]
# Rejected entries, fired after the first hit: (voltage, x, y, field, message).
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


class Page:
    def __init__(self, driver):
        from selenium.webdriver.common.by import By
        from selenium.webdriver.support.ui import WebDriverWait

        self.driver = driver
        self.by = By
        self.wait = WebDriverWait(driver, 30)

    def element(self, element_id):
        return self.driver.find_element(self.by.ID, element_id)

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


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    for option in ("cmake", "source-dir", "program", "clock", "scan", "emcc", "chromium",
                   "chromedriver", "screenshot"):
        parser.add_argument("--" + option, default="")
    args = parser.parse_args()
    missing = missing_tools(args)
    if missing:
        print("skipped: not installed: " + ", ".join(missing))
        return SKIPPED

    started = time.monotonic()
    build_page(args.cmake, args.source_dir)
    page_file = os.path.join(args.source_dir, "build", "web", "electron-beam.html")
    built = time.monotonic()

    failures = []
    with tempfile.TemporaryDirectory() as scratch:
        # Beam-scan's seed of shot k, and each table shot's landing point.
        everything = SHOTS + [SPOT] * SPOT_SHOTS
        scan_csv = os.path.join(scratch, "shots.csv")
        spot_records = scan_records(args.scan, SPOT, len(everything), scan_csv)
        seeds = [int(r["seed"]) for r in spot_records]
        expected = [scan_records(args.scan, entries, k + 1, scan_csv)[k]
                    for k, entries in enumerate(SHOTS)]
        console_lines = console_transcript(args.program, args.clock, everything, seeds)

        driver = start_browser(args, os.path.join(scratch, "profile"))
        try:
            page = Page(driver)
            driver.get("file://" + os.path.abspath(page_file) + f"?seed={RUN_SEED}")
            page.wait.until(lambda d: d.find_element(page.by.TAG_NAME, "body")
                            .get_attribute("data-ready") == "true")
            for k, entries in enumerate(SHOTS):
                before = page.fire_by_keyboard(entries)
                page.wait.until(lambda d: page.shots() == before + 1)
                failures += page.differences_from(expected[k], f"shot {k} {entries}")
                if k != REJECTED_AFTER_SHOT:
                    continue
                for voltage, x, y, field, message in REJECTED:
                    lines_before = page.transcript()
                    shots_before = page.fire_by_keyboard((voltage, x, y))
                    error = page.element(field + "-error")
                    page.wait.until(lambda d: error.get_attribute("textContent") != "")
                    shown = error.get_attribute("textContent")
                    if shown != message:
                        failures.append(f"{(voltage, x, y)}: page says {shown!r}, not {message!r}")
                    entered = {"voltage": [voltage], "x": ["1000", x], "y": ["1000", "0", y]}
                    if message not in console_rejection(args.program, entered[field]):
                        failures.append(f"{(voltage, x, y)}: the console does not say {message!r}")
                    if page.shots() != shots_before or page.transcript() != lines_before:
                        failures.append(f"{(voltage, x, y)} fired a shot")

            # Fire 100, from the keyboard too: Tab to the button, then Enter.
            page.enter(SPOT)
            page.element("fire").send_keys("\ue004")  # Tab: to "Fire 100"
            before = page.shots()
            driver.switch_to.active_element.send_keys("\ue007")  # Enter
            page.wait.until(lambda d: page.shots() == before + SPOT_SHOTS)
            failures += page.differences_from(spot_records[-1], f"the last of Fire 100 {SPOT}")

            page_lines = page.transcript()
            if page_lines != console_lines:
                failures.append("the transcript differs from the console's output")
                for i, (mine, theirs) in enumerate(zip(page_lines, console_lines)):
                    if mine != theirs:
                        failures.append(f"  line {i + 1}: page {mine!r}, console {theirs!r}")
                        break
                failures.append(f"  {len(page_lines)} lines on the page, "
                                f"{len(console_lines)} from the console")
            driver.save_screenshot(args.screenshot)

            # A phone-sized screen: nothing wider than the screen.
            driver.set_window_size(390, 844)
            overflow = driver.execute_script("const page = document.documentElement; "
                                             "return page.scrollWidth - page.clientWidth")
            if overflow > 0:
                failures.append(f"on a phone-sized screen the page is {overflow} px too wide")

            for entry in driver.get_log("browser"):
                if entry["level"] in ("SEVERE", "WARNING"):
                    failures.append(f"browser console: {entry['level']} {entry['message']}")
        finally:
            driver.quit()

    finished = time.monotonic()
    print(f"page built in {built - started:.1f} s, browser run {finished - built:.1f} s; "
          f"{len(everything)} shots, {len(page_lines)} transcript lines compared; "
          f"screenshot {args.screenshot}")
    for failure in failures:
        print("FAIL: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
