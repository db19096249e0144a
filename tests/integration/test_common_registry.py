#!/usr/bin/env python3
"""Registry and folder helpers checked with Wine's own reg tool.

win32_probe writes values through the helpers; `reg query` must see the value types and
`reg export` (UTF-16 text) the Korean strings unharmed. Values written by `reg add` must read
back through the helpers. The folder lookups must follow the prefix's Shell Folders values.
"""
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zctest import Checks, program, wine_run, windows_path  # noqa: E402

PROBE = program("win32_probe.exe")
KEY = "Software\\ZevCastTest\\RegProbe-%d" % os.getpid()
FULL_KEY = "HKCU\\" + KEY

checks = Checks()
check = checks.check


def reg_query(key, value=None):
    """{name: (type, data)} of `reg query`; the default value is named ''."""
    args = ["reg", "query", key] + (["/v", value] if value else [])
    out = wine_run(*args).stdout.decode("latin-1")
    values = {}
    for line in out.splitlines():
        if not line.startswith("    "):
            continue
        parts = line.strip().split("    ")
        name = parts[0]
        if name == "(Default)":
            name = ""
        values[name] = (parts[1], parts[2] if len(parts) > 2 else "")
    return values


def reg_export(key, folder):
    path = os.path.join(folder, "export.reg")
    wine_run("reg", "export", key, windows_path(path), "/y")
    with open(path, "rb") as f:
        return f.read().decode("utf-16")


def read_lines(path):
    with open(path, encoding="utf-8") as f:
        return dict(line.split("=", 1) for line in f.read().splitlines() if "=" in line)


def main():
    with tempfile.TemporaryDirectory() as folder:
        try:
            # Written by the helpers, looked at by reg.
            check("probe write", wine_run(PROBE, "write", KEY).returncode == 0)
            values = reg_query(FULL_KEY)
            check("string type", values.get("sCastName", ("",))[0] == "REG_SZ", str(values))
            check("default value type", values.get("", ("",))[0] == "REG_SZ", str(values))
            check("dword", values.get("nVideoBps") == ("REG_DWORD", "0xc3500"), str(values))
            check("binary", values.get("Times") == ("REG_BINARY", "0102030405060708"), str(values))
            exported = reg_export(FULL_KEY, folder)
            check("Korean text survives", '"sCastName"="한국어 방송"' in exported, exported)
            check("Korean default value", '@="기본값"' in exported, exported)

            # Written by reg, read by the helpers.
            wine_run("reg", "add", FULL_KEY, "/v", "sFromReg", "/t", "REG_SZ", "/d", "외부 값", "/f")
            wine_run("reg", "add", FULL_KEY, "/v", "nFromReg", "/t", "REG_DWORD", "/d", "42", "/f")
            wine_run("reg", "add", FULL_KEY, "/v", "bFromReg", "/t", "REG_BINARY", "/d", "0a0bff", "/f")
            out = os.path.join(folder, "read.txt")
            check("probe read", wine_run(PROBE, "read", KEY, windows_path(out)).returncode == 0)
            lines = read_lines(out)
            check("string from reg", lines.get("sFromReg") == "외부 값", str(lines))
            check("dword from reg", lines.get("nFromReg") == "42", str(lines))
            check("binary from reg", lines.get("bFromReg") == "0a0bff", str(lines))
        finally:
            wine_run("reg", "delete", FULL_KEY, "/f")

        # Folder lookups follow the prefix's Shell Folders values, in their order.
        shell = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders"
        user = reg_query("HKCU\\" + shell)
        machine = reg_query("HKLM\\" + shell)
        out = os.path.join(folder, "folders.txt")
        check("probe folders", wine_run(PROBE, "folders", windows_path(out)).returncode == 0)
        lines = read_lines(out)

        base = None
        for name, values in (("Common AppData", user), ("AppData", user), ("Personal", user),
                             ("Personal", machine)):
            if name in values:
                base = values[name][1]
                break
        appdata = lines.get("appdata", "")
        check("appdata base", base is not None and appdata.startswith(base + "\\ZevCastTest\\Probe-"),
              "%r from %r" % (appdata, base))
        check("appdata ends in a backslash", appdata.endswith("\\"), appdata)
        check("appdata created", lines.get("appdata_created") == "1", str(lines))

        base = None
        for name, values in (("Common Documents", user), ("Personal", user), ("Personal", machine)):
            if name in values:
                base = values[name][1]
                break
        check("documents", lines.get("documents") == "%s\\ZevCastTest\\" % base,
              "%r from %r" % (lines.get("documents"), base))

        program_files = reg_query("HKLM\\Software\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir")
        check("program files", lines.get("programfiles") == program_files.get("ProgramFilesDir", ("", ""))[1],
              "%r vs %r" % (lines.get("programfiles"), program_files))

        # A link that points back up the tree (Wine shows a Unix symbolic link as a reparse
        # point, as Windows shows a junction): the walk returns and does not go through it.
        tree = os.path.join(folder, "tree")
        os.makedirs(os.path.join(tree, "sub"))
        for name in ("top.txt", os.path.join("sub", "deep.txt")):
            with open(os.path.join(tree, name), "w") as f:
                f.write("x")
        os.symlink(tree, os.path.join(tree, "sub", "loop"))
        out = os.path.join(folder, "found.txt")
        run = wine_run(PROBE, "find", windows_path(tree), windows_path(out), timeout=60)
        check("find under a looping link returns", run.returncode == 0, str(run.returncode))
        with open(out, encoding="utf-8") as f:
            found = sorted(f.read().splitlines())
        expected = sorted(windows_path(os.path.join(tree, name)) for name in ("top.txt", "sub/deep.txt"))
        check("find lists each file once, none through the link", found == expected, str(found))

    return checks.result()


if __name__ == "__main__":
    sys.exit(main())
