"""Where a hung Windows program waits: its threads' stacks as winedbg prints them.

A hang that happened once in a long run is read from this print, so it is taken before the
program is killed.
"""
import os
import re
import signal
import subprocess

# winedbg walks every process of the prefix, each one's threads and their stacks: on a loaded
# machine, with other tests' programs in the prefix, that takes minutes. Its end is what is waited
# for; this only bounds a winedbg that itself hangs.
BACKTRACE_TIMEOUT = 900


def program_threads(wine_command, program, cwd=None):
    """The stacks of every thread of `program` (its file name) that runs in wine_command's
    prefix, or why there are none."""
    exe = os.path.basename(str(program)).lower()
    try:
        winedbg = subprocess.Popen(list(wine_command) + ["winedbg", "--command", "bt all"], stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT, cwd=cwd, start_new_session=True)
    except OSError as e:
        return f"(no backtrace: {e})"
    late = ""
    try:
        out, _ = winedbg.communicate(timeout=BACKTRACE_TIMEOUT)
    except subprocess.TimeoutExpired:
        # What it printed so far (communicate keeps it) may hold the program's threads all the same.
        try:
            os.killpg(winedbg.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        out, _ = winedbg.communicate()
        late = f"\n(winedbg still ran after {BACKTRACE_TIMEOUT} s)"
    blocks = re.split(r"\n(?=Backtracing for thread )", out.decode("utf-8", "replace").replace("\r", ""))
    mine = [b.rstrip() for b in blocks if b.startswith("Backtracing for thread") and exe in b.split("\n", 1)[0].lower()]
    return ("\n".join(mine) or "(no thread of the program found)") + late
