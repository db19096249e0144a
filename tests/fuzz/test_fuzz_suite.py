#!/usr/bin/env python3
"""The mutation harness of bench/fuzz on 2,000 seeded inputs of every parser: no input may crash,
hang or grow the process past the memory bound. The harness's own output (inputs per second, each
finding and where its input was saved) is printed whole."""
import os
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "integration"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "bench", "fuzz"))
from zctest import program, windows_path, wine_run  # noqa: E402
import seeds  # noqa: E402

INPUTS = 2000
SEED = 20261213
# Small inputs keep the run short; bench/fuzz/run grows them to a megabyte.
MAX_BYTES = 16 * 1024
# Parsers left out of this run, each with the reason printed as a skip.
SKIPS = {}


def main():
    with tempfile.TemporaryDirectory(prefix="zc-fuzz-suite-") as work:
        generated = seeds.write(os.path.join(work, "seeds"))
        env = dict(os.environ, ZC_FUZZ_SEEDS=windows_path(generated),
                   ZC_FUZZ_SKIN_KIT=windows_path(os.path.join(generated, "skinkit")))
        # Kept after the run, so that a finding's input can be read again.
        findings = os.path.join(os.environ.get("ZC_BUILD_DIR", work), "fuzz-suite-findings")
        command = [program("fuzz_harness.exe"), "--inputs", INPUTS, "--seed", SEED,
                   "--out", windows_path(findings), "--time-ms", 20000, "--memory-mb", 1024,
                   "--max-bytes", MAX_BYTES, "--jobs", 2]
        if SKIPS:
            command += ["--skip", ",".join(f"{name}:{why}" for name, why in SKIPS.items())]
        run = wine_run(*command, env=env, text=True, timeout=560)
        sys.stdout.write(run.stdout)
        sys.stderr.write(run.stderr)
        if run.returncode != 0:
            print(f"FAILED: the harness ended with {run.returncode}")
            return 1
        print("PASSED")
        return 0


if __name__ == "__main__":
    sys.exit(main())
