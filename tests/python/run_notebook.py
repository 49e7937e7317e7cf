"""Runs a notebook top to bottom in a fresh kernel started in its folder, as
Jupyter starts it, without writing it back; any cell's error fails the run."""

import pathlib
import sys
import time

import nbclient
import nbformat


def main(path):
    notebook = nbformat.read(path, as_version=4)
    started = time.monotonic()
    folder = str(pathlib.Path(path).parent)
    nbclient.NotebookClient(notebook, timeout=300, kernel_name="python3",
                            resources={"metadata": {"path": folder}}).execute()
    # Reported, not asserted: the machine is shared.
    print(f"{path}: {len(notebook.cells)} cells in {time.monotonic() - started:.1f} s")


if __name__ == "__main__":
    main(sys.argv[1])
