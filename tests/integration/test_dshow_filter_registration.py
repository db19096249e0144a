"""A filter module registered by Wine's regsvr32 is found the way applications find filters (class
keys, the filter mapper, the system device enumerator), and is gone again after regsvr32 /u."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zctest import Checks, program, wine_run  # noqa: E402

MODULE = program("zctestfilter.dll")
PROBE = program("filter_registration_probe.exe")

checks = Checks()


def run(*args):
    """Exit code and output of a program under Wine."""
    r = wine_run(*args, timeout=120, text=True)
    return r.returncode, r.stdout + r.stderr


def regsvr32(what, *args):
    rc, out = run("regsvr32", *args, MODULE)
    checks.check(f"{what}: exit {rc}", rc == 0, out)


def probe(what, state):
    # The probe prints a line for each of its own checks; its exit code sums them up.
    rc, out = run(PROBE, state)
    print(out.rstrip())
    checks.check(what, rc == 0)


def main():
    try:
        # Twice: a second registration replaces the first instead of adding to it.
        for attempt in (1, 2):
            regsvr32(f"regsvr32 registers the module (run {attempt})", "/s")
        probe("probe after registration", "registered")
    finally:
        regsvr32("regsvr32 /u unregisters the module", "/u", "/s")
    probe("probe after unregistration", "unregistered")
    # Removing what is already gone is no failure either.
    regsvr32("a second regsvr32 /u", "/u", "/s")
    return checks.result()


if __name__ == "__main__":
    sys.exit(main())
