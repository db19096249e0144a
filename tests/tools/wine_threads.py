"""Where a hung Windows program waits: its threads' stacks as winedbg prints them.

A hang that happened once in a long run is read from this print, so it is taken before the
program is killed.
"""
import os
import re
import subprocess

BACKTRACE_TIMEOUT = 120


def program_threads(wine_command, program, cwd=None):
    """The stacks of every thread of `program` (its file name) that runs in wine_command's
    prefix, or why there are none."""
    exe = os.path.basename(str(program)).lower()
    try:
        out = subprocess.run(list(wine_command) + ["winedbg", "--command", "bt all"], stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=BACKTRACE_TIMEOUT,
                             cwd=cwd).stdout.decode("utf-8", "replace")
    except (OSError, subprocess.SubprocessError) as e:
        return f"(no backtrace: {e})"
    blocks = re.split(r"\n(?=Backtracing for thread )", out.replace("\r", ""))
    mine = [b.rstrip() for b in blocks if b.startswith("Backtracing for thread") and exe in b.split("\n", 1)[0].lower()]
    return "\n".join(mine) or "(no thread of the program found)"
