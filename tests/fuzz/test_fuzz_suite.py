#!/usr/bin/env python3
"""The mutation harness of bench/fuzz on a small seeded batch of every parser: no input may crash,
hang or grow the process past the memory bound. The harness's own output (inputs per second, each
finding and where its input was saved) is printed whole. Then the harness itself: one file fed to
one named parser says what the parser answered and how it ended, a crash, a hang and an overflow
included."""
import os
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "integration"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "bench", "fuzz"))
from zctest import Checks, program, windows_path, wine_run  # noqa: E402
import seeds  # noqa: E402

SEED = 20261213
# Small inputs keep the run short; bench/fuzz/run grows them to a megabyte.
MAX_BYTES = 16 * 1024
# Inputs per parser. The parsers that read through a loopback server, start a demuxer's threads or
# retext windows per input read fewer, so that the whole stays near two minutes.
INPUTS = 2000
FEWER = {"mediaurl": 40, "ogg": 100, "avi": 60, "mp4": 60, "vobsubrar": 100, "controlid": 300, "lang": 300,
         "mediafile": 400}
# Parsers left out of this run, each with the reason printed as a skip.
SKIPS = {}

# --file: (what, parser, file's bytes, extra options, exit status, a line the output must hold)
FILE_CASES = [
    ("the named parser reads the file", "mediafile", b"OggS" + bytes(60), [], 0, "kind 0x00000401"),
    ("a file it refuses ends normally", "launchercmd", b"<TALAUNCHER_PARAM/>", [], 0, "code 3"),
    ("a picture a decoder would make gigabytes of is refused within a small bound", "bmp",
     seeds.hostile.jpeg(16000, 16000, "junk"), ["--memory-mb", "200"], 0, "refused"),
    ("a crash is reported", "selftest", b"crash", [], 1, "ended: crash (exception 0xC0000005)"),
    ("a hang is reported", "selftest", b"hang", ["--time-ms", "300"], 1, "ended: hang (over 300 ms)"),
    ("an overflow is reported", "selftest", b"memory", ["--memory-mb", "200"], 1,
     "ended: memory (working set over 200 MB)"),
]


def mutation_runs(checks, env, work):
    # Kept after the run, so that a finding's input can be read again.
    findings = os.path.join(os.environ.get("ZC_BUILD_DIR", work), "fuzz-suite-findings")
    command = [program("fuzz_harness.exe"), "--inputs", INPUTS, "--seed", SEED,
               "--inputs-of", ",".join(f"{name}:{n}" for name, n in FEWER.items()),
               "--out", windows_path(findings), "--time-ms", 20000, "--memory-mb", 1024,
               "--max-bytes", MAX_BYTES, "--jobs", 2]
    for name, why in SKIPS.items():
        checks.skip(name, why)
    if SKIPS:
        command += ["--skip", ",".join(f"{name}:{why}" for name, why in SKIPS.items())]
    run = wine_run(*command, env=env, text=True, timeout=560)
    sys.stdout.write(run.stdout)
    sys.stderr.write(run.stderr)
    checks.check("every parser's inputs: no finding", run.returncode == 0, f"the harness ended with {run.returncode}")


def file_runs(checks, env, work):
    for what, parser, data, options, status, line in FILE_CASES:
        path = os.path.join(work, parser + ".bin")
        with open(path, "wb") as f:
            f.write(data)
        run = wine_run(program("fuzz_harness.exe"), "--file", windows_path(path), "--parser", parser, *options,
                       env=env, text=True, timeout=120)
        checks.check(what, run.returncode == status and any(line in text for text in run.stdout.splitlines()),
                     f"exit {run.returncode}, output:\n{run.stdout}{run.stderr}")
    run = wine_run(program("fuzz_harness.exe"), "--file", windows_path(path), "--parser", "nosuch", env=env,
                   text=True, timeout=60)
    checks.check("an unknown parser is named with the parsers there are",
                 run.returncode == 2 and "mediafile" in run.stderr, f"exit {run.returncode}: {run.stderr}")


def main():
    checks = Checks()
    with tempfile.TemporaryDirectory(prefix="zc-fuzz-suite-") as work:
        generated = seeds.write(os.path.join(work, "seeds"))
        env = dict(os.environ, ZC_FUZZ_SEEDS=windows_path(generated),
                   ZC_FUZZ_SKIN_KIT=windows_path(os.path.join(generated, "skinkit")))
        file_runs(checks, env, work)
        mutation_runs(checks, env, work)
    return checks.result()


if __name__ == "__main__":
    sys.exit(main())
