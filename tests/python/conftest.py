"""What the module's tests share: the programs it is compared with, run as a
user runs them, and their CSVs read to the bit."""

import csv
import math
import os
import subprocess

import pytest

# The tests are one process among others' builds: a few workers each.
THREADS = 4


def program(variable):
    path = os.environ.get(variable)
    if not path:
        pytest.skip(f"{variable} names no program")
    return path


def run(argv, check=True, env=None, input=None):
    """Runs a program; its standard output, standard error and status."""
    result = subprocess.run(argv, capture_output=True, text=True, env=env, input=input,
                            timeout=600)
    if check and result.returncode != 0:
        raise AssertionError(f"{argv} failed ({result.returncode}): {result.stderr}")
    return result


def beam_scan(*arguments, check=True):
    return run([program("ELECTRON_BEAM_SCAN"), *map(str, arguments)], check=check)


def read_csv(path):
    with open(path, newline="") as file:
        return list(csv.DictReader(file))


def same_number(value, text, empty):
    """True when value is the CSV's number text to the bit (an empty field
    standing for empty)."""
    expected = empty if text == "" else float(text)
    if isinstance(expected, float) and math.isnan(expected):
        return math.isnan(value)
    return float(value).hex() == float(expected).hex()


def assert_rows_equal(rows, table, empty=math.nan):
    """Every row of the CSV equals the structured array's row, column for
    column and bit for bit: numbers exactly, texts and flags as written."""
    assert len(rows) == len(table) > 0
    names = table.dtype.names
    assert list(rows[0].keys()) == list(names)
    for k, (row, record) in enumerate(zip(rows, table)):
        for name in names:
            value = record[name]
            text = row[name]
            if table.dtype[name].kind == "U":
                assert value == text, (k, name)
            elif table.dtype[name].kind == "b":
                assert int(value) == int(text), (k, name)
            elif table.dtype[name].kind in "iu":
                assert int(value) == (int(text) if text != "" else -1), (k, name)
            else:
                assert same_number(value, text, empty), (k, name, value, text)


# The models and charges that every call is compared in.
MODELS = {
    "classical": {},
    "on-plane": {"land_on_plane": True},
    "relativistic": {"relativistic": True},
    "relativistic-on-plane": {"land_on_plane": True, "relativistic": True},
}
CHARGES = {
    "console's": {},
    "set": {"charge_at": (3.5, -1.25, -20), "charge": -150},
    "mystery": {"mystery": 7},
}


def options(model, charge):
    """beam-scan's options for a model and a charge of the tables."""
    argv = []
    if model.get("land_on_plane"):
        argv.append("--land-on-plane")
    if model.get("relativistic"):
        argv.append("--relativistic")
    if "charge_at" in charge:
        argv += ["--charge-at", ",".join(map(repr, charge["charge_at"]))]
    if "charge" in charge:
        argv += ["--charge", repr(charge["charge"])]
    if "mystery" in charge:
        argv += ["--mystery", charge["mystery"]]
    return argv


def model_charge_table(charges=CHARGES):
    return pytest.mark.parametrize(
        "model,charge",
        [(MODELS[m], charges[c]) for m in MODELS for c in charges],
        ids=[f"{m}-{c}" for m in MODELS for c in charges],
    )
