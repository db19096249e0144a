"""When a program is started again: the one rule of both test runners (gtest_batch.py and
zctest.wine_run).

Wine now and then loses a process while starting it, before any of the program's code runs. No
length of time tells that apart from a program that fails at once on purpose (a probe that exits 3
takes 0.05 s), so the rule rests on a positive sign instead. Every program built under tests/ and
bench/ links tests/support/start_mark.c, whose static constructor runs before any other code of the
program and creates the file that the environment variable ZC_START_MARK names. A program that
ended without that file never ran: it is started once more when Wine's own exit code for a lost
start (1) or Wine's own start-up message says so. A program that made its mark is never started
again, whatever it did next.

Programs that are not ours (Wine's reg, regsvr32, cscript, winepath, the studio that ships) cannot
make the mark: for them only Wine's own start-up message counts, and only when the program printed
nothing of its own. A silent exit code of such a program is its answer (reg query of a missing key
exits 1 at once).
"""
import mmap
import os
import re
import tempfile

ENV = "ZC_START_MARK"
# The name as the program holds it (a wide string): the sign that a program makes the mark.
_NAME_IN_PROGRAM = ENV.encode("utf-16-le")
# What Wine's loader and server exit with when they give up on a process they were starting.
WINE_LOST_EXIT_CODE = 1
# What Wine itself prints when it cannot start a process (the programs print none of these); a
# crash ("wine: Unhandled page fault ...") is the program's, not a start's.
WINE_START_FAILURE = re.compile(r"^(wine: (?!Unhandled)|wine client error|wineserver: |err:module:|preloader: |"
                                r"Application could not be started)", re.M)
# Also the words of every rerun's line in the run's report, which scripts/test prints at its end.
LOST = "Wine lost the process while starting it"
REPORT_KIND = "start-lost"

_makes = {}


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
            fd, self.path = tempfile.mkstemp(prefix="zc-start-", suffix=".mark")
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
        if code == 0:
            return False
        said = WINE_START_FAILURE.search(output or "") is not None
        if self.ours:
            return not self.marked() and (code == WINE_LOST_EXIT_CODE or said)
        own = [line for line in (output or "").splitlines() if line.strip() and not WINE_START_FAILURE.search(line)]
        return said and not own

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
