"""When a program is started again: the one rule of both test runners (gtest_batch.py and
zctest.wine_run).

Wine now and then loses a process while starting it, before any of the program's code runs. No
length of time tells that apart from a program that fails at once on purpose (a probe that exits 3
takes 0.05 s), so the rule rests on positive signs instead. Every program built under tests/ and
bench/ links tests/support/start_mark.c, whose static constructor runs before any other code of the
program and creates the file that the environment variable ZC_START_MARK names. A program that
ended without that file and printed nothing of its own (only Wine's lines, or none) never ran: it is
started once more when Wine's own exit code for a lost start (1) or Wine's own start-up message says
so. A program that made its mark, or printed a line of its own, is never started again, whatever it
did next: the mark can fail unseen (a path Wine cannot reach), its output cannot.

Programs that are not ours (Wine's reg, regsvr32, cscript, winepath, the studio that ships) cannot
make the mark: for them only Wine's own start-up message counts, and only when the program printed
nothing of its own. A silent exit code of such a program is its answer (reg query of a missing key
exits 1 at once).

A silent exit 1 of ours without the mark is the one case the output cannot decide: scripts/test
first starts a probe (`start_mark.py check EMULATOR... PROGRAM`) and stops when the mark is not
made where the runners ask for it, as every such failure would then be taken for a lost start.
"""
import mmap
import os
import re
import subprocess
import sys
import tempfile

ENV = "ZC_START_MARK"
# Where the marks go when not in the temporary folder. The road test points it beyond Wine's reach;
# moving TMPDIR instead would move Wine's server folder too, and a program started so would get a
# Wine server and a desktop of its own, in front of every later test's windows.
DIR_ENV = "ZC_START_MARK_DIR"
# The name as the program holds it (a wide string): the sign that a program makes the mark.
_NAME_IN_PROGRAM = ENV.encode("utf-16-le")
# What Wine's loader and server exit with when they give up on a process they were starting.
WINE_LOST_EXIT_CODE = 1
# Wine's debug lines start with the thread's id once the process is set up ("0024:err:module:..."),
# before that without it, and with the process's id and a time stamp when WINEDEBUG asks for them.
_DEBUG_HEADER = r"(?:[0-9a-f.]+:)*"
# What Wine itself prints when it cannot start a process (the programs print none of these); a
# crash ("wine: Unhandled page fault ...") is the program's, not a start's.
WINE_START_FAILURE = re.compile(r"^(wine: (?!Unhandled)|wine client error|wineserver: |" + _DEBUG_HEADER +
                                r"err:module:|preloader: |Application could not be started)", re.M)
# Every line that Wine prints of its own accord, before a program runs or beside it: the start-up
# messages above and the debug channels' lines (fixme, err, warn, trace). Anything else is the
# program's, a crash's report included.
WINE_OWN = re.compile(WINE_START_FAILURE.pattern + "|^" + _DEBUG_HEADER + r"(?:fixme|err|warn|trace):", re.M)
# Also the words of every rerun's line in the run's report, which scripts/test prints at its end.
LOST = "Wine lost the process while starting it"
REPORT_KIND = "start-lost"

_makes = {}


def printed_own(output):
    """Whether a program printed a line of its own: one that is neither blank nor Wine's."""
    return any(line.strip() and not WINE_OWN.match(line) for line in (output or "").splitlines())


def makes_mark(program):
    """Whether a program file is one of ours that makes the start-up mark (read once per build of
    it); False for a program that is not a file here (a Windows command such as reg)."""
    try:
        st = os.stat(program)
    except (OSError, TypeError, ValueError):
        return False
    key = (os.path.abspath(program), st.st_size, st.st_mtime_ns)
    if key not in _makes:
        try:
            with open(program, "rb") as f, mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ) as data:
                _makes[key] = data.find(_NAME_IN_PROGRAM) >= 0
        except (OSError, ValueError):
            _makes[key] = False
    return _makes[key]


class Start:
    """One start of a program: the mark it is asked to make, and whether Wine lost it."""

    def __init__(self, program):
        self.program = str(program)
        self.ours = makes_mark(self.program)
        self.path = None
        if self.ours:
            fd, self.path = tempfile.mkstemp(prefix="zc-start-", suffix=".mark", dir=os.environ.get(DIR_ENV) or None)
            os.close(fd)
            os.unlink(self.path)

    def env(self, base=None):
        """The environment to start the program with: `base` (or this one's) and the mark's name as
        the program sees it."""
        env = dict(os.environ if base is None else base)
        if self.ours:
            env[ENV] = "Z:" + os.path.abspath(self.path).replace("/", "\\")
        return env

    def marked(self):
        return self.ours and os.path.exists(self.path)

    def lost(self, code, output):
        """Whether Wine lost the process while starting it, from its exit code and all it printed
        (text)."""
        if code == 0 or printed_own(output):
            return False
        said = WINE_START_FAILURE.search(output or "") is not None
        if self.ours:
            return not self.marked() and (code == WINE_LOST_EXIT_CODE or said)
        return said

    def sign(self):
        """How the first try ended, in the words of the report."""
        if not self.ours:
            return "Wine's start-up message, no output of the program"
        return "no start-up mark"

    def close(self):
        if self.path:
            try:
                os.unlink(self.path)
            except FileNotFoundError:
                pass

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def check(command):
    """Starts a program of ours that exits 0 at once (the last word of `command`, after the
    emulator): None when it made its mark, else what went wrong. A start of the probe that Wine lost
    is tried once more, as the runners would."""
    program = command[-1]
    if not makes_mark(program):
        return f"{program} does not make the start-up mark (is it built?)"
    for _ in range(2):
        with Start(program) as start:
            run = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                 stderr=subprocess.STDOUT, env=start.env(), cwd=os.path.dirname(program) or None,
                                 timeout=120)
            output = run.stdout.decode("utf-8", "replace").strip()
            if start.marked():
                return None
            name = os.path.basename(program)
            if run.returncode == 0:
                return (f"{name} ran and made no start-up mark at {start.path} ({ENV}={start.env()[ENV]}): a "
                        f"Windows program cannot create a file there, and a test that fails at once could not be "
                        f"told from a start that Wine lost. Set {DIR_ENV} (else TMPDIR) to a folder that Wine "
                        f"reaches through drive Z:.")
            if not start.lost(run.returncode, output):
                return f"{name} failed (exit code {run.returncode}) and made no start-up mark: {output or '(no output)'}"
    return f"Wine lost both starts of {name} (exit code {run.returncode}): {output or '(no output)'}"


if __name__ == "__main__":
    if sys.argv[1:2] != ["check"] or len(sys.argv) < 4:
        sys.exit("usage: start_mark.py check EMULATOR... PROGRAM")
    problem = check(sys.argv[2:])
    if problem:
        sys.exit(f"start_mark: {problem}")
