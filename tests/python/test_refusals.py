"""Bad input raises ValueError or TypeError, never crashes the interpreter,
and a value that beam-scan refuses is refused with beam-scan's sentence."""

import math

import numpy as np
import pytest

import electron_beam as eb
from conftest import beam_scan

BEAM = dict(voltage=1000, x=3, y=0)
SHOTS = ["shots", "--voltage", "1000", "--x", "3", "--y", "0"]

# The call, what it is given beyond a valid beam, and the same value given to
# beam-scan: its refusal's sentence, after the option's name, is the module's
# after the argument's.
REFUSED_LIKE_BEAM_SCAN = [
    (eb.shots, dict(x=30), "x", SHOTS[:3] + ["--x", "30", "--y", "0"]),
    (eb.shots, dict(y=-20.5), "y", SHOTS[:5] + ["--y", "-20.5"]),
    (eb.shots, dict(voltage=math.nan), "voltage", ["shots", "--voltage", "nan"] + SHOTS[3:]),
    (eb.shots, dict(voltage=math.inf), "voltage", ["shots", "--voltage", "inf"] + SHOTS[3:]),
    (eb.shots, dict(voltage=0.5), "voltage", ["shots", "--voltage", "0.5"] + SHOTS[3:]),
    (eb.shots, dict(count=0), "count", SHOTS + ["--count", "0"]),
    (eb.shots, dict(count=10**30), "count", SHOTS + ["--count", str(10**30)]),
    (eb.measurements, dict(count=-3), "count", SHOTS + ["--count", "-3"]),
    (eb.shots, dict(seed=2**64), "seed", SHOTS + ["--seed", str(2**64)]),
    (eb.shots, dict(threads=0), "threads", SHOTS + ["--threads", "0"]),
    (eb.shots, dict(charge_at=(1, 2, 3)), "charge_at", SHOTS + ["--charge-at", "1,2,3"]),
    (eb.shots, dict(charge_at=(1, 2)), "charge_at", SHOTS + ["--charge-at", "1,2"]),
    (eb.shots, dict(charge_at=(25, 2, -10)), "charge_at", SHOTS + ["--charge-at", "25,2,-10"]),
    (eb.shots, dict(charge=-1001), "charge", SHOTS + ["--charge", "-1001"]),
    (eb.shots, dict(charge=5), "charge", SHOTS + ["--charge", "5"]),
    (eb.trace, dict(count=301), "count", ["trace"] + SHOTS[1:] + ["--count", "301"]),
    (eb.rutherford, dict(count=0, **BEAM), "count", ["rutherford", "--count", "0"]),
    (eb.rutherford, dict(from_deg=181), "from_deg", ["rutherford", "--from", "181"]),
    (eb.rutherford, dict(bins=1001), "bins", ["rutherford", "--bins", "1001"]),
    (eb.sweep, dict(x=1, y=1, count=100001), "count",
     ["sweep", "--x", "1", "--y", "1", "--count", "100001"]),
    (eb.sweep, dict(x=1, y=1, stop=10001), "stop", ["sweep", "--x", "1", "--y", "1", "--to", "10001"]),
    (eb.reveal, dict(mystery=-1), "mystery", ["reveal", "--mystery", "x"]),
]


def beam_scan_refusal(argv):
    refused = beam_scan(*argv, check=False)
    assert refused.returncode == 2, refused
    first = refused.stderr.splitlines()[0]
    return first.split(": --", 1)[1].split(": ", 1)[1]


@pytest.mark.parametrize("call,given,name,argv", REFUSED_LIKE_BEAM_SCAN,
                         ids=[f"{c.__name__}-{n}-{i}" for i, (c, _, n, _) in
                              enumerate(REFUSED_LIKE_BEAM_SCAN)])
def test_refused_with_beam_scans_sentence(call, given, name, argv):
    arguments = {} if call in (eb.reveal, eb.rutherford, eb.sweep) else dict(BEAM)
    arguments.update(given)
    with pytest.raises(ValueError) as refusal:
        call(**arguments)
    prefix = name + ": "
    assert str(refusal.value).startswith(prefix)
    sentence = str(refusal.value)[len(prefix):]
    if call is eb.reveal:
        # beam-scan's --mystery says only what a number is; so does the module.
        assert sentence.startswith("must be a whole number from 0 to 18446744073709551615")
    else:
        assert sentence == beam_scan_refusal(argv)


# Values of the wrong type, of the wrong shape, and measurements that
# beam-scan locate would refuse: an exception, and the interpreter goes on.
WRONG = [
    (eb.shots, dict(BEAM, x="3"), TypeError),
    (eb.shots, dict(BEAM, count=1000.0), TypeError),
    (eb.shots, dict(BEAM, count=True), TypeError),
    (eb.shots, dict(BEAM, charge_at="1,2,-10"), TypeError),
    (eb.shots, dict(BEAM, charge_at=(1, "2", -10)), TypeError),
    (eb.shots, dict(BEAM, mystery=3, charge=-20), ValueError),
    (eb.shots, dict(BEAM, seed=1.5), TypeError),
    (eb.trace, dict(BEAM, spread=False, seed=3), ValueError),
    (eb.rutherford, dict(from_deg=20, to_deg=10), ValueError),
    (eb.rutherford, dict(x="left"), TypeError),
    (eb.locate, dict(measurements=np.zeros((4, 4))), ValueError),
    (eb.locate, dict(measurements=np.zeros((2, 5, 3))), ValueError),
    (eb.locate, dict(measurements=[["a", "b", "c", "d", "e"]]), ValueError),
    (eb.locate, dict(measurements=np.zeros(3, dtype=[("voltage_V", float)])), ValueError),
    (eb.locate, dict(measurements=np.array([[1000, 0, 0, 25, 0]])), ValueError),
    (eb.locate, dict(measurements=np.array([[1000, 0, 0, math.nan, 0]])), ValueError),
    (eb.locate, dict(measurements=np.array([[math.nan, 0, 0, 1, 0]])), ValueError),
    (eb.locate, dict(measurements=np.zeros((0, 5))), eb.NotDetermined),
    (eb.locate, dict(measurements=np.array([[1000, 0, 0, 1, 1]] * 3), resolution=41), ValueError),
    (eb.locate, dict(measurements="/nonexistent/shots.csv"), OSError),
    (eb.console_shot, dict(voltage=1000, x=3, y=0, seed=2**32), ValueError),
    (eb.shots_in_blocks, dict(BEAM, count=10, each=len, block=0), ValueError),
]


@pytest.mark.parametrize("call,given,error", WRONG,
                         ids=[f"{c.__name__}-{i}" for i, (c, _, _) in enumerate(WRONG)])
def test_wrong_input_raises(call, given, error):
    with pytest.raises(error):
        call(**given)


def test_locate_refuses_a_row_in_beam_scans_words(tmp_path):
    # A landing off the detector, as a CSV row to beam-scan and an array's row 1.
    rows = [[1000, 0, 0, 1.5, 2.5], [1000, 0, 0, 25, 0]]
    path = tmp_path / "m.csv"
    path.write_text("voltage_V,aim_x_cm,aim_y_cm,landing_x_cm,landing_y_cm\n" +
                    "".join(",".join(map(str, r)) + "\n" for r in rows))
    refused = beam_scan("locate", path, check=False)
    assert refused.returncode == 2
    words = refused.stderr.splitlines()[0].split(f"{path}:3: ", 1)[1]
    with pytest.raises(ValueError, match="^measurements row 1: ") as refusal:
        eb.locate(np.array(rows))
    assert str(refusal.value) == "measurements row 1: " + words
