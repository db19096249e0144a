"""The road from a Windows program to a ctest result: failures and crashes must fail."""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "integration"))
from zctest import Checks, program, wine_command, wine_run  # noqa: E402


def main():
    checks = Checks()
    probe = program("road_probe.exe")
    cases = [  # (what runs, is success expected)
        ((probe, "pass"), True),
        ((probe, "fail"), False),
        ((probe, "crash"), False),
        ((probe, "thread-crash"), False),
        ((probe, "abort"), False),
        ((probe, "throw"), False),
        ((program("failing_gtest.exe"),), False),
    ]
    for args, ok in cases:
        rc = wine_run(*args, timeout=120).returncode
        checks.check(f"{' '.join(os.path.basename(a) for a in args)}: exit {rc}", (rc == 0) == ok)

    # ctest itself must report a failing program as a failure.
    wine = " ".join(f'"{part}"' for part in wine_command())
    with tempfile.TemporaryDirectory() as d:
        with open(os.path.join(d, "CTestTestfile.cmake"), "w") as f:
            f.write(f'add_test(passes {wine} "{probe}" pass)\n')
            f.write(f'add_test(crashes {wine} "{probe}" crash)\n')
        r = subprocess.run(["ctest", "--timeout", "120"], cwd=d, capture_output=True, text=True,
                           stdin=subprocess.DEVNULL, timeout=300)
        checks.check(f"ctest with a crashing program: exit {r.returncode}",
                     r.returncode != 0 and "crashes" in r.stdout and "1 tests failed" in r.stdout, r.stdout)

    return checks.result()


if __name__ == "__main__":
    sys.exit(main())
