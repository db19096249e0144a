"""What the integration scripts share: where the built programs are, running one under Wine, and
the count of checks that becomes the script's last line ("N passed, M failed") and exit code.

A script beside this file imports it after putting its own folder first on sys.path (ctest runs
the scripts as `python3 path/to/script.py`, from any folder).
"""
import json
import os
import re
import socket
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tools"))
import start_mark  # noqa: E402
from gtest_batch import CaseLog  # noqa: E402
from wine_threads import program_threads  # noqa: E402
# The Python servers the scripts start (http_fixture, net_peer).
SERVERS_DIR = os.path.join(HERE, "..", "servers")
BIN_DIR = os.environ.get("ZC_BIN_DIR", ".")


def program(name):
    """A built program's path."""
    return os.path.join(BIN_DIR, name)


def wine_command():
    """The command that runs a Windows program: ZC_WINE_RUN, which ctest sets."""
    command = [part for part in os.environ.get("ZC_WINE_RUN", "").split(";") if part]
    if not command:
        raise RuntimeError("ZC_WINE_RUN is not set: run the script through ctest")
    return command


def report(kind, text):
    """Adds a line to the run's report, which scripts/test prints at its end."""
    folder = os.environ.get("ZC_TEST_REPORT")
    if folder:
        os.makedirs(os.path.join(folder, kind), exist_ok=True)
        script = os.path.splitext(os.path.basename(sys.argv[0]))[0]
        with open(os.path.join(folder, kind, script + ".txt"), "a", encoding="utf-8") as f:
            f.write(text.rstrip("\n") + "\n")


def wine_run(*args, timeout=60, **options):
    """Runs a Windows program under Wine and waits for it. Output is captured and stdin is empty
    unless the caller passes other subprocess.run options. A process that Wine lost while starting
    it (tests/tools/start_mark.py: one that printed nothing of its own and ended without its
    start-up mark, or with Wine's own message) runs once more, and the run's report lists it. A
    program still running at the time-out prints its threads before it is killed."""
    check = options.pop("check", False)
    options.setdefault("capture_output", True)
    if "input" not in options:
        options.setdefault("stdin", subprocess.DEVNULL)
    command = wine_command() + [str(a) for a in args]
    name = os.path.basename(str(args[0]))
    with start_mark.Start(args[0]) as start:
        started = time.monotonic()
        run = _run_watched(command, timeout, dict(options, env=start.env(options.get("env"))))
        seconds = time.monotonic() - started
        output = "\n".join(_text(data) for data in (run.stdout, run.stderr))
        lost = start.lost(run.returncode, output)
        sign = start.sign()
    if lost:
        print(f"wine_run: {start_mark.LOST} ({name}: exit code {run.returncode} after {seconds:.2f} s, {sign}): "
              "starting it again", flush=True)
        with start_mark.Start(args[0]) as again_start:
            again = _run_watched(command, timeout, dict(options, env=again_start.env(options.get("env"))))
        report(start_mark.REPORT_KIND,
               f"{os.path.splitext(os.path.basename(sys.argv[0]))[0]}: {' '.join(str(a) for a in args)[:200]}: "
               f"{start_mark.LOST} (exit code {run.returncode} after {seconds:.2f} s, {sign}); started again, "
               f"it {'passed' if again.returncode == 0 else 'ended with exit code ' + str(again.returncode)}; "
               f"the first try's output:\n{output.strip() or '(none)'}")
        run = again
    if check and run.returncode != 0:
        raise ProgramFailed(run, seconds)
    return run


def _text(data):
    if isinstance(data, bytes):
        return data.decode("utf-8", "replace")
    return data if isinstance(data, str) else ""


class ProgramFailed(subprocess.CalledProcessError):
    """A checked program that failed, with how long it ran and what it printed: a bare exit code
    cannot tell a start death from the program's own refusal."""

    def __init__(self, run, seconds):
        super().__init__(run.returncode, run.args, run.stdout, run.stderr)
        self.seconds = seconds

    def __str__(self):
        def text(data):
            if isinstance(data, bytes):
                data = data.decode("utf-8", "replace")
            return (data or "").strip()[-2000:]
        return (f"{super().__str__()} after {self.seconds:.2f} s; stdout: {text(self.stdout)!r}; "
                f"stderr: {text(self.stderr)!r}")


def _run_watched(command, timeout, options):
    """subprocess.run, but a hang's stacks are printed while the program still runs."""
    options = dict(options)
    data = options.pop("input", None)
    if options.pop("capture_output", False):
        options["stdout"] = options["stderr"] = subprocess.PIPE
    if data is not None:
        options["stdin"] = subprocess.PIPE
    with subprocess.Popen(command, **options) as process:
        try:
            out, err = process.communicate(data, timeout=timeout)
        except subprocess.TimeoutExpired:
            print(f"wine_run: {os.path.basename(command[len(wine_command())])} still runs after {timeout} s; "
                  f"its threads:\n{program_threads(wine_command(), command[len(wine_command())])}", flush=True)
            process.kill()
            process.communicate()
            raise
    return subprocess.CompletedProcess(process.args, process.returncode, out, err)


def file_bytes(path):
    """A file's bytes; none while it does not exist (yet)."""
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return b""


def windows_path(path):
    """A Linux path as a Windows program under Wine sees it (drive Z: is the root)."""
    return "Z:" + path.replace("/", "\\")


class Checks:
    """Counts checks; every one prints a line, a failure with what was found. A script passes only
    when a check passed and none failed: one that checked nothing, skipped everything, or whose
    command line's words took none of its cases tested nothing, and its exit code says so."""

    def __init__(self):
        self.passed = 0
        self.failed = 0
        self.skipped = 0
        # The command line's words, for a script that selects its cases by them (wanted).
        self.words = sys.argv[1:]
        self.asked = 0
        self.taken = 0

    def check(self, what, ok, detail=""):
        ok = bool(ok)
        if ok:
            self.passed += 1
            print(f"ok   {what}")
        else:
            self.failed += 1
            print(f"FAIL: {what} {detail}".rstrip())
        return ok

    def case(self, what, function):
        """Runs a case that raises on failure; every failure is reported, then the next case runs."""
        start = time.monotonic()
        try:
            function()
        except Exception as e:  # noqa: BLE001 - a case's failure must not stop the others
            return self.check(what, False, f"{type(e).__name__}: {e}")
        return self.check(f"{what} ({time.monotonic() - start:.1f} s)", True)

    def skip(self, what, reason):
        """A case that could not run here: printed, and listed at the end of scripts/test."""
        self.skipped += 1
        print(f"skip {what}: {reason}")
        report("skips", f"{os.path.splitext(os.path.basename(sys.argv[0]))[0]} {what}: {reason}")

    def wanted(self, name):
        """Whether the case of this name runs: every case without words on the command line, else
        those whose names contain one of them. result() fails a run whose words took no case."""
        taken = not self.words or any(word in name for word in self.words)
        self.asked += 1
        self.taken += taken
        return taken

    def result(self):
        """Prints the count; the exit code for sys.exit."""
        print(f"{self.passed} passed, {self.failed} failed" + (f", {self.skipped} skipped" if self.skipped else ""))
        if self.failed:
            return 1
        if self.words and self.taken == 0 and self.asked:
            print(f"FAIL: the command line's words {self.words} take none of the cases")
            return 1
        if not self.passed:
            print("FAIL: no check passed: a run that " + ("only skipped" if self.skipped else "checked nothing")
                  + " tested nothing")
            return 1
        return 0


def run_cases(cases, required):
    """Runs (name, function) cases, only those whose names contain one of the command line's words
    when there are any, after checking that the program the cases run is built; the exit code."""
    checks = Checks()
    if not os.path.exists(required):
        checks.check(f"{os.path.basename(required)} is built", False, required)
        return checks.result()
    for name, case in cases:
        if checks.wanted(name):
            checks.case(name, case)
    return checks.result()



def pe_exports(module, objdump="x86_64-w64-mingw32-objdump"):
    """(export directory name, {name: ordinal} in table order) of a built module, read with the
    cross toolchain's objdump."""
    out = subprocess.run([objdump, "-p", module], capture_output=True, text=True, timeout=60, check=True).stdout
    name = re.search(r"^Name\s+[0-9a-fA-F]+\s+(\S+)", out, re.M)
    base = re.search(r"^Ordinal Base\s+(\d+)", out, re.M)
    exports = {}
    in_table = False
    for line in out.splitlines():
        if "[Ordinal/Name Pointer] Table" in line:
            in_table = True
            continue
        if in_table:
            m = re.match(r"\s*\[\s*(\d+)\]\s+(\S+)", line)
            if not m:
                break
            exports[m.group(2)] = int(m.group(1)) + (int(base.group(1)) if base else 0)
    return (name.group(1) if name else None), exports


def ffprobe(*args):
    """ffprobe's JSON answer about a media file (errors only on stderr)."""
    out = subprocess.run(["ffprobe", "-v", "error", "-of", "json", *args], capture_output=True, text=True,
                         timeout=60, check=True).stdout
    return json.loads(out)


def stream_end(path, selector):
    """End time of a stream (its last packet's time plus that packet's duration) and its packet count."""
    packets = ffprobe("-select_streams", selector, "-show_packets", path)["packets"]
    last = packets[-1]
    return float(last["pts_time"]) + float(last.get("duration_time", 0) or 0), len(packets)


def closed_port():
    """A loopback port nothing listens on (a connection to it is refused)."""
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def loopback_env(**extra):
    """The environment for a Windows test that speaks to a fixture server: WinInet follows a proxy
    from the environment, and these tests speak to loopback only."""
    env = dict(os.environ, **extra)
    for name in ("http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy"):
        env.pop(name, None)
    return env


class GTestRun:
    """A GoogleTest program's finished run as its output tells it. It passed when it exited 0, ran
    to its own end (GoogleTest's "[  PASSED  ] N", N its cases' [ OK ] lines) and passed at least
    one case: an exit code of 0 alone is also what a run of no case, or of skips alone, gives."""

    def __init__(self, run):
        self.code = run.returncode
        self.output = "\n".join(_text(data) for data in (run.stdout, run.stderr)).strip()
        self.log = CaseLog()
        for line in _text(run.stdout).replace("\r", "").splitlines():
            self.log.note(line)
        self.passed = self.log.passed()
        self.skipped = {c: self.log.reasons[c] for c, r in self.log.results.items() if r == "SKIPPED"}
        # The case that was running when the program ended failed with it.
        self.failed = [c for c, r in self.log.results.items() if r not in ("OK", "SKIPPED")] + (
            [self.log.current] if self.log.current else [])

    def ok(self, cases=None):
        """Passed, with `cases` cases when given."""
        return (self.code == 0 and not self.failed and self.log.ended_whole() and len(self.passed) > 0
                and (cases is None or len(self.passed) == cases))

    def list_skips(self, checks=None):
        """Each skipped case goes to the run's list of skips (a count of `checks` when given)."""
        for case, reason in self.skipped.items():
            if checks is None:
                print(f"skip {case}: {reason}")
                report("skips", f"{os.path.splitext(os.path.basename(sys.argv[0]))[0]} {case}: {reason}")
            else:
                checks.skip(case, reason)

    def __str__(self):
        return (f"exit {self.code}, {len(self.passed)} passed, {len(self.failed)} failed, {len(self.skipped)} skipped, "
                f"GoogleTest's count of passed cases: {self.log.summary}\n{self.output[-4000:]}")


def gtest_passed(run, cases=None):
    """Whether a GoogleTest program's run passed (GTestRun.ok), its skips listed."""
    result = GTestRun(run)
    result.list_skips()
    return result.ok(cases)


def gtest_checks(checks, exe, run):
    """Prints a GoogleTest program's output and counts each of its tests as one check, each skip as
    a skip, and the run's own end as one more."""
    print(_text(run.stdout))
    if _text(run.stderr).strip():
        print(_text(run.stderr))
    result = GTestRun(run)
    for case in result.passed:
        checks.check(case, True)
    for case in result.failed:
        checks.check(case, False)
    result.list_skips(checks)
    if not result.failed:
        checks.check(f"{exe} exits with 0, having passed its cases by its own count", result.ok(),
                     f"exit {result.code}, GoogleTest's count: {result.log.summary}, "
                     f"{len(result.passed)} cases passed")


def gtest_each(checks, exe_name, timeout=240):
    """Runs each test of a GoogleTest program in a process of its own and counts it as one check: a
    graph that hangs under Wine shows as that test's failure, not the whole program's. A skipped
    test is a skip; one test at least must pass."""
    exe = program(exe_name)
    listing = wine_run(exe, "--gtest_list_tests", timeout=120).stdout.decode("utf-8", "replace")
    suite, names = "", []
    for line in listing.splitlines():
        if line and not line.startswith(" "):
            suite = line.strip()
        elif line.strip() and suite:
            names.append(suite + line.strip().split()[0])
    checks.check(f"{exe_name} lists its tests", names, listing)
    skips = 0
    for name in names:
        try:
            result = GTestRun(wine_run(exe, f"--gtest_filter={name}", timeout=timeout))
        except subprocess.TimeoutExpired:
            checks.check(name, False, "timed out")
            continue
        if name in result.skipped and result.code == 0 and result.log.ended_whole():
            result.list_skips(checks)
            skips += 1
            continue
        ok = result.ok(1) and result.passed == [name]
        if not ok:
            print(result)
        checks.check(name, ok)
    if names:
        checks.check(f"{exe_name}: not every test skipped", skips < len(names))
