"""The test control through Wine's own tools: regsvr32 registers it (class, ProgIDs, control keys,
AppID, type library), cscript scripts it from JScript, and /u removes every key again."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "integration"))
import zctest  # noqa: E402

CLSID = "{0B659488-7827-455C-9C80-9E825C39F7FB}"
LIBID = "{A36474CA-C89D-4159-82FA-0622731C8DB8}"
APPID = "{66B34426-9A83-4315-9F5B-AC7831F9C762}"
CLASS_KEY = "HKCR\\CLSID\\" + CLSID
SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "testctl", "scripting.js")


def reg_query(key, *value):
    r = zctest.wine_run("reg", "query", key, *value, text=True, timeout=120)
    return r.returncode == 0, r.stdout


# Key (under the class key unless absolute), value (None: default), text the value must hold.
REGISTERED = [
    ("", None, "ZcTestControl Class"),
    ("", "AppID", APPID),
    ("\\InprocServer32", None, "ZcTestControl.dll"),
    ("\\InprocServer32", "ThreadingModel", "Apartment"),
    ("\\ProgID", None, "ZcTest.TestControl.1"),
    ("\\VersionIndependentProgID", None, "ZcTest.TestControl"),
    ("\\Version", None, "1.0"),
    ("\\Programmable", None, ""),
    ("\\Control", None, ""),
    ("\\ToolboxBitmap32", None, "ZcTestControl.dll, 103"),
    ("\\MiscStatus", None, "0"),
    ("\\MiscStatus\\1", None, "131473"),
    ("\\TypeLib", None, LIBID),
    ("HKCR\\ZcTest.TestControl.1\\CLSID", None, CLSID),
    ("HKCR\\ZcTest.TestControl\\CurVer", None, "ZcTest.TestControl.1"),
    ("HKCR\\AppID\\" + APPID, None, "ZcTestControl"),
    ("HKCR\\AppID\\ZcTestControl.dll", "AppID", APPID),
    ("HKCR\\TypeLib\\" + LIBID + "\\1.0", None, "ZcTestControlLib"),
]

GONE = [CLASS_KEY, "HKCR\\ZcTest.TestControl.1", "HKCR\\ZcTest.TestControl", "HKCR\\AppID\\" + APPID,
        "HKCR\\AppID\\ZcTestControl.dll", "HKCR\\TypeLib\\" + LIBID]


def main():
    checks = zctest.Checks()
    module = zctest.program("ZcTestControl.dll")
    try:
        r = zctest.wine_run("regsvr32", "/s", module, timeout=120)
        checks.check(f"regsvr32: exit {r.returncode}", r.returncode == 0, r.stdout + r.stderr)
        for key, value, text in REGISTERED:
            full = key if key.startswith("HKCR") else CLASS_KEY + key
            ok, out = reg_query(full, *(["/v", value] if value else ["/ve"]))
            checks.check(f"{full} {value or '(default)'} holds {text!r}", ok and text.lower() in out.lower(), out)
        r = zctest.wine_run("cscript", "//nologo", zctest.windows_path(SCRIPT), text=True, timeout=120)
        print(r.stdout.rstrip())
        checks.check(f"cscript: every script check passed (exit {r.returncode})",
                     r.returncode == 0 and "ok   method Add" in r.stdout, r.stderr)
    finally:
        r = zctest.wine_run("regsvr32", "/u", "/s", module, timeout=120)
    checks.check(f"regsvr32 /u: exit {r.returncode}", r.returncode == 0)
    for key in GONE:
        checks.check(f"{key} removed", not reg_query(key)[0])
    return checks.result()


if __name__ == "__main__":
    sys.exit(main())
