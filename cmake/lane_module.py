#!/usr/bin/env python3
"""Puts the module of the simd128 lane kernels into the page's script.

    lane_module.py MODULE.wasm WASM-DIS OUTPUT.js

Writes OUTPUT.js, which holds the module's bytes in base64 as the constant
simd128LaneModule, once the module is known to be safe in the page's memory:
it imports that memory and nothing else, writes no data into it at its start
(no data segment), and keeps no stack of its own there (no global is read or
written: the kernels work in WebAssembly's locals alone). A kernel that needed
any of these would corrupt the page's module, so the build stops instead.
"""

import base64
import re
import subprocess
import sys


def main():
    module, disassembler, output = sys.argv[1:]
    with open(module, "rb") as binary:
        data = binary.read()
    text = subprocess.run([disassembler, module], capture_output=True, text=True,
                          check=True).stdout
    imports = re.findall(r"^\s*\(import .*$", text, re.MULTILINE)
    faults = []
    if len(imports) != 1 or '(import "env" "memory"' not in imports[0]:
        faults.append("it must import the page's memory and nothing else: " + "; ".join(imports))
    if re.search(r"^\s*\(data\b", text, re.MULTILINE):
        faults.append("it has data to write into the page's memory")
    if re.search(r"\bglobal\.(get|set)\b", text):
        faults.append("it uses a global (a stack of its own in the page's memory)")
    if faults:
        sys.exit(f"{module}: " + "; ".join(faults))
    with open(output, "w") as script:
        script.write("// The module of the simd128 lane kernels (physics/lanes_simd128.cpp), "
                     "in base64:\n// web/lanes.js loads it where the browser validates it.\n")
        script.write(f"const simd128LaneModule = '{base64.b64encode(data).decode()}';\n")


if __name__ == "__main__":
    main()
