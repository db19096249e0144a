"""Registers zcgraphfilters.dll in the test prefix with Wine's regsvr32 before the graph builder's
tests (argument "register") and removes it after them ("unregister")."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "integration"))
import zctest  # noqa: E402


def main():
    action = sys.argv[1]
    module = zctest.program("zcgraphfilters.dll")
    args = ["regsvr32", "/s"] + (["/u"] if action == "unregister" else []) + [module]
    r = zctest.wine_run(*args, timeout=120)
    checks = zctest.Checks()
    checks.check(f"regsvr32 {action} zcgraphfilters.dll: exit {r.returncode}", r.returncode == 0,
                 (r.stdout + r.stderr).decode(errors="replace"))
    return checks.result()


if __name__ == "__main__":
    sys.exit(main())
