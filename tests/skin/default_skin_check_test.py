#!/usr/bin/env python3
"""The skin checker (studio/ui/skin/check_skin.py): the shipped kit passes, and each kind of drift
between skin, language files, id headers and binding tables is reported with file, line and name.
"""
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "integration"))
from zctest import Checks  # noqa: E402

SOURCE = os.environ.get("ZC_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
PROGRAM = os.environ.get("ZC_BIN_DIR")
CHECKER = os.path.join(SOURCE, "studio", "ui", "skin", "check_skin.py")


def run(ui, studio, program=None):
    command = [sys.executable, CHECKER, "--ui", ui, "--studio", studio]
    if program:
        command += ["--program", program]
    result = subprocess.run(command, capture_output=True, text=True, cwd=ui)
    return result.returncode, result.stdout + result.stderr


def edit(path, old, new):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    assert old in text, "%s lacks %r" % (path, old)
    with open(path, "w", encoding="utf-8", newline="") as f:
        f.write(text.replace(old, new, 1))


# (what, file under studio/ui, text, replacement, the line the checker must print)
CASES = [
    ("undefined command", "skin/default_skin/main.xml", 'CMD="CMD_MAIN_OPTION"', 'CMD="CMD_MAIN_OPTIONS"',
     "skin/default_skin/main.xml:16: CMD names no CONTROL_ID entry of ControlID.XML (CMD_MAIN_OPTIONS)"),
    ("native id as a skin control", "skin/default_skin/main.xml", '<WindowControl ID="IDC_MAIN_VIDEO"',
     '<StaticControl ID="IDC_MAIN_VIDEO"', "names no CONTROL_ID entry of ControlID.XML (IDC_MAIN_VIDEO)"),
    ("id twice", "skin/default_skin/capture.xml", 'ID="IDC_CAPTURE_BADGE_MAIN1"', 'ID="IDC_CAPTURE_BADGE_MAIN0"',
     "skin/default_skin/capture.xml:15: id used twice (also line 14) (IDC_CAPTURE_BADGE_MAIN0)"),
    ("missing picture", "skin/default_skin/Eft_Color.xml", 'images\\swatch_frame.bmp', 'images\\swatch.bmp',
     "skin/default_skin/Eft_Color.xml:17: Image names a file the skin lacks (images\\swatch.bmp)"),
    ("skin text without a language entry", "lang/korean.utf8.ini", "$VC_GAIN=", "$VC_GAINS=",
     "skin/default_skin/Dev_VC.xml:61: text missing from [SKIN] of korean.ini ($VC_GAIN)"),
    ("format text with another conversion", "lang/korean.utf8.ini", "TEXT_CAST_LIMIT_VIEW_FORMAT=%d",
     "TEXT_CAST_LIMIT_VIEW_FORMAT=%s", "lang/korean.utf8.ini:18: conversions ['s'], the caller passes ['d']"),
    ("plain text with a conversion", "lang/english.ini", "TEXT_STATE_CAST=On air", "TEXT_STATE_CAST=On air %d",
     "lang/english.ini:11: conversions ['d'], the caller passes none (TEXT_STATE_CAST)"),
    ("value cut at a semicolon", "lang/english.ini", "$VC_HUE=Hue", "$VC_HUE=Hue; tint",
     "lang/english.ini:179: value would be cut at a quote or ';' ($VC_HUE)"),
    ("dialog text for no dialog control", "lang/english.ini", "IDC_STC_COLOR=Colour", "IDC_STC_COLOUR=Colour",
     "lang/english.ini:58: [DLGTEXT] names no dialog or dialog control of controlid.data (IDC_STC_COLOUR)"),
    ("english not ASCII", "lang/english.ini", "TEXT_STATE_STOP=Stopped", "TEXT_STATE_STOP=Arr\u00eat\u00e9",
     "lang/english.ini:9: not ASCII text"),
    ("bound control missing", "skin/default_skin/setting.xml", 'ID="IDC_SET_PLUGIN" ', "",
     "lacks a control that SkinSetting binds (SkinBindings.h:"),
    ("bound control of another class", "skin/default_skin/Dev_Type.xml",
     '<StaticControl ID="IDC_TYPE_TITLE"', '<ButtonControl ID="IDC_TYPE_TITLE"',
     "skin/default_skin/Dev_Type.xml:12: ButtonControl is bound as Static (IDC_TYPE_TITLE)"),
    ("handled command that no control sends", "skin/default_skin/capture.xml", 'CMD="CMD_BTN_CAPTURE_DRAG"',
     'CMD="CMD_BTN_CAPTURE_SELECT"', "no control sends a command SkinCapture handles (SkinBindings.h:"),
    ("listed dialog control resource.h lacks", "skin/SkinIds.h", "    IDC_CMB_PIP_SIZE,", "    IDC_CMB_PIP_SIZES,",
     "kSkinDialogControls names what resource.h lacks (IDC_CMB_PIP_SIZES)"),
    ("skin name redefining resource.h", "skin/SkinIds.h", "#define IDC_MAIN_VIDEO               2000",
     "#define IDC_MAIN_VIDEO               2000\n#define IDC_CMB_PIP_SIZE 2133", "resource.h defines this name already (IDC_CMB_PIP_SIZE)"),
    ("one number, two names", "skin/SkinIds.h", "#define CMD_VC_DEFAULT               3235",
     "#define CMD_VC_DEFAULT               3234", "number 3234 already names CMD_VC_AUTO_GAIN (CMD_VC_DEFAULT)"),
]


def main():
    checks = Checks()
    code, output = run(os.path.join(SOURCE, "studio", "ui"), os.path.join(SOURCE, "studio"), PROGRAM)
    checks.check("the shipped kit passes the checker", code == 0, output)
    # A studio source that asks for a text the language files lack.
    cases = CASES + [("studio asks for an unknown text", None, None, None,
                      "lang/english.ini:1: [TEXT] lacks a key the studio asks for (TEXT_NOT_THERE)")]
    for what, relative, old, new, expected in cases:
        with tempfile.TemporaryDirectory() as temp:
            ui = os.path.join(temp, "studio", "ui")
            shutil.copytree(os.path.join(SOURCE, "studio", "ui"), ui)
            if relative:
                edit(os.path.join(ui, relative), old, new)
            else:
                with open(os.path.join(temp, "studio", "Caller.cpp"), "w") as f:
                    f.write('CString text = g_LangManager.GetText(L"TEXT_NOT_THERE");\n')
            code, output = run(ui, os.path.join(temp, "studio"))
            checks.check(what, code == 1 and expected in output, "expected %r in:\n%s" % (expected, output))
    return checks.result()


if __name__ == "__main__":
    sys.exit(main())
