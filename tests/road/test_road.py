"""The road from a Windows program to a ctest result: failures and crashes must fail."""
import os
import subprocess
import sys
import tempfile

WINE_RUN = os.environ["ZC_WINE_RUN"]
BIN = os.environ["ZC_BIN_DIR"]


def run(*args):
    return subprocess.run([WINE_RUN, *args], stdin=subprocess.DEVNULL, capture_output=True,
                          timeout=120).returncode


def main():
    probe = os.path.join(BIN, "road_probe.exe")
    cases = [  # (what runs, is success expected)
        ((probe, "pass"), True),
        ((probe, "fail"), False),
        ((probe, "crash"), False),
        ((probe, "thread-crash"), False),
        ((probe, "abort"), False),
        ((probe, "throw"), False),
        ((os.path.join(BIN, "failing_gtest.exe"),), False),
    ]
    failed = 0
    for args, ok in cases:
        rc = run(*args)
        good = (rc == 0) == ok
        failed += not good
        print(f"{'ok  ' if good else 'FAIL'} {' '.join(os.path.basename(a) for a in args)}: exit {rc}")

    # ctest itself must report a failing program as a failure.
    with tempfile.TemporaryDirectory() as d:
        with open(os.path.join(d, "CTestTestfile.cmake"), "w") as f:
            f.write(f'add_test(passes "{WINE_RUN}" "{probe}" pass)\n')
            f.write(f'add_test(crashes "{WINE_RUN}" "{probe}" crash)\n')
        r = subprocess.run(["ctest", "--timeout", "120"], cwd=d, capture_output=True, text=True,
                           stdin=subprocess.DEVNULL, timeout=300)
        good = r.returncode != 0 and "crashes" in r.stdout and "1 tests failed" in r.stdout
        failed += not good
        print(f"{'ok  ' if good else 'FAIL'} ctest with a crashing program: exit {r.returncode}")
        if not good:
            print(r.stdout)

    total = len(cases) + 1
    print(f"{total - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
