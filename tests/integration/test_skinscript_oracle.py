#!/usr/bin/env python3
"""Checks the skin script engine's arithmetic against a model written here.

Generates expressions of the grammar the parser accepts (its splits at the rightmost '+'/'-' and
'*'/'/'/'%' and the leftmost comparison see tokens inside parentheses too, so the right operand of
an additive holds no '+'/'-' at all, and so on), evaluates them with the model (32-bit wrapping,
truncation toward zero, C remainder, int/double promotion, the engine's error codes) and compares
with what zxscript_probe.exe computes.
"""
import math
import os
import random
import struct
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zctest import Checks, program, wine_run, windows_path  # noqa: E402

COUNT = 2000
SEED = 20261212
INT_MIN = -2 ** 31


class ScriptError(Exception):
    def __init__(self, code):
        super().__init__(code)
        self.code = code


def wrap(x):
    x &= 0xFFFFFFFF
    return x - 2 ** 32 if x >= 2 ** 31 else x


def literal(rng):
    kind = rng.random()
    if kind < 0.55:
        choice = rng.random()
        if choice < 0.5:
            v = rng.randint(0, 20)
        elif choice < 0.8:
            v = rng.randint(0, 2 ** 31 - 1)
        else:
            v = rng.randint(0, 2 ** 32 - 1)
            return (f"0x{v:x}", ("i", wrap(v)))
        return (str(v), ("i", v))
    if kind < 0.95:
        forms = [("1.5", 1.5), (".25", 0.25), ("2.", 2.0), ("0x1.8", 1.5), ("0.0", 0.0),
                 ("3.75", 3.75), ("1000000.5", 1000000.5), ("0b1.1", 1.5)]
        text, v = rng.choice(forms)
        return (text, ("d", v))
    s = rng.choice(["", "a", "ab", "AB", "x y"])
    return (f'"{s}"', ("s", s))


# A node: (text, tokens it holds, evaluator). Tokens are the operator characters the parser's
# range searches could stumble on.
def gen(rng, depth, level):
    if depth <= 0 or rng.random() < 0.25:
        text, value = literal(rng)
        return text, set(), ("lit", value)
    if level == "cmp":
        if rng.random() < 0.3:
            left = gen_until(rng, depth - 1, "add", lambda t: not t & {"cmp"})
            right = gen(rng, depth - 1, "add")
            op = rng.choice(["==", "!=", "<=", ">=", "<", ">"])
            return f"{left[0]} {op} {right[0]}", left[1] | right[1] | {"cmp"}, ("bin", op, left[2], right[2])
        return gen(rng, depth, "add")
    if level == "add":
        if rng.random() < 0.5:
            left = gen(rng, depth - 1, "add")
            right = gen_until(rng, depth - 1, "mul", lambda t: not t & {"add"})
            op = rng.choice(["+", "-"])
            return f"{left[0]} {op} {right[0]}", left[1] | right[1] | {"add"}, ("bin", op, left[2], right[2])
        return gen(rng, depth, "mul")
    if level == "mul":
        if rng.random() < 0.5:
            left = gen(rng, depth - 1, "mul")
            right = gen_until(rng, depth - 1, "unary", lambda t: not t & {"mul"})
            op = rng.choice(["*", "/", "%"])
            return f"{left[0]} {op} {right[0]}", left[1] | right[1] | {"mul"}, ("bin", op, left[2], right[2])
        return gen(rng, depth, "unary")
    if level == "unary":
        r = rng.random()
        if r < 0.2:
            operand = gen(rng, depth - 1, "unary")
            return f"-{operand[0]}", operand[1] | {"add"}, ("neg", operand[2])
        if r < 0.3:
            operand = gen(rng, depth - 1, "unary")
            return f"!{operand[0]}", operand[1], ("not", operand[2])
        if r < 0.6:
            inner = gen(rng, depth - 1, "cmp")
            return f"({inner[0]})", inner[1], inner[2]
        text, value = literal(rng)
        return text, set(), ("lit", value)
    raise AssertionError(level)


def gen_until(rng, depth, level, ok):
    for _ in range(50):
        node = gen(rng, depth, level)
        if ok(node[1]):
            return node
    text, value = literal(rng)
    return text, set(), ("lit", value)


def evaluate(node):
    kind = node[0]
    if kind == "lit":
        return node[1]
    if kind in ("neg", "not"):
        t, v = evaluate(node[1])
        if t == "i":
            return ("i", wrap(-v)) if kind == "neg" else ("i", 1 if v == 0 else 0)
        if t == "d":
            return ("d", -v) if kind == "neg" else ("d", 1.0 if v == 0.0 else 0.0)
        raise ScriptError(301)
    _, op, ln, rn = node
    lt, lv = evaluate(ln)
    rt, rv = evaluate(rn)
    if lt == "s" and rt == "s":
        if op == "+":
            return ("s", lv + rv)
        if op in ("==", "!="):
            return ("i", int((lv == rv) == (op == "==")))
        raise ScriptError(302)
    if lt == "s" or rt == "s":
        raise ScriptError(301)
    compare = {"==": lambda a, b: a == b, "!=": lambda a, b: a != b, "<=": lambda a, b: a <= b,
               ">=": lambda a, b: a >= b, "<": lambda a, b: a < b, ">": lambda a, b: a > b}
    if op in compare:
        return ("i", int(compare[op](float(lv) if lt == "d" or rt == "d" else lv,
                                     float(rv) if lt == "d" or rt == "d" else rv)))
    if lt == "i" and rt == "i":
        if op == "+":
            return ("i", wrap(lv + rv))
        if op == "-":
            return ("i", wrap(lv - rv))
        if op == "*":
            return ("i", wrap(lv * rv))
        if rv == 0:
            raise ScriptError(303)
        if rv == -1:
            return ("i", wrap(-lv)) if op == "/" else ("i", 0)
        q = abs(lv) // abs(rv)
        if (lv < 0) != (rv < 0):
            q = -q
        return ("i", q) if op == "/" else ("i", lv - rv * q)
    a, b = float(lv), float(rv)
    if op == "+":
        return ("d", a + b)
    if op == "-":
        return ("d", a - b)
    if op == "*":
        return ("d", a * b)
    if b == 0.0:
        raise ScriptError(303)
    return ("d", a / b) if op == "/" else ("d", math.fmod(a, b))


def expected_line(node):
    try:
        t, v = evaluate(node)
    except ScriptError as e:
        return f"e {e.code}"
    except (OverflowError, ValueError):  # outside what doubles hold: not a case
        return None
    if t == "i":
        return f"i {v}"
    if t == "d":
        if math.isnan(v):
            return "nan"
        return "d " + struct.pack(">d", v).hex()
    return f"s {len(v)}:{v}"


def main():
    checks = Checks()
    rng = random.Random(SEED)
    cases = []
    while len(cases) < COUNT:
        text, _, node = gen(rng, rng.randint(1, 6), "cmp")
        want = expected_line(node)
        if want is not None:
            cases.append((text + ";", want))
    with tempfile.TemporaryDirectory(prefix="zc-zxs-") as folder:
        path = os.path.join(folder, "expressions.txt")
        with open(path, "wb") as f:
            f.write("\n".join(text for text, _ in cases).encode("utf-16-le"))
        run = wine_run(program("zxscript_probe.exe"), windows_path(path), text=True, timeout=240)
    checks.check("zxscript_probe runs", run.returncode == 0, f"exit {run.returncode}: {run.stderr.strip()}")
    lines = run.stdout.splitlines()
    checks.check("one outcome per expression", len(lines) == len(cases), f"{len(lines)} lines")
    wrong = []
    for (text, want), got in zip(cases, lines):
        if want == "nan":
            ok = got.startswith("d ") and math.isnan(struct.unpack(">d", bytes.fromhex(got[2:]))[0])
        else:
            ok = got == want
        if not ok:
            wrong.append(f"{text!r}: got {got!r}, expected {want!r}")
    checks.check(f"{len(cases)} expressions agree with the model", not wrong, "\n" + "\n".join(wrong[:20]))
    kinds = {want.split()[0] for _, want in cases}
    checks.check("the sample holds ints, doubles, texts and errors", {"i", "d", "s", "e"} <= kinds, str(kinds))
    return checks.result()


if __name__ == "__main__":
    sys.exit(main())
