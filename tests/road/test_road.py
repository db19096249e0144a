"""The road from a Windows program to a ctest result: failures and crashes must fail."""
import os
import re
import subprocess
import sys
import tempfile
from unittest import mock

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "integration"))
import zctest  # noqa: E402
from zctest import Checks, program, wine_command, wine_run, windows_path  # noqa: E402
import start_mark  # noqa: E402
from wine_threads import BACKTRACE_TIMEOUT  # noqa: E402


def read_report(folder, kind):
    """Every line of one kind in a run's report (ZC_TEST_REPORT)."""
    path = os.path.join(folder, kind)
    if not os.path.isdir(path):
        return ""
    return "".join(open(os.path.join(path, name), encoding="utf-8").read() for name in sorted(os.listdir(path)))


def count_starts(path):
    """How many starts reached the program (ZC_ROAD_STARTS)."""
    try:
        with open(path, encoding="ascii") as f:
            return f.read().count("start\n")
    except FileNotFoundError:
        return 0


def check_started_again(checks, what, times, again, code, listed, name, reached=None, starts=None):
    """Started again once and listed with how the second try ended, or neither; `reached` starts
    came as far as the program (None: not counted)."""
    checks.check(f"{what}: started again {times} times", times == (1 if again else 0), listed)
    if reached is not None:
        checks.check(f"{what}: {starts} starts reached the program", starts == reached, listed)
    if again:
        second = "it passed" if code == 0 else "it ended with exit code"
        checks.check(f"{what}: the run's report lists it", name in listed and second in listed, listed)
    else:
        checks.check(f"{what}: the run's report lists no rerun", not listed, listed)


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
            # The hang ends after its case's time and the print of its threads, which waits for winedbg.
            hangs = "Batch.Hangs" in failing
            r = subprocess.run(batch + ["run", "--cases", os.path.join(d, "cases.txt"), "--case-timeout",
                                        "15" if hangs else "300", "--"] + wine_command() + [program("batch_gtest.exe")],
                               capture_output=True, text=True, stdin=subprocess.DEVNULL, env=env,
                               timeout=BACKTRACE_TIMEOUT + 600)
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
            if hangs:
                checks.check(f"{what}: the hang shows where its threads wait",
                             "gtest_batch: Batch.Hangs hangs; its threads:\nBacktracing for thread" in out, out)

        # A run passes only when a case passed and the program said so itself: an exit code of 0
        # is also what a program with no case, a run of skips alone or an exit half-way gives. A
        # selection that takes no case is neither a pass nor a failure: ctest's "not run" (77).
        ends = [  # (what, program, -R, environment, exit code, what the runner says, a skip it lists)
            ("a program with no case to run", "idle_gtest.exe", "", {}, 1, "idle_gtest has no case to run", None),
            ("every case it runs skips", "batch_gtest.exe", "Skips$", {}, 1, "batch_gtest passed no case",
             "Batch.Skips"),
            ("it exits 0 after its cases, before its summary", "batch_gtest.exe", "Passes$",
             {"ZC_ROAD_EXIT_BEFORE_SUMMARY": "1"}, 1, "batch_gtest exited 0 without GoogleTest's summary", None),
            ("the selection takes none of its cases", "batch_gtest.exe", "NoSuchCase", {}, 77,
             "no case of batch_gtest is selected", None),
        ]
        for row, (what, exe, include, extra, code, says, skip) in enumerate(ends):
            report = os.path.join(d, f"end-{row}")
            env = dict(os.environ, ZC_GTEST_REGEX=include, ZC_GTEST_EXCLUDE="", ZC_TEST_REPORT=report, **extra)
            r = subprocess.run(batch + ["run", "--cases", os.path.join(d, exe + ".cases.txt"), "--case-timeout",
                                        "300", "--"] + wine_command() + [program(exe)],
                               capture_output=True, text=True, stdin=subprocess.DEVNULL, env=env, timeout=300)
            checks.check(f"batch, {what}: exit {r.returncode}", r.returncode == code, r.stdout)
            checks.check(f"batch, {what}: the runner says so", f"gtest_batch: {says}" in r.stdout, r.stdout)
            if skip:
                listed = read_report(report, "skips")
                checks.check(f"batch, {what}: the skip is in the run's list", skip in listed, listed)

        # One process per case (PER_CASE): the tests that the build's script makes of a program's
        # cases, run by ctest as the build's own are. Each passes only with its case run and passed;
        # a skip fails it and goes to the run's list, and a program with no case to run is one test
        # that fails, never no test at all.
        per_case = [  # (what, program, -R, environment, tests that fail, tests that pass, a skip it lists)
            ("a case that passes", "batch_gtest", r"^Batch\.Passes$", {}, [], ["Batch.Passes"], None),
            ("a case that skips", "batch_gtest", r"^Batch\.Skips$", {}, ["Batch.Skips"], [], "Batch.Skips"),
            ("a case whose process exits 0 before GoogleTest's count", "batch_gtest", r"^Batch\.Passes$",
             {"ZC_ROAD_EXIT_BEFORE_SUMMARY": "1"}, ["Batch.Passes"], [], None),
            ("a program with no case to run", "idle_gtest", "", {}, ["idle_gtest"], [], None),
        ]
        for row, (what, exe, include, extra, failing, passing, skip) in enumerate(per_case):
            folder = os.path.join(d, f"per-case-{row}")
            os.makedirs(folder)
            report = os.path.join(folder, "report")
            with open(os.path.join(folder, "CTestTestfile.cmake"), "w") as f:
                f.write(f'include("{os.path.join(os.environ["ZC_BUILD_DIR"], "tests", "road", exe + "_cases.cmake")}")\n')
            env = dict(os.environ, ZC_GTEST_REGEX="", ZC_GTEST_EXCLUDE="", ZC_TEST_REPORT=report, **extra)
            r = subprocess.run(["ctest", "--output-on-failure"] + (["-R", include] if include else []), cwd=folder,
                               capture_output=True, text=True, stdin=subprocess.DEVNULL, env=env, timeout=600)
            out, what = r.stdout + r.stderr, f"one process per case, {what}"
            checks.check(f"{what}: ctest's exit {r.returncode}", (r.returncode == 0) == (not failing), out)
            ran = re.findall(r"Test +#\d+: (\S+) \.+ *\**(\w+)", out)
            checks.check(f"{what}: {ran}", sorted(ran) == sorted([(t, "Failed") for t in failing] +
                                                                 [(t, "Passed") for t in passing]), out)
            if skip:
                listed = read_report(report, "skips")
                checks.check(f"{what}: the skip is in the run's list", f"{exe} {skip}: what this machine lacks" in listed,
                             listed)

        # A script passes only with a check passed: one that made none, skipped alone, or whose
        # command line's words took none of its cases fails.
        cases = 'run_cases([("the first case", lambda: None), ("the second case", lambda: None)], sys.executable)'
        scripts = [  # (what, the script's body, its command line's words, exit code, a line it prints, a skip it lists)
            ("checks that pass", "checks.check('a check', True)", [], 0, "1 passed, 0 failed", None),
            ("no check", "", [], 1, "FAIL: no check passed", None),
            ("a skip alone", "checks.skip('a case', 'what this machine lacks')", [], 1, "FAIL: no check passed",
             "a case: what this machine lacks"),
            ("cases the words take", f"sys.exit({cases})", ["second"], 0, "1 passed, 0 failed", None),
            ("words that take none of its cases", f"sys.exit({cases})", ["third"], 1,
             "FAIL: the command line's words ['third'] take none of the cases", None),
        ]
        for row, (what, body, words, code, says, skip) in enumerate(scripts):
            script = os.path.join(d, f"script_{row}.py")
            with open(script, "w") as f:
                f.write(f"import sys\nsys.path.insert(0, {os.path.dirname(zctest.__file__)!r})\n"
                        f"from zctest import Checks, run_cases\nchecks = Checks()\n{body}\nsys.exit(checks.result())\n")
            report = os.path.join(d, f"script-{row}")
            r = subprocess.run([sys.executable, script] + words, capture_output=True, text=True, stdin=subprocess.DEVNULL,
                               env=dict(os.environ, ZC_TEST_REPORT=report), timeout=60)
            checks.check(f"a script, {what}: exit {r.returncode}", r.returncode == code, r.stdout + r.stderr)
            checks.check(f"a script, {what}: it says so", says in r.stdout, r.stdout)
            if skip:
                listed = read_report(report, "skips")
                checks.check(f"a script, {what}: the skip is in the run's list", skip in listed, listed)

        # Started again, once and listed, only when Wine lost the process while starting it: it
        # ended before its start-up mark (here a module it imports ends it first, as Wine does) and
        # printed nothing. A mark that the program cannot make (its path beyond Wine's reach) must
        # not turn a failure that printed into a lost start.
        unreachable = os.path.join(d, "beyond\\reach")
        os.makedirs(unreachable)
        starts = [  # (what, environment, -R, exit code, started again, starts that reached it, listed afresh)
            ("Wine loses its start once", {"ZC_ROAD_LOSE_START": "once:" + windows_path(os.path.join(d, "lose-run"))},
             "Passes$", 0, True, 1, False),
            ("Wine loses every start", {"ZC_ROAD_LOSE_START": "always"}, "Passes$", 1, True, 0, False),
            ("fails after printing", {}, "Batch.Fails$", 1, False, 1, False),
            ("exits 1 at once on purpose, silent", {"ZC_ROAD_EXIT_AT_ONCE": "1"}, "Passes$", 1, False, 1, False),
            ("prints its start and exits 1 before its first case, its mark unreachable",
             {"ZC_ROAD_EXIT_IN_SET_UP": "1", start_mark.DIR_ENV: unreachable}, "Passes$", 1, False, 1, False),
            ("Wine loses its start once while it lists its cases",
             {"ZC_ROAD_LOSE_START": "once:" + windows_path(os.path.join(d, "lose-listing"))}, "Passes$", 0, True, 2,
             True),
        ]
        for row, (what, extra, include, code, again, reached, afresh) in enumerate(starts):
            report = os.path.join(d, f"start-{row}")
            counted = report + ".starts"
            env = dict(os.environ, ZC_GTEST_REGEX=include, ZC_GTEST_EXCLUDE="", ZC_TEST_REPORT=report,
                       ZC_ROAD_STARTS=windows_path(counted), **extra)
            listed_cases = os.path.join(d, "fresh-cases.txt" if afresh else "cases.txt")
            r = subprocess.run(batch + ["run", "--cases", listed_cases, "--case-timeout", "300", "--"]
                               + wine_command() + [program("batch_gtest.exe")],
                               capture_output=True, text=True, stdin=subprocess.DEVNULL, env=env, timeout=300)
            checks.check(f"batch, {what}: exit {r.returncode}", r.returncode == code, r.stdout)
            check_started_again(checks, f"batch, {what}", r.stdout.count(start_mark.LOST), again, code,
                                read_report(report, start_mark.REPORT_KIND), "batch_gtest", reached,
                                count_starts(counted))

        # The same rule where a script runs a program. Only Wine's own message counts for a program
        # that is not ours, which cannot make the mark.
        runs = [  # (what, program and arguments, environment, exit code, started again, starts that reached it)
            ("a probe that fails at once on purpose", (probe, "fail"), {}, 3, False, 1),
            ("a program that prints a failing case, its mark unreachable",
             (program("batch_gtest.exe"), "--gtest_filter=Batch.Fails"), {start_mark.DIR_ENV: unreachable}, 1, False, 1),
            ("a probe that exits 1 at once, silent", (probe, "fail-as-wine"), {}, 1, False, 1),
            ("a probe whose start Wine loses once", (probe, "pass"),
             {"ZC_ROAD_LOSE_START": "once:" + windows_path(os.path.join(d, "lose-script-run"))}, 0, True, 1),
            ("a probe whose start Wine loses every time", (probe, "pass"), {"ZC_ROAD_LOSE_START": "always"}, 1, True,
             0),
            ("Wine's cmd that exits 1 at once, silent", ("cmd", "/c", "exit", "1"), {}, 1, False, None),
            ("a program that Wine cannot find", (windows_path(os.path.join(d, "missing.exe")),), {}, None, True, None),
        ]
        saved = os.environ.get("ZC_TEST_REPORT")
        try:
            for row, (what, args, extra, code, again, reached) in enumerate(runs):
                report = os.path.join(d, f"run-{row}")
                counted = report + ".starts"
                os.environ["ZC_TEST_REPORT"] = report
                # The runner's mark goes where the environment says, in this process as in a runner's.
                mark_folder = {k: v for k, v in extra.items() if k == start_mark.DIR_ENV}
                with mock.patch.dict(os.environ, mark_folder):
                    run = wine_run(*args, env=dict(os.environ, ZC_ROAD_STARTS=windows_path(counted), **extra),
                                   timeout=120)
                checks.check(f"{what}: exit {run.returncode}",
                             run.returncode != 0 if code is None else run.returncode == code, run.stderr)
                listed = read_report(report, start_mark.REPORT_KIND)
                check_started_again(checks, what, listed.count(start_mark.LOST), again, code, listed,
                                    os.path.basename(args[0]), reached, count_starts(counted))
        finally:
            if saved is None:
                os.environ.pop("ZC_TEST_REPORT", None)
            else:
                os.environ["ZC_TEST_REPORT"] = saved

        # scripts/test's first step: a probe of ours must make its mark where the runners ask for it.
        marks = [  # (what, the marks' folder, exit code, what it says)
            ("the probe makes its mark", None, 0, ""),
            ("the probe's mark is unreachable", unreachable, 1, "road_probe.exe ran and made no start-up mark"),
        ]
        for what, folder, code, says in marks:
            env = dict(os.environ, **({start_mark.DIR_ENV: folder} if folder else {}))
            r = subprocess.run([sys.executable, start_mark.__file__, "check"] + wine_command() + [probe],
                               capture_output=True, text=True, stdin=subprocess.DEVNULL, env=env, timeout=300)
            checks.check(f"the start-up mark's check, {what}: exit {r.returncode}",
                         r.returncode == code and says in r.stderr, r.stdout + r.stderr)

    return checks.result()


if __name__ == "__main__":
    sys.exit(main())
