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

    # One process for a program's cases: each case's own result, whatever the others did.
    batch = [sys.executable, os.path.join(os.environ["ZC_SOURCE_DIR"], "tests", "tools", "gtest_batch.py")]
    cases = [  # (-R, -E, cases that must fail and how, cases that must pass)
        ("", "", {"Batch.Fails": "FAILED", "Batch.Crashes": "CRASHED", "Batch.Hangs": "TIMEOUT",
                  "Set/BatchParam.FailsForOne/1": "FAILED"},
         ["Batch.Passes", "Batch.PassesAfterTheCrash", "Batch.PassesLast",
          "Set/BatchParam.FailsForOne/0", "Set/BatchParam.FailsForOne/2"]),
        ("Passes", "Last", {}, ["Batch.Passes", "Batch.PassesAfterTheCrash"]),
        ("^batch_gtest$", "Hangs|Fails", {"Batch.Crashes": "CRASHED"},
         ["Batch.Passes", "Batch.PassesAfterTheCrash", "Batch.PassesLast"]),
    ]
    with tempfile.TemporaryDirectory() as d:
        for include, exclude, failing, passing in cases:
            env = dict(os.environ, ZC_GTEST_REGEX=include, ZC_GTEST_EXCLUDE=exclude)
            r = subprocess.run(batch + ["run", "--cases", os.path.join(d, "cases.txt"), "--case-timeout", "15",
                                        "--"] + wine_command() + [program("batch_gtest.exe")],
                               capture_output=True, text=True, stdin=subprocess.DEVNULL, env=env, timeout=300)
            out, what = r.stdout, f"batch -R '{include}' -E '{exclude}'"
            checks.check(f"{what}: exit {r.returncode}", (r.returncode == 0) == (not failing), out)
            for case, how in failing.items():
                checks.check(f"{what}: {case} {how}", f"gtest_batch: {how:8} {case}\n" in out, out)
            for case in passing:
                checks.check(f"{what}: {case} passed", f"[       OK ] {case} (" in out, out)
            ran = out.count("[ RUN      ]")
            checks.check(f"{what}: {ran} cases ran", ran == len(failing) + len(passing), out)

    return checks.result()


if __name__ == "__main__":
    sys.exit(main())
