"""The lab notebook is kept in git without its outputs, so that it stays
small and its diffs readable; python.notebook runs it."""

import json
import pathlib

NOTEBOOK = pathlib.Path(__file__).parents[2] / "docs" / "lab.ipynb"


def test_lab_notebook_has_no_outputs():
    notebook = json.loads(NOTEBOOK.read_text())
    code = [cell for cell in notebook["cells"] if cell["cell_type"] == "code"]
    assert code
    for number, cell in enumerate(code):
        assert cell["outputs"] == [], f"code cell {number} keeps its outputs"
        assert cell["execution_count"] is None, f"code cell {number} keeps its count"
    # Every code cell follows a cell that says what to look for.
    cells = notebook["cells"]
    for k, cell in enumerate(cells):
        if cell["cell_type"] == "code" and k > 1:
            assert cells[k - 1]["cell_type"] == "markdown", f"cell {k} follows no explanation"
