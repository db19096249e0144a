"""The framework's application object on its own WinMain: ExitInstance after a refused start,
and an accelerator turned into a command before dispatch. The probe's exit code says it all."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "integration"))
from zctest import Checks, program, wine_run  # noqa: E402


def main():
    checks = Checks()
    probe = program("framework_app_probe.exe")
    cases = [  # (arguments, exit code, what it means)
        (["init-fails"], 41, "a refused InitInstance still runs ExitInstance, once, for the exit code"),
        (["accel", "two words", "end"], 0, "Ctrl+R became the main window's command and ended the loop"),
    ]
    for args, expected, what in cases:
        rc = wine_run(probe, *args, timeout=120).returncode
        checks.check(f"{what}: exit {rc}", rc == expected, f"(expected {expected})")
    return checks.result()


if __name__ == "__main__":
    sys.exit(main())
