#!/usr/bin/env python3
"""The engine's device part against the fake capture devices under Wine: studio_dev_tests.exe, one
process a test (the last one runs a broadcast of the fake TV card)."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "integration"))
import zctest  # noqa: E402


def main():
    checks = zctest.Checks()
    zctest.gtest_each(checks, "studio_dev_tests.exe")
    return checks.result()


if __name__ == "__main__":
    sys.exit(main())
