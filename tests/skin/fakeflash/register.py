"""Registers the Flash stand-in with Wine's regsvr32 in the test prefix (Wine has no Flash of its
own, so nothing is displaced)."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "integration"))
import zctest  # noqa: E402

r = zctest.wine_run("regsvr32", "/s", zctest.program("ZcFakeFlash.dll"), timeout=120)
checks = zctest.Checks()
checks.check(f"regsvr32 registers ZcFakeFlash.dll: exit {r.returncode}", r.returncode == 0,
             (r.stdout + r.stderr).decode(errors="replace"))
sys.exit(checks.result())
