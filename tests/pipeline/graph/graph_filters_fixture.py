"""Registers a test module (zcgraphfilters.dll unless a second argument names another) in the test
prefix with Wine's regsvr32 before the tests that need it (argument "register") and removes it
after them ("unregister")."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "integration"))
import zctest  # noqa: E402


def main():
    action = sys.argv[1]
    name = sys.argv[2] if len(sys.argv) > 2 else "zcgraphfilters.dll"
    module = zctest.program(name)
    args = ["regsvr32", "/s"] + (["/u"] if action == "unregister" else []) + [module]
    r = zctest.wine_run(*args, timeout=120)
    checks = zctest.Checks()
    checks.check(f"regsvr32 {action} {name}: exit {r.returncode}", r.returncode == 0,
                 (r.stdout + r.stderr).decode(errors="replace"))
    return checks.result()


if __name__ == "__main__":
    sys.exit(main())
