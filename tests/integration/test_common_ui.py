#!/usr/bin/env python3
"""Message boxes and system dialogs answered from another process, the folder picker starting at
its initial folder, and the OS version code under the Windows versions Wine's own `reg` sets for
one program.

common_ui_probe shows a box; zc_dialog_tool (tests/support) finds it, prints its title, text and
buttons and presses one; the probe prints the result the box returned.
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zctest import Checks, program, wine_command, wine_run  # noqa: E402

PROBE = program("common_ui_probe.exe")
TOOL = program("zc_dialog_tool.exe")
APP_KEY = "HKCU\\Software\\Wine\\AppDefaults\\common_ui_probe.exe"

checks = Checks()


def lines(output):
    return output.decode("utf-8", "replace").splitlines()


def answer(probe_args, tool_args):
    """Runs the probe and the tool side by side: (probe lines, tool lines, tool exit code)."""
    probe = subprocess.Popen(wine_command() + [PROBE] + probe_args, stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        tool = wine_run(TOOL, "--timeout", "90000", *tool_args, timeout=150)
        out, _ = probe.communicate(timeout=150)
    finally:
        if probe.poll() is None:
            probe.kill()
            probe.wait()
    return lines(out), lines(tool.stdout), tool.returncode


def case_box(lang, press, buttons, result):
    def run():
        probe, tool, code = answer(["box", str(lang)], ["--press", press, "--wait-gone"])
        assert code == 0, f"tool exit {code}: {tool}"
        assert "title: ZevCast" in tool, tool
        assert "text: 방송을 시작할까요?" in tool, tool
        shown = [line.split(": ", 1)[1] for line in tool if line.startswith("button ")]
        assert shown == buttons, shown
        assert f"result {result}" in probe, probe
    checks.case(f"box in language {lang} answered with {press!r}", run)


case_box(1042, "아니요", ["예", "아니요"], 7)
case_box(1041, "はい", ["はい", "いいえ"], 6)
case_box(1033, "No", ["&Yes", "&No"], 7)


def narrow_box():
    probe, tool, code = answer(["narrowbox"], ["--title", "ZevCast Launcher", "--key", "escape", "--wait-gone"])
    assert code == 0, f"tool exit {code}: {tool}"
    assert "text: Setup finished" in tool, tool
    assert "result 2" in probe, probe


checks.case("the narrow box shows its ANSI texts and takes Escape", narrow_box)


def system_box():
    probe, tool, code = answer(["sysbox"], ["--class", "#32770", "--title", "System caption",
                                            "--press", "Cancel", "--wait-gone"])
    assert code == 0, f"tool exit {code}: {tool}"
    assert "text: System text" in tool, tool
    assert "result 2" in probe, probe


checks.case("a system message box found by class and title", system_box)


def folder_picker(initial, press, expected):
    def run():
        probe = subprocess.Popen(wine_command() + [PROBE, "folder", initial],
                                 stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            first = probe.stdout.readline().decode().split()
            assert first[:1] == ["pid"], first
            tool = wine_run(TOOL, "--pid", first[1], "--class", "#32770", "--timeout", "90000",
                            "--press", press, "--wait-gone", timeout=150)
            assert tool.returncode == 0, f"tool exit {tool.returncode}: {lines(tool.stdout)}"
            out, _ = probe.communicate(timeout=150)
        finally:
            if probe.poll() is None:
                probe.kill()
                probe.wait()
        chosen = [line[len("folder "):] for line in lines(out) if line.startswith("folder")]
        assert [c.lower() for c in chosen] == [expected.lower()], (chosen, expected)
    checks.case(f"folder picker from {initial} answered with {press}", run)


folder_picker("C:\\windows", "OK", "C:\\windows")
folder_picker("C:\\windows", "Cancel", "")


def os_version(version, code):
    def run():
        wine_run("reg", "add", APP_KEY, "/v", "Version", "/d", version, "/f", check=True)
        out = lines(wine_run(PROBE, "osversion").stdout)
        assert f"code {code}" in out, out
    checks.case(f"Wine set to {version} gives OS code {code}", run)


try:
    os_version("winxp", 11)
    os_version("vista", 13)
    os_version("win10", 14)
finally:
    wine_run("reg", "delete", APP_KEY, "/f")

sys.exit(checks.result())
