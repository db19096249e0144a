"""The road from a Windows program to a ctest result: failures and crashes must fail."""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "integration"))
from zctest import Checks, program, wine_command, wine_run  # noqa: E402


def read_report(folder, kind):
    """Every line of one kind in a run's report (ZC_TEST_REPORT)."""
    path = os.path.join(folder, kind)
    if not os.path.isdir(path):
        return ""
    return "".join(open(os.path.join(path, name), encoding="utf-8").read() for name in sorted(os.listdir(path)))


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

    # One process for a program's cases: each case's own result, whatever the others did; a skip
    # is counted apart, with its reason, in the output and in the run's report.
    batch = [sys.executable, os.path.join(os.environ["ZC_SOURCE_DIR"], "tests", "tools", "gtest_batch.py")]
    cases = [  # (-R, -E, cases that must fail and how, cases that must pass, cases that must skip)
        ("", "", {"Batch.Fails": "FAILED", "Batch.Crashes": "CRASHED", "Batch.Hangs": "TIMEOUT",
                  "Set/BatchParam.FailsForOne/1": "FAILED"},
         ["Batch.Passes", "Batch.PassesAfterTheCrash", "Batch.PassesLast",
          "Set/BatchParam.FailsForOne/0", "Set/BatchParam.FailsForOne/2"], ["Batch.Skips"]),
        ("Passes|Skips", "Last", {}, ["Batch.Passes", "Batch.PassesAfterTheCrash"], ["Batch.Skips"]),
        ("^batch_gtest$", "Hangs|Fails|Skips", {"Batch.Crashes": "CRASHED"},
         ["Batch.Passes", "Batch.PassesAfterTheCrash", "Batch.PassesLast"], []),
    ]
    with tempfile.TemporaryDirectory() as d:
        for include, exclude, failing, passing, skipping in cases:
            report = os.path.join(d, "report-" + str(len(os.listdir(d))))
            env = dict(os.environ, ZC_GTEST_REGEX=include, ZC_GTEST_EXCLUDE=exclude, ZC_TEST_REPORT=report)
            r = subprocess.run(batch + ["run", "--cases", os.path.join(d, "cases.txt"), "--case-timeout", "15",
                                        "--"] + wine_command() + [program("batch_gtest.exe")],
                               capture_output=True, text=True, stdin=subprocess.DEVNULL, env=env, timeout=300)
            out, what = r.stdout, f"batch -R '{include}' -E '{exclude}'"
            checks.check(f"{what}: exit {r.returncode}", (r.returncode == 0) == (not failing), out)
            for case, how in failing.items():
                checks.check(f"{what}: {case} {how}", f"gtest_batch: {how:8} {case}\n" in out, out)
            for case in passing:
                checks.check(f"{what}: {case} passed", f"[       OK ] {case} (" in out, out)
            for case in skipping:
                line = f"gtest_batch: SKIPPED  {case}: what this machine lacks\n"
                checks.check(f"{what}: {case} skipped, with its reason", line in out, out)
                listed = read_report(report, "skips")
                checks.check(f"{what}: {case} in the run's list of skips",
                             f"batch_gtest {case}: what this machine lacks" in listed, listed)
            if not skipping:
                checks.check(f"{what}: no skip listed", not read_report(report, "skips"))
            ran = out.count("[ RUN      ]")
            checks.check(f"{what}: {ran} cases ran", ran == len(failing) + len(passing) + len(skipping), out)
            if "Batch.Hangs" in failing:
                checks.check(f"{what}: the hang shows where its threads wait",
                             "gtest_batch: Batch.Hangs hangs; its threads:\nBacktracing for thread" in out, out)

        # Wine's process that dies while starting (nothing printed, gone at once) is started again,
        # once, and listed; a program that fails after printing is never started again.
        dies_once = os.path.join(d, "dies-once.sh")
        with open(dies_once, "w") as f:
            f.write('#!/bin/sh\n[ -e "$0.died" ] || { touch "$0.died"; exit 1; }\nexec "$@"\n')
        lists_once = os.path.join(d, "dies-listing-once.sh")
        with open(lists_once, "w") as f:
            f.write('#!/bin/sh\n[ -e "$0.died" ] || { touch "$0.died"; exit 1; }\nexec "$@"\n')
        dies_always = os.path.join(d, "dies-always.sh")
        with open(dies_always, "w") as f:
            f.write("#!/bin/sh\nexit 1\n")
        for script in (dies_once, lists_once, dies_always):
            os.chmod(script, 0o755)
        starts = [  # (what, wrapper, -R, exit code, report kind listed, cases listed afresh)
            ("dies once while starting", dies_once, "Passes$", 0, "passed-on-retry", False),
            ("dies every time while starting", dies_always, "Passes$", 1, "failed-on-retry", False),
            ("fails after printing", None, "Batch.Fails$", 1, None, False),
            ("dies once while listing its cases", lists_once, "Passes$", 0, "passed-on-retry", True),
        ]
        for what, wrapper, include, code, kind, afresh in starts:
            report = os.path.join(d, "start-" + str(len(os.listdir(d))))
            env = dict(os.environ, ZC_GTEST_REGEX=include, ZC_GTEST_EXCLUDE="", ZC_TEST_REPORT=report)
            listed_cases = os.path.join(d, "fresh-cases.txt" if afresh else "cases.txt")
            r = subprocess.run(batch + ["run", "--cases", listed_cases, "--case-timeout", "15", "--"]
                               + ([wrapper] if wrapper else []) + wine_command() + [program("batch_gtest.exe")],
                               capture_output=True, text=True, stdin=subprocess.DEVNULL, env=env, timeout=300)
            checks.check(f"{what}: exit {r.returncode}", r.returncode == code, r.stdout)
            restarts = r.stdout.count("died while starting")
            checks.check(f"{what}: started again {restarts} times", restarts == (1 if wrapper else 0), r.stdout)
            for listed in ("passed-on-retry", "failed-on-retry"):
                text = read_report(report, listed)
                checks.check(f"{what}: {listed} {'lists it' if listed == kind else 'is empty'}",
                             ("batch_gtest" in text) == (listed == kind), text)

    return checks.result()


if __name__ == "__main__":
    sys.exit(main())
