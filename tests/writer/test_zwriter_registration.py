"""zwriter.dll and a module built the same way around the recording test format: the exports keep
their plain names, Wine's regsvr32 registers and removes every writer class the module offers,
and the filter mapper finds each by its input types at MERIT_NORMAL."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "integration"))
import zctest  # noqa: E402

EXPORTS = ["DllCanUnloadNow", "DllGetClassObject", "DllRegisterServer", "DllUnregisterServer"]


def exported_names(module):
    """The names of the module's export table, in table order."""
    return list(zctest.pe_exports(module)[1])


def main():
    checks = zctest.Checks()
    probe = zctest.program("zwriter_registration_probe.exe")
    for name, minimum in (("zwriter.dll", 0), ("zwriter_testformat.dll", 1)):
        module = zctest.program(name)
        checks.check(f"{name} exports exactly {', '.join(EXPORTS)}", exported_names(module) == EXPORTS,
                     str(exported_names(module)))
        try:
            # Twice: a second registration replaces the first.
            for attempt in (1, 2):
                r = zctest.wine_run("regsvr32", "/s", module, timeout=120)
                checks.check(f"regsvr32 {name} (run {attempt}): exit {r.returncode}", r.returncode == 0)
            r = zctest.wine_run(probe, "registered", zctest.windows_path(module), minimum, text=True)
            print(r.stdout.rstrip())
            checks.check(f"{name} is registered as the mapper and COM see it", r.returncode == 0, r.stderr)
        finally:
            # Wildcard pins at MERIT_NORMAL would be offered to every other graph of the prefix.
            r = zctest.wine_run("regsvr32", "/u", "/s", module, timeout=120)
        checks.check(f"regsvr32 /u {name}: exit {r.returncode}", r.returncode == 0)
        r = zctest.wine_run(probe, "unregistered", zctest.windows_path(module), minimum, text=True)
        print(r.stdout.rstrip())
        checks.check(f"{name} is gone after regsvr32 /u", r.returncode == 0, r.stderr)
        r = zctest.wine_run("regsvr32", "/u", "/s", module, timeout=120)
        checks.check(f"a second regsvr32 /u {name}: exit {r.returncode}", r.returncode == 0)
    return checks.result()


if __name__ == "__main__":
    sys.exit(main())
