"""A filter module registered by Wine's regsvr32 is found the way applications find filters (class
keys, the filter mapper, the system device enumerator), and is gone again after regsvr32 /u."""
import os
import subprocess
import sys

WINE_RUN = os.environ["ZC_WINE_RUN"]
BIN = os.environ["ZC_BIN_DIR"]
MODULE = os.path.join(BIN, "zctestfilter.dll")
PROBE = os.path.join(BIN, "filter_registration_probe.exe")


def run(*args):
    r = subprocess.run([WINE_RUN, *args], stdin=subprocess.DEVNULL, capture_output=True, text=True,
                       timeout=120)
    return r.returncode, r.stdout + r.stderr


def step(what, ok, detail=""):
    print(f"{'ok  ' if ok else 'FAIL'} {what}")
    if detail and not ok:
        print(detail.rstrip())
    return ok


def main():
    results = []
    try:
        # Twice: a second registration replaces the first instead of adding to it.
        for attempt in (1, 2):
            rc, out = run("regsvr32", "/s", MODULE)
            results.append(step(f"regsvr32 registers the module (run {attempt}): exit {rc}", rc == 0, out))
        rc, out = run(PROBE, "registered")
        print(out.rstrip())
        results.append(step("probe after registration", rc == 0))
    finally:
        rc, out = run("regsvr32", "/u", "/s", MODULE)
    results.append(step(f"regsvr32 /u unregisters the module: exit {rc}", rc == 0, out))
    rc, out = run(PROBE, "unregistered")
    print(out.rstrip())
    results.append(step("probe after unregistration", rc == 0))
    # Removing what is already gone is no failure either.
    rc, out = run("regsvr32", "/u", "/s", MODULE)
    results.append(step(f"a second regsvr32 /u: exit {rc}", rc == 0, out))

    failed = results.count(False)
    print(f"{len(results) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
