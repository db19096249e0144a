#!/usr/bin/env python3
"""Checks the regular-expression engine against Python's re on patterns drawn from a grammar.

The grammar covers what both engines read alike: literals over {a, b, c}, '.', sets and negated
sets with ranges, '*', '+', '?', '|', groups, '^', '$' and escaped punctuation. Subjects are short
strings over the same characters. regexp_probe.exe matches every case in one run under Wine; here
re.search does the same (with DOTALL, and '$' as \\Z), and match or no match, every group's span
and the group count must agree. The grammar puts no '*' or '+' on what can match the empty string
(the engine refuses those as written) and patterns Python rejects are left out, so every compile
error of the engine fails the check. A second, smaller set runs with ignore case (no sets there: inside a set the
engine keeps letters as written, Python does not).
"""
import os
import random
import re
import sys
import tempfile
import warnings

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zctest import Checks, program, wine_run, windows_path  # noqa: E402

SEED = 1125
PATTERNS = 900
FOLDED_PATTERNS = 250
SUBJECTS_PER_PATTERN = 5
PUNCTUATION = ".*+?()[]|^$\\"
SET_MEMBERS = "abc.*+?()|$"


class Grammar:
    """Draws patterns, keeping track of what can match the empty string: '*' and '+' go only on
    atoms that cannot (the engine refuses the others, Python does not), and a repetition never
    follows another (Python reads "*?" as a lazy star)."""

    def __init__(self, rnd, with_sets):
        self.rnd = rnd
        self.with_sets = with_sets
        self.groups = 0

    def pattern(self):
        self.groups = 0
        return self.alternatives(0)[0]

    def alternatives(self, depth):
        """(text, has width): an alternation has width when every alternative has."""
        branches = [self.sequence(depth) for _ in range(self.rnd.choice([1, 1, 1, 2, 2, 3]))]
        return "|".join(t for t, _ in branches), all(w for _, w in branches)

    def sequence(self, depth):
        pieces = [self.piece(depth) for _ in range(self.rnd.randint(0, 4))]
        return "".join(t for t, _ in pieces), any(w for _, w in pieces)

    def piece(self, depth):
        text, width = self.atom(depth)
        repeat = self.rnd.choice(["", "", "", "*", "+", "?"] if width else ["", "", "?"])
        return text + repeat, width and repeat in ("", "+")

    def atom(self, depth):
        r = self.rnd.random()
        if r < 0.45:
            return self.rnd.choice("abc"), True
        if r < 0.53:
            return ".", True
        if r < 0.63 and self.with_sets:
            return self.bracket(), True
        if r < 0.75 and depth < 3 and self.groups < 9:
            self.groups += 1
            text, width = self.alternatives(depth + 1)
            return "(" + text + ")", width
        if r < 0.80:
            return "^", False
        if r < 0.85:
            return "$", False
        return "\\" + self.rnd.choice(PUNCTUATION), True

    def bracket(self):
        members = []
        if self.rnd.random() < 0.15:
            members.append("]")
        for _ in range(self.rnd.randint(1, 3)):
            if self.rnd.random() < 0.3:
                start = self.rnd.choice("abc")
                end = self.rnd.choice("abc")
                if start > end:
                    start, end = end, start
                members.append(start + "-" + end)
                # A member right after a range keeps the next '-' from reading as another range.
                members.append(self.rnd.choice("abc"))
            else:
                members.append(self.rnd.choice(SET_MEMBERS))
        if self.rnd.random() < 0.1:
            members.append("-")
        negate = "^" if self.rnd.random() < 0.3 else ""
        return "[" + negate + "".join(members) + "]"


def subject(rnd, letters):
    alphabet = letters * 4 + ".*()[|$^\\"
    return "".join(rnd.choice(alphabet) for _ in range(rnd.randint(0, 12)))


def python_pattern(pattern):
    """The same expression for Python: '$' outside a set means the subject's end."""
    out, i, in_set = [], 0, False
    while i < len(pattern):
        ch = pattern[i]
        if in_set:
            out.append(ch)
            if ch == "]" and not set_start:
                in_set = False
            set_start = False
            if ch == "^" and pattern[i - 1] == "[":
                set_start = True
        elif ch == "\\":
            out.append(pattern[i:i + 2])
            i += 1
        elif ch == "[":
            in_set, set_start = True, True
            out.append(ch)
        elif ch == "$":
            out.append(r"\Z")
        else:
            out.append(ch)
        i += 1
    return "".join(out)


def expected(compiled, text):
    """The probe's line for Python's result."""
    m = compiled.search(text)
    if not m:
        return "N"
    spans = [m.span(0)] + [m.span(g) for g in range(1, compiled.groups + 1)]
    spans += [(-1, -1)] * (10 - len(spans))
    count = 0
    while count < 10 and spans[count][0] >= 0:
        count += 1
    return "M " + str(count - 1) + "".join(f" {s} {e}" for s, e in spans)


def make_cases():
    rnd = random.Random(SEED)
    cases = []
    for flags, total, letters in (("-", PATTERNS, "abc"), ("i", FOLDED_PATTERNS, "abcABC")):
        grammar = Grammar(rnd, with_sets=flags == "-")
        for _ in range(total):
            pattern = grammar.pattern()
            try:
                with warnings.catch_warnings():
                    warnings.simplefilter("ignore")
                    compiled = re.compile(python_pattern(pattern),
                                          re.DOTALL | (re.IGNORECASE if flags == "i" else 0))
            except re.error:
                continue
            for _ in range(SUBJECTS_PER_PATTERN):
                text = subject(rnd, letters)
                cases.append((flags, pattern, text, expected(compiled, text)))
    return cases


def main():
    checks = Checks()
    cases = make_cases()
    with tempfile.TemporaryDirectory(prefix="zc-regexp-") as folder:
        path = os.path.join(folder, "cases.txt")
        with open(path, "w", encoding="utf-8", newline="\n") as f:
            for flags, pattern, text, _ in cases:
                f.write(f"{flags}\t{pattern}\t{text}\n")
        run = wine_run(program("regexp_probe.exe"), windows_path(path), text=True, timeout=240)
    checks.check("regexp_probe runs", run.returncode == 0, f"exit {run.returncode}: {run.stderr.strip()}")
    lines = run.stdout.splitlines()
    checks.check("one result per case", len(lines) == len(cases), f"{len(lines)} results for {len(cases)} cases")

    wrong = [f"  {flags} {pattern!r} on {text!r}: got {got!r}, Python {want!r}"
             for (flags, pattern, text, want), got in zip(cases, lines) if got != want]
    checks.check(f"{len(cases)} cases agree with Python", not wrong,
                 f"{len(wrong)} differ:\n" + "\n".join(wrong[:25]))
    return checks.result()


if __name__ == "__main__":
    sys.exit(main())
