"""Every call of the module gives what the beam-scan executable gives for
the same settings, to the bit: one table per call, over the models and the
field charges."""

import os
import re

import numpy as np
import pytest

import electron_beam as eb
from conftest import (
    CHARGES,
    THREADS,
    assert_rows_equal,
    beam_scan,
    model_charge_table,
    options,
    program,
    read_csv,
    run,
)

SEED = 20250101


@model_charge_table()
def test_shots_and_measurements(tmp_path, model, charge):
    # A spot off the axis at a low voltage: long, bent flights, a few misses.
    beam = dict(voltage=120, x=14.5, y=-7)
    count = 300
    table = eb.shots(**beam, count=count, seed=SEED, threads=THREADS, **model, **charge)
    measured = eb.measurements(**beam, count=count, seed=SEED, threads=THREADS, **model, **charge)
    shots_csv, measurements_csv = tmp_path / "shots.csv", tmp_path / "measurements.csv"
    beam_scan("shots", "--voltage", 120, "--x", 14.5, "--y", -7, "--count", count, "--seed", SEED,
              "--threads", THREADS, "--csv", shots_csv, "--measurements", measurements_csv,
              *options(model, charge))
    assert_rows_equal(read_csv(shots_csv), table)
    assert_rows_equal(read_csv(measurements_csv), measured)


@model_charge_table()
def test_sweep(tmp_path, model, charge):
    table = eb.sweep(-6, 4.5, start=3, stop=9000, count=12, threads=THREADS, **model, **charge)
    path = tmp_path / "sweep.csv"
    beam_scan("sweep", "--x", -6, "--y", 4.5, "--from", 3, "--to", 9000, "--count", 12,
              "--threads", THREADS, "--csv", path, *options(model, charge))
    assert_rows_equal(read_csv(path), table)


@model_charge_table()
@pytest.mark.parametrize("spread", [True, False], ids=["spread", "ideal"])
def test_trace(tmp_path, model, charge, spread):
    table = eb.trace(800, 2, 1, count=3, spread=spread, seed=SEED if spread else None,
                     threads=THREADS, **model, **charge)
    path = tmp_path / "trace.csv"
    seed = ["--seed", SEED] if spread else ["--no-spread"]
    beam_scan("trace", "--voltage", 800, "--x", 2, "--y", 1, "--count", 3, *seed,
              "--threads", THREADS, "--csv", path, *options(model, charge))
    assert_rows_equal(read_csv(path), table)


# rutherford compares the shots with the law of their charge: none hidden.
@model_charge_table({k: v for k, v in CHARGES.items() if "mystery" not in v})
def test_rutherford(model, charge):
    result = eb.rutherford(count=3000, seed=SEED, threads=THREADS, **model, **charge)
    report = beam_scan("rutherford", "--count", 3000, "--seed", SEED, "--threads", THREADS,
                       *options(model, charge), check=False).stdout
    assert f"b0 = κ/v∞² = {result['b0_m'] * 1e6:.3f} µm" in report
    if result["exponent"] is None:
        assert "exponent: not fitted" in report
    else:
        assert f"exponent: {result['exponent_text']} (1σ)\n" in report
    assert f"shot by shot: {result['charge_text']} (statistical" in report
    # The table's shots per bin, and its cross-sections to the printed digits.
    rows = re.findall(r"^(\S+) to (\S+)\s+(\d+)\s+([\d.]+)", report, re.MULTILINE)
    assert [int(r[2]) for r in rows] == list(result["bins"]["shots"])
    assert [r[0] for r in rows] == [f"{v:.4g}" for v in result["bins"]["from_deg"]]
    assert [r[3] for r in rows] == [f"{v:.1f}" for v in result["bins"]["effective_shots"]]


@pytest.mark.parametrize("land_on_plane", [False, True], ids=["step-end", "on-plane"])
@pytest.mark.parametrize("mystery", [7, 123456789])
def test_locate(tmp_path, land_on_plane, mystery):
    # An experimenter's plan: three settings, each fired into its own file.
    plane = {"land_on_plane": True} if land_on_plane else {}
    settings = [(2000, 0, 0), (500, 6, -3), (1000, -5, 8)]
    files, tables = [], []
    for k, (voltage, x, y) in enumerate(settings):
        tables.append(eb.measurements(voltage, x, y, count=150, seed=SEED + k, threads=THREADS,
                                      mystery=mystery, **plane))
        files.append(tmp_path / f"setting{k}.csv")
        beam_scan("shots", "--voltage", voltage, "--x", x, "--y", y, "--count", 150,
                  "--seed", SEED + k, "--threads", THREADS, "--mystery", mystery,
                  "--measurements", files[-1], *(["--land-on-plane"] if land_on_plane else []))
    located = beam_scan("locate", *files, *(["--land-on-plane"] if land_on_plane else []),
                        check=False)
    try:
        fit = eb.locate(np.concatenate(tables), land_on_plane=land_on_plane)
    except eb.NotDetermined as refusal:
        assert located.returncode == 1
        assert str(refusal) in located.stdout
        return
    assert located.returncode == 0, located.stderr
    # beam-scan's report below its two lines about the files and the model.
    assert located.stdout.split("\n", 2)[2] == fit["report"]
    assert fit["shots"] == 450
    # The same fit from the files themselves, read as beam-scan reads them.
    assert eb.locate(files, land_on_plane=land_on_plane)["report"] == fit["report"]
    errors = np.sqrt(np.diag(fit["covariance"]))
    assert np.array_equal(errors, fit["errors"])
    assert np.allclose(np.diag(fit["correlation"]), 1)


@pytest.mark.parametrize(
    "voltage,x,y,seed",
    [(1000, 5, -2, 0), (100, 19.5, 19.5, 4294967295), (3, -0.25, 7, 123), (10000, 0, 0, 99)],
)
def test_console_shot(voltage, x, y, seed):
    shot = eb.console_shot(voltage, x, y, seed=seed)
    # The console under a clock that reads seed nanoseconds: its spread's seed.
    env = dict(os.environ, LD_PRELOAD=program("FIXED_CLOCK_LIBRARY"), FIXED_CLOCK_NS=str(seed))
    dialogue = run([program("ELECTRON_BEAM_CONSOLE")], env=env, input=f"{voltage}\n{x}\n{y}\n").stdout
    after_questions = dialogue.split("y-coordinate of the electron beam in cm: ", 1)[1]
    assert after_questions == shot["text"] + "Beam accelerating voltage in V: \n"


@pytest.mark.parametrize("mystery", [0, 7, 18446744073709551615])
def test_reveal(mystery):
    assert eb.reveal(mystery)["text"] == beam_scan("reveal", "--mystery", mystery).stdout
