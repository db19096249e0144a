#!/usr/bin/env python3
"""Runs the cases of one test program in as few Wine processes as it can.

Starting a Wine process costs more than most of our cases: one process runs them all, one after
another, and a new one starts only after a crash or a hang, with the cases not yet run. Every case's
name and result stay in the output, and a case that crashes or hangs fails under its own name.

  gtest_batch.py run --cases FILE [--case-timeout S] [--case NAME] -- EMULATOR PROGRAM.exe
  gtest_batch.py select --build DIR [--jobs N]       which programs the selection takes a case of
  gtest_batch.py discover --cases FILE --out FILE [--case-timeout S] [--directory DIR] -- EMULATOR PROGRAM.exe
                                                     ctest's tests of a program run one process per case

The selection comes from the environment, so that scripts/test can hand ctest's own -R and -E to
the programs: ZC_GTEST_REGEX takes a case whose full name (Suite.Case) or program matches it, and
ZC_GTEST_EXCLUDE leaves out a case whose full name matches it (Python regular expressions, searched
like ctest's). --case runs that one case alone (a program run one process per case, where ctest's
own selection took it by its name): then the environment selects nothing.

A skipped case is counted apart from the passed ones, and a run passes only when at least one case
passed and every process that exited 0 printed GoogleTest's own count of the cases it passed: skips
alone, a program with no case or one that exits 0 half-way fail; so, for a case run alone, does its
skip. A selection that takes none of a
program's cases ends with 77, which ctest reports as not run. A process is started again only when
Wine lost it while starting it (start_mark.py: the program ended without its start-up mark and
printed nothing of its own), at most once per process. Where ZC_TEST_REPORT names a folder, each skip (with its reason) and each rerun
(with the first try's output) is written there, one file per program, for scripts/test to list at
the end of the run.
"""
import argparse
import concurrent.futures
import os
import re
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import start_mark  # noqa: E402
from wine_threads import program_threads  # noqa: E402

LIST_TIMEOUT = 60
# A run whose selection takes none of the program's cases: ctest's SKIP_RETURN_CODE for it.
NOT_SELECTED = 77


def case_list(cases_file, command):
    """The program's cases in their order, listed once per build of the program."""
    exe = command[-1]
    st = os.stat(exe)
    key = f"{st.st_mtime_ns} {st.st_size}"
    try:
        with open(cases_file, encoding="utf-8") as f:
            lines = f.read().splitlines()
        if lines and lines[0] == key:
            return lines[1:]
    except FileNotFoundError:
        pass
    rc, text, seconds, lost, sign = list_once(command)
    if lost:
        # The same loss as a batch's start, and the same one rerun, listed.
        program = os.path.splitext(os.path.basename(exe))[0]
        first, output = f"exit code {rc} after {seconds:.1f} s, {sign}", first_output(text)
        print(f"gtest_batch: listing the cases: {start_mark.LOST} ({first}): listing them again", flush=True)
        rc, text, _, _, _ = list_once(command)
        report(program, start_mark.REPORT_KIND,
               f"{program}: listing its cases: {start_mark.LOST} ({first}); listed again, "
               f"{'it passed' if rc == 0 else f'it ended with exit code {rc}'}; the first try's output:\n{output}")
    if rc != 0:
        sys.exit(f"gtest_batch: listing the cases of {exe} failed ({rc}):\n{text}")
    cases, suite = [], None
    for line in text.replace("\r", "").splitlines():
        name = line.split("#", 1)[0].rstrip()
        if not name:
            continue
        if not line.startswith(" "):
            suite = name
        elif suite:
            cases.append(suite + name.strip())
    os.makedirs(os.path.dirname(cases_file), exist_ok=True)
    # Atomic, as scripts/test and ctest's runs may list the same program at once.
    fd, tmp = tempfile.mkstemp(dir=os.path.dirname(cases_file))
    with os.fdopen(fd, "w", encoding="utf-8") as f:
        f.write("\n".join([key] + cases) + "\n")
    os.replace(tmp, cases_file)
    return cases


def list_once(command):
    """--gtest_list_tests: exit code, output, seconds taken, whether Wine lost the process while
    starting it and the sign of that."""
    with start_mark.Start(command[-1]) as start:
        started = time.monotonic()
        out = subprocess.run(command + ["--gtest_list_tests"], stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                             timeout=LIST_TIMEOUT, cwd=os.path.dirname(command[-1]), env=start.env())
        text = out.stdout.decode("utf-8", "replace")
        return (out.returncode, text, time.monotonic() - started, start.lost(out.returncode, text),
                start.sign())


def first_output(text):
    return text.strip() or "(none)"


def selected(program, cases):
    include = os.environ.get("ZC_GTEST_REGEX") or ""
    exclude = os.environ.get("ZC_GTEST_EXCLUDE") or ""
    if include and not re.search(include, program):
        cases = [c for c in cases if re.search(include, c)]
    if exclude:
        cases = [c for c in cases if not re.search(exclude, c)]
    return cases


RUN = re.compile(r"\[ RUN      \] (\S+)")
# A parameterised case's result goes on with ", where GetParam() = ...".
DONE = re.compile(r"\[ +(OK|FAILED|SKIPPED) +\] ([^ ,]+)")
# The program's own count at its end, skipped cases not among them.
SUMMARY = re.compile(r"^\[  PASSED  \] (\d+) tests?\.")


class CaseLog:
    """A GoogleTest program's output, read line by line: each case's result, a skipped case's
    reason, and the count of passed cases that the program's summary gives (None before it)."""

    def __init__(self):
        self.results = {}          # case -> OK / FAILED / SKIPPED (the runner adds CRASHED / TIMEOUT)
        self.reasons = {}          # skipped case -> what it said
        self.current = None        # the case that has started and not ended
        self.current_lines = []
        self.summary = None

    def note(self, line):
        """Takes one line; True when a case started or ended with it."""
        m = RUN.search(line)
        if m:
            self.current = m.group(1)
            self.current_lines = []
            return True
        m = DONE.search(line)
        if m and m.group(2) == self.current:
            self.results[m.group(2)] = m.group(1)
            if m.group(1) == "SKIPPED":
                self.reasons[self.current] = skip_reason(self.current_lines)
            self.current = None
            return True
        m = SUMMARY.match(line)
        if m and not self.current:
            self.summary = int(m.group(1))
        elif self.current:
            self.current_lines.append(line)
        return False

    def passed(self):
        return [c for c, r in self.results.items() if r == "OK"]

    def ended_whole(self):
        """Whether the program came to its own end: no case left running and a summary that counts
        the cases whose [ OK ] it printed."""
        return self.current is None and self.summary == len(self.passed())


class Batch(CaseLog):
    """One process of the program, watched case by case."""

    def __init__(self, command, cases, case_timeout, flagfile):
        super().__init__()
        self.command, self.cases, self.case_timeout = command, cases, case_timeout
        self.flagfile = flagfile
        self.lines = []
        self.last_event = time.monotonic()
        self.timed_out = False
        self.seconds = 0.0
        self.lost = False          # Wine lost the process while starting it
        self.sign = ""

    def run(self):
        with open(self.flagfile, "w", encoding="utf-8") as f:
            # A flag file, as hundreds of names overrun a Windows command line.
            f.write("--gtest_filter=" + ":".join(self.cases) + "\n")
        exe = self.command[-1]
        with start_mark.Start(exe) as start:
            rc = self.watched(start)
            self.lost = start.lost(rc, "\n".join(self.lines))
            self.sign = start.sign()
        return rc

    def watched(self, start):
        exe = self.command[-1]
        proc = subprocess.Popen(
            self.command + ["--gtest_flagfile=Z:" + os.path.abspath(self.flagfile)],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
            cwd=os.path.dirname(exe), start_new_session=True, env=start.env())
        started = time.monotonic()
        watchdog = threading.Thread(target=self.watch, args=(proc,), daemon=True)
        watchdog.start()
        for raw in proc.stdout:
            line = raw.decode("utf-8", "replace").rstrip("\r\n").replace("\r", "")
            print(line, flush=True)
            self.lines.append(line)
            self.note(line)
        rc = proc.wait()
        self.seconds = time.monotonic() - started
        if self.current:
            self.results[self.current] = "TIMEOUT" if self.timed_out else "CRASHED"
            print(f"gtest_batch: {self.current} "
                  f"{'ran longer than ' + str(self.case_timeout) + ' s' if self.timed_out else 'ended the process (exit code ' + str(rc) + ')'}",
                  flush=True)
        return rc

    def note(self, line):
        if super().note(line):
            self.last_event = time.monotonic()

    def backtrace(self):
        """The program's threads, as winedbg finds them: where a hang waits."""
        return program_threads(self.command[:-1], self.command[-1], cwd=os.path.dirname(self.command[-1]))

    def watch(self, proc):
        # Every case has the time one case had in a process of its own; so have the start and the
        # end of the program.
        while proc.poll() is None:
            if time.monotonic() - self.last_event > self.case_timeout:
                self.timed_out = True
                print(f"gtest_batch: {self.current or 'the program'} hangs; its threads:\n{self.backtrace()}",
                      flush=True)
                try:
                    os.killpg(proc.pid, 9)
                except ProcessLookupError:
                    pass
                return
            time.sleep(0.5)


def skip_reason(lines):
    """GoogleTest prints "FILE(LINE): Skipped" and then the message given to GTEST_SKIP."""
    for i, line in enumerate(lines):
        if line.rstrip().endswith("Skipped"):
            reason = " ".join(l.strip() for l in lines[i + 1:] if l.strip())
            return reason or "(no reason given)"
    return "(no reason given)"


def report(program, kind, text):
    """Adds to the run's report (scripts/test prints it at the end)."""
    folder = os.environ.get("ZC_TEST_REPORT")
    if not folder:
        return
    os.makedirs(os.path.join(folder, kind), exist_ok=True)
    with open(os.path.join(folder, kind, program + ".txt"), "a", encoding="utf-8") as f:
        f.write(text.rstrip("\n") + "\n")


def enabled(cases):
    return [c for c in cases if not c.split(".", 1)[-1].startswith("DISABLED_") and not c.startswith("DISABLED_")]


def run(args):
    command = args.command
    program = os.path.splitext(os.path.basename(command[-1]))[0]
    if not os.path.exists(command[-1]):
        print(f"gtest_batch: {command[-1]} is not built")
        return 1
    if args.case:
        if args.case not in enabled(case_list(args.cases, command)):
            print(f"gtest_batch: {program} has no case {args.case} to run")
            return 1
        cases = [args.case]
    else:
        cases = enabled(selected(program, case_list(args.cases, command)))
    if not cases:
        if os.environ.get("ZC_GTEST_REGEX") or os.environ.get("ZC_GTEST_EXCLUDE"):
            # Neither passed nor failed: ctest lists it among the tests that did not run.
            print(f"gtest_batch: no case of {program} is selected")
            return NOT_SELECTED
        print(f"gtest_batch: {program} has no case to run")
        return 1
    results, reasons, problems, retried = {}, {}, [], False
    todo = list(cases)
    flagfile = args.cases + ".filter"
    while todo:
        batch = Batch(command, todo, args.case_timeout, flagfile)
        rc = batch.run()
        if not retried and batch.lost:
            # Wine's failure, not the program's: once, and never silently.
            retried = True
            first = f"exit code {rc} after {batch.seconds:.1f} s, {batch.sign}"
            output = first_output("\n".join(batch.lines))
            print(f"gtest_batch: {start_mark.LOST} ({first}): starting it again", flush=True)
            batch = Batch(command, todo, args.case_timeout, flagfile)
            rc = batch.run()
            report(program, start_mark.REPORT_KIND,
                   f"{program}: {start_mark.LOST} ({first}); started again, "
                   f"{'it passed' if rc == 0 else f'it ended with exit code {rc}'}; the first try's output:\n{output}")
        results.update(batch.results)
        reasons.update(batch.reasons)
        if batch.current is None and rc != 0 and not any(
                r in ("FAILED", "CRASHED", "TIMEOUT") for r in batch.results.values()):
            # The cases passed but the program did not: before the first case or after the last.
            problems.append(f"{program} failed outside its cases (exit code {rc})")
        elif rc == 0 and batch.current is None and batch.results and not batch.ended_whole():
            # A process that ends with 0 half-way (an exit in a case's or the environment's code)
            # looks like a pass to its exit code alone.
            said = "none" if batch.summary is None else f'"[  PASSED  ] {batch.summary}"'
            problems.append(f"{program} exited 0 without GoogleTest's summary of the {len(batch.passed())} cases "
                            f"it passed (it printed {said})")
        ran = [c for c in todo if c in batch.results]
        if not ran:
            if batch.current is None:
                problems.append(f"{program} ran none of its cases (exit code {rc})")
            break
        todo = [c for c in todo if c not in batch.results]
    for c in cases:
        if c not in results:
            results[c] = "NOT RUN"
    failed = [c for c in cases if results[c] not in ("OK", "SKIPPED")]
    skipped = [c for c in cases if results[c] == "SKIPPED"]
    passed = len(cases) - len(failed) - len(skipped)
    if not passed and not failed:
        problems.append(f"{program} passed no case: a run of skips alone tests nothing")
    print(f"gtest_batch: {passed} of {len(cases)} cases of {program} passed"
          + (f", {len(skipped)} skipped" if skipped else ""))
    for c in skipped:
        print(f"gtest_batch: SKIPPED  {c}: {reasons.get(c, '(no reason given)')}")
        report(program, "skips", f"{program} {c}: {reasons.get(c, '(no reason given)')}")
    for c in failed:
        print(f"gtest_batch: {results[c]:8} {c}")
    for p in problems:
        print(f"gtest_batch: {p}")
    return 1 if failed or problems else 0


def discover(args):
    """Writes the ctest script of a program run one process per case: one test per case, named
    Suite.Case, that this runner runs alone (so that a skip, an empty run or an exit before the
    program's count fails it as it fails a batch), and the list of their names as PROGRAM_TESTS for
    the properties' script. A program whose cases cannot be listed, or that has none to run, is one
    test under its own name that runs the batch and fails there, saying why."""
    command = args.command
    program = os.path.splitext(os.path.basename(command[-1]))[0]
    try:
        cases = enabled(case_list(args.cases, command))
    except (SystemExit, OSError, subprocess.SubprocessError) as e:
        print(f"gtest_batch: the cases of {program} cannot be listed: {e}", file=sys.stderr)
        cases = []
    runner = [sys.executable, os.path.abspath(__file__), "run", "--cases", args.cases,
              "--case-timeout", str(args.case_timeout)]
    tests = [(c, runner + ["--case", c, "--"] + command) for c in cases] or [(program, runner + ["--"] + command)]
    lines = []
    for name, test in tests:
        lines.append(f"add_test({cmake_word(name)} {' '.join(cmake_word(w) for w in test)})")
        # The runner bounds each case and the program's start and end; ctest's bound is the last resort.
        lines.append(f"set_tests_properties({cmake_word(name)} PROPERTIES WORKING_DIRECTORY "
                     f"{cmake_word(args.directory or os.path.dirname(command[-1]))} TIMEOUT 7200)")
    lines.append(f"set({program}_TESTS {' '.join(cmake_word(name) for name, _ in tests)})")
    fd, tmp = tempfile.mkstemp(dir=os.path.dirname(os.path.abspath(args.out)))
    with os.fdopen(fd, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")
    os.replace(tmp, args.out)
    return 0


def cmake_word(text):
    """One argument of a CMake command, whatever it holds."""
    fence = "="
    while f"]{fence}]" in text:
        fence += "="
    return f"[{fence}[{text}]{fence}]"


def select(args):
    """Names the programs that the selection takes a case of ("run NAME"), and those that ctest's
    -R alone would take but whose every case -E leaves out ("leave NAME"), listing the cases of
    those built since the last time."""
    bdir = args.build
    with open(os.path.join(bdir, "gtest-programs.txt"), encoding="utf-8") as f:
        lines = f.read().splitlines()
    emulator = lines[0].split("\t")
    programs = [p for p in lines[1:] if p]

    def one(program):
        exe = os.path.join(bdir, "bin", program + ".exe")
        if not os.path.exists(exe):
            return None
        try:
            cases = case_list(os.path.join(bdir, "gtest-cases", program + ".txt"), emulator + [exe])
        except (SystemExit, OSError, subprocess.SubprocessError) as e:
            # A program that cannot list its cases runs, and fails there, rather than go unseen.
            print(e, file=sys.stderr)
            return "run"
        if selected(program, cases):
            return "run"
        include = os.environ.get("ZC_GTEST_REGEX") or ""
        return "leave" if not include or re.search(include, program) else None

    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        for program, verdict in zip(programs, pool.map(one, programs)):
            if verdict:
                print(verdict, program)
    return 0


def main():
    ap = argparse.ArgumentParser()
    sub = ap.add_subparsers(dest="mode", required=True)
    r = sub.add_parser("run")
    r.add_argument("--cases", required=True)
    r.add_argument("--case-timeout", type=float, default=600)
    r.add_argument("--case")
    r.add_argument("command", nargs="+")
    d = sub.add_parser("discover")
    d.add_argument("--cases", required=True)
    d.add_argument("--out", required=True)
    d.add_argument("--case-timeout", type=float, default=600)
    d.add_argument("--directory")
    d.add_argument("command", nargs="+")
    s = sub.add_parser("select")
    s.add_argument("--build", required=True)
    s.add_argument("--jobs", type=int, default=os.cpu_count())
    args = ap.parse_args()
    return {"run": run, "select": select, "discover": discover}[args.mode](args)


if __name__ == "__main__":
    sys.exit(main())
