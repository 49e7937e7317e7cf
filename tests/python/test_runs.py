"""The runs as a Python program meets them: other threads go on while a run
flies, Ctrl-C stops it, and the streaming form keeps its memory flat."""

import signal
import subprocess
import sys
import threading
import time
import tracemalloc

import numpy as np
import pytest

import electron_beam as eb
from conftest import THREADS

BEAM = dict(voltage=1000, x=3, y=0)


def test_other_threads_run_during_a_run():
    # With the interpreter's lock held for the run, the main thread would not
    # run one line of Python until it returned.
    entered = threading.Event()
    result = {}

    def fire():
        entered.set()
        result["shots"] = eb.shots(**BEAM, count=20000, seed=1, threads=2)

    worker = threading.Thread(target=fire)
    worker.start()
    entered.wait()
    turns = 0
    while worker.is_alive():
        turns += 1
    worker.join()
    assert len(result["shots"]) == 20000
    assert turns > 1000


def same_bits(one, other):
    """True when two structured arrays hold the same bits, column by column
    (NumPy may lay out a concatenation's columns otherwise)."""
    return one.dtype.names == other.dtype.names and all(
        one[name].tobytes() == other[name].tobytes() for name in one.dtype.names)


def test_blocks_are_the_shots_bit_for_bit():
    blocks = []
    eb.shots_in_blocks(**BEAM, count=1000, each=blocks.append, block=300, seed=5, threads=THREADS)
    assert [len(b) for b in blocks] == [300, 300, 300, 100]
    assert same_bits(np.concatenate(blocks), eb.shots(**BEAM, count=1000, seed=5, threads=THREADS))
    rows = []
    eb.measurements_in_blocks(**BEAM, count=1000, each=rows.append, block=999, seed=5)
    assert same_bits(np.concatenate(rows), eb.measurements(**BEAM, count=1000, seed=5))


def test_an_exception_in_a_block_stops_the_run():
    seen = []

    def each(block):
        seen.append(len(block))
        if len(seen) == 2:
            raise ArithmeticError("enough")

    with pytest.raises(ArithmeticError, match="enough"):
        eb.shots_in_blocks(**BEAM, count=100000, each=each, block=1000, seed=1, threads=THREADS)
    assert seen == [1000, 1000]


def test_streaming_memory_is_one_blocks():
    # NumPy reports its arrays to tracemalloc: the peak over 100 blocks is
    # that of a few blocks, not of all the shots.
    block = 2000
    count = 100 * block
    total = [0]

    def each(rows):
        total[0] += int(rows["hit"].sum())

    tracemalloc.start()
    eb.shots_in_blocks(10000, 0, 0, count, each=each, block=block, seed=3, threads=THREADS)
    _, peak = tracemalloc.get_traced_memory()
    tracemalloc.stop()
    record = eb.shots(10000, 0, 0, 1).dtype.itemsize
    assert total[0] > 0
    assert peak < 4 * block * record < count * record / 20


def test_a_whole_run_takes_its_rows_and_nothing_more():
    count = 50000
    tracemalloc.start()
    rows = eb.shots(10000, 0, 0, count, seed=3, threads=THREADS)
    _, peak = tracemalloc.get_traced_memory()
    tracemalloc.stop()
    assert rows.nbytes == count * rows.dtype.itemsize
    assert peak < rows.nbytes + 64 * 1024


def test_ctrl_c_stops_a_run_with_keyboard_interrupt():
    # A run of hours in a child, interrupted as a terminal's Ctrl-C would.
    program = (
        "import electron_beam, sys\n"
        "print('firing', flush=True)\n"
        "electron_beam.shots_in_blocks(1000, 3, 0, 10**8, each=len, threads=2)\n"
    )
    child = subprocess.Popen([sys.executable, "-c", program], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True)
    assert child.stdout.readline() == "firing\n"
    time.sleep(0.5)
    sent = time.monotonic()
    child.send_signal(signal.SIGINT)
    _, errors = child.communicate(timeout=120)
    stopped = time.monotonic() - sent
    # Reported, not asserted: the machine is shared and its timing noisy.
    print(f"stopped {stopped:.3f} s after SIGINT")
    # Python ends on an uncaught KeyboardInterrupt by the signal itself.
    assert child.returncode == -signal.SIGINT
    assert errors.rstrip().endswith("KeyboardInterrupt")
