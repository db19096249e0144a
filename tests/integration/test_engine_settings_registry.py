#!/usr/bin/env python3
"""A member's settings key as Wine's reg tool sees it after the studio saved it.

setting_probe saves a member with Korean texts, a cast password, a plug-in class, a double and a
file source. `reg query` must list every subkey with the value names and types the studio's key
layout gives; `reg export` (UTF-16) must show the Korean texts unharmed; and the password must be a
protected binary that holds the password in no encoding.
"""
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zctest import Checks, program, wine_run, windows_path  # noqa: E402

PROBE = program("setting_probe.exe")
USER = "zc-regprobe-%d" % os.getpid()
BASE = "HKCU\\SOFTWARE\\TAVREX\\ZCStudio\\Option\\" + USER
PASSWORD = "비밀번호 secret-42"

CAST_VALUES = ["sCastName", "sCastCategory", "nCastCategoryID", "sCastLang", "sCastLangID", "sCastComment",
               "nCastStyle", "sCastPwd", "nCastLimitView", "nVideoSizeW", "nVideoSizeH", "nVideoFrameRate",
               "nVideoFrameScale", "nVideoCodec", "nVideoBps", "bActiveDeinterlace", "nAudioChannels",
               "nAudioSRate", "nAudioQual", "bUsePIP", "nPIPMain", "nPIPSubWidthRate", "nPIPSubHeightRate",
               "nPIPSubXPosRate", "nPIPSubYPosRate", "nPreset", "nPIPSubPos", "nPIPMargin",
               "bCaptureShowMouse", "bCaptureKeepRatio"]

# Subkey -> {value: type}; every value a save writes.
EXPECTED = {
    "": {"sOgmFile_Path": "REG_SZ", "sLangIniFileName": "REG_SZ", "nAudioOutVolume": "REG_DWORD"},
    "\\CastInfo": {name: ("REG_BINARY" if name == "sCastPwd" else "REG_SZ" if name[0] == "s" else "REG_DWORD")
                   for name in CAST_VALUES},
    "\\ActivePlugIn": {"nPlugInAudio": "REG_DWORD", "nPlugInVideo": "REG_DWORD", "PlugInVideoGUID0": "REG_SZ"},
    "\\TotalPlugIn": {"nPlugInAudio": "REG_DWORD", "nPlugInVideo": "REG_DWORD"},
    "\\Msg": dict({"sFont": "REG_SZ", "sMsg": "REG_SZ", "OutlineWidth": "REG_BINARY", "ShadowDepth": "REG_BINARY"},
                  **{n: "REG_DWORD" for n in ["Charset", "Size", "Weight", "Italic", "Blur", "Color[0]", "Color[1]",
                                               "Color[2]", "Alpha[0]", "Alpha[1]", "Alpha[2]", "nPosX", "nPosY",
                                               "nMarginX", "nMarginY", "nSpaceChar"]}),
    "\\Logo": dict({"sLogoImgPath": "REG_SZ", "sAlphaImgPath": "REG_SZ"},
                   **{n: "REG_DWORD" for n in ["bUseAlphaImg", "bUseAlpha", "nAlphaDegree", "bFade", "nCx", "nCy",
                                                "nMx", "nMy"]}),
    "\\SrcList": {"SrcSize": "REG_DWORD", "SrcKind0": "REG_SZ", "DevTitle0": "REG_SZ", "DevSubPath0": "REG_SZ",
                  "DevFileWrite0": "REG_DWORD", "DevDisplayName0-0": "REG_SZ", "DevFriendlyName0-0": "REG_SZ",
                  "DevDisplayName0-1": "REG_SZ", "DevFriendlyName0-1": "REG_SZ", "SrcKind1": "REG_SZ",
                  "FileTitle1": "REG_SZ", "FileSubPath1": "REG_SZ", "FileFileWrite1": "REG_DWORD",
                  "FileFormat1": "REG_DWORD", "FileFilePath1": "REG_SZ", "FileRtStart1": "REG_BINARY",
                  "FileRtEnd1": "REG_BINARY", "FileAciveAudio": "REG_DWORD"},
    "\\App": {"bSettingShow": "REG_DWORD"},
}


def reg_query(key):
    """{name: (type, data)} of the key's own values (`reg query` without /s)."""
    run = wine_run("reg", "query", key)
    out = run.stdout.decode("latin-1")
    if run.returncode != 0 or not out.strip():
        # A bare "missing ..." says nothing of why: show what reg itself said.
        print("reg query %s: exit code %d\nstdout: %r\nstderr: %r" % (
            key, run.returncode, out[-2000:], run.stderr.decode("latin-1")[-2000:]), flush=True)
    values = {}
    for line in out.splitlines():
        if not line.startswith("    "):
            continue
        parts = line.strip().split("    ")
        values[parts[0]] = (parts[1], parts[2] if len(parts) > 2 else "")
    return values


def main():
    checks = Checks()
    check = checks.check
    with tempfile.TemporaryDirectory() as folder:
        try:
            check("probe saves", wine_run(PROBE, "save", USER).returncode == 0)
            for sub, expected in EXPECTED.items():
                values = reg_query(BASE + sub)
                types = {name: kind for name, (kind, _) in values.items()}
                check("names and types of %s" % (sub or "the base key"), types == expected,
                      "missing %s, extra %s, wrong %s" % (
                          sorted(set(expected) - set(types)), sorted(set(types) - set(expected)),
                          sorted(n for n in expected if n in types and types[n] != expected[n])))
            cast = reg_query(BASE + "\\CastInfo")
            check("codec is the FourCC number", cast.get("nVideoCodec", ("", ""))[1] == "0x34363248", str(cast))
            times = reg_query(BASE + "\\SrcList").get("FileRtStart1", ("", ""))[1]
            check("times are 8 little-endian bytes", times == "0807060504030201", times)
            guid = reg_query(BASE + "\\ActivePlugIn").get("PlugInVideoGUID0", ("", ""))[1]
            check("GUID text", guid == "{12345678-9ABC-DEF0-0123-456789ABCDEF}", guid)

            path = os.path.join(folder, "member.reg")
            wine_run("reg", "export", BASE, windows_path(path), "/y")
            with open(path, "rb") as f:
                exported = f.read().decode("utf-16")
            for text in ('"sCastName"="한국어 방송 제목"', '"sMsg"="안녕하세요"', '"sFont"="바탕체"',
                         '"sCastComment"="즐거운 게임 방송입니다."', '"FileFilePath1"="C:\\\\영화\\\\clip.avi"'):
                check("UTF-16 text intact: " + text, text in exported)

            blob = bytes.fromhex(cast.get("sCastPwd", ("", ""))[1])
            check("password blob is not empty", len(blob) > 32, blob.hex())
            for encoding in ("utf-16-le", "utf-16-be", "utf-8", "cp949"):
                check("password absent in " + encoding, PASSWORD.encode(encoding) not in blob)
            check("password absent as ASCII", b"secret-42" not in blob)
            check("password absent from the export", "secret-42" not in exported)
        finally:
            wine_run("reg", "delete", BASE, "/f")
    return checks.result()


if __name__ == "__main__":
    sys.exit(main())
