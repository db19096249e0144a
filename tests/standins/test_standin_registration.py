#!/usr/bin/env python3
"""The stand-in modules and the system filters register in the test prefix (Wine's regsvr32), and
the filter mapper then offers our stream splitter first for a Matroska or Ogg byte stream. Leaves
them registered: the tests that let a graph pick filters rely on it.
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "integration"))
import zctest  # noqa: E402

MODULES = ["ZSF.ax", "ZNF.ax", "ZVF.ax", "ZAF.ax", "zcfilters.dll"]


def main():
    checks = zctest.Checks()
    for module in MODULES:
        def register(module=module):
            r = zctest.wine_run("regsvr32", "/s", zctest.windows_path(os.path.abspath(zctest.program(module))))
            assert r.returncode == 0, f"regsvr32 exit {r.returncode}"

        checks.case(f"regsvr32 {module}", register)

    for stream in ("matroska", "ogg"):
        def splitter_first(stream=stream):
            r = zctest.wine_run(zctest.program("standin_graph_probe.exe"), "mapper", stream)
            names = [line[len("filter "):] for line in r.stdout.decode("utf-8", "replace").splitlines()
                     if line.startswith("filter ")]
            assert names and names[0] == "Tavrex Stream Splitter", f"offered: {names}"

        checks.case(f"the filter mapper offers our splitter first for a {stream} stream", splitter_first)
    return checks.result()


if __name__ == "__main__":
    sys.exit(main())
