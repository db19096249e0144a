"""ZCF.ax through Wine's own tools: regsvr32 registers its four classes (both filters and their
pages; in-process, ThreadingModel "Both") and both filters with the filter mapper at MERIT_NORMAL,
each with one output pin; twice leaves one set; /u removes everything; unregistered, the filter
still comes from the file."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "integration"))
import zctest  # noqa: E402

AUDIO_FILTER = "{2FB2E748-8518-442B-AA90-F824346B4E2A}"
VIDEO_FILTER = "{5582CC3F-F232-47A3-8EE1-48073F72EE1D}"
CLASSES = [
    (AUDIO_FILTER, "Tavrex Audio Capture Filter"),
    ("{33607E40-2A10-4F2C-8D1C-FB0DE226109D}", "Tavrex Audio Capture Property"),
    (VIDEO_FILTER, "Tavrex Video Capture Filter"),
    ("{AD56A38F-6D79-4449-B2EF-5D3596994602}", "Tavrex Video Capture Property"),
]
# The filters with the probe's argument that looks for each in the filter mapper.
FILTERS = [(AUDIO_FILTER, ["audio"]), (VIDEO_FILTER, [])]
# Where the filter mapper keeps DirectShow filters.
INSTANCES = r"HKCR\CLSID\{083863F1-70DE-11D0-BD40-00A0C911CE86}\Instance" + "\\"
REG_PINFLAG_B_OUTPUT = 0x8


def reg_query(key, *value):
    r = zctest.wine_run("reg", "query", key, *value, text=True, timeout=120)
    return r.returncode == 0, r.stdout


def filter_data(out):
    """The FilterData value of a `reg query` listing as bytes."""
    for line in out.splitlines():
        parts = line.split()
        if parts and parts[0] == "FilterData" and len(parts) >= 3:
            return bytes.fromhex(parts[2])
    return b""


def one_output_pin(data):
    """Filter data (version, merit, pin count, reserved, then the pins): one pin, an output."""
    if len(data) < 24:
        return False
    count = int.from_bytes(data[8:12], "little")
    flags = int.from_bytes(data[20:24], "little")
    return count == 1 and flags & REG_PINFLAG_B_OUTPUT


def main():
    checks = zctest.Checks()
    module = zctest.program("ZCF.ax")
    probe = zctest.program("zcf_probe.exe")
    try:
        for attempt in (1, 2):
            r = zctest.wine_run("regsvr32", "/s", module, timeout=120)
            checks.check(f"regsvr32 ZCF.ax (run {attempt}): exit {r.returncode}", r.returncode == 0)
        for clsid, name in CLASSES:
            ok, out = reg_query("HKCR\\CLSID\\" + clsid)
            checks.check(f"class key named {name}", ok and name in out, out)
            ok, out = reg_query("HKCR\\CLSID\\" + clsid + "\\InprocServer32", "/v", "ThreadingModel")
            checks.check(f"{name}: ThreadingModel Both", ok and "Both" in out, out)
            ok, out = reg_query("HKCR\\CLSID\\" + clsid + "\\InprocServer32", "/ve")
            checks.check(f"{name}: server is the module file", ok and "ZCF.ax" in out, out)
        for clsid, args in FILTERS:
            ok, out = reg_query(INSTANCES + clsid)
            checks.check(f"{clsid}: one filter entry after two registrations", ok and out.count("FriendlyName") == 1, out)
            checks.check(f"{clsid}: its data holds one output pin", one_output_pin(filter_data(out)), out)
            r = zctest.wine_run(probe, "mapper", *args, text=True, timeout=120)
            checks.check(f"{clsid}: the filter mapper lists it at MERIT_NORMAL", r.returncode == 0, r.stdout + r.stderr)
    finally:
        r = zctest.wine_run("regsvr32", "/u", "/s", module, timeout=120)
    checks.check(f"regsvr32 /u ZCF.ax: exit {r.returncode}", r.returncode == 0)
    for clsid, name in CLASSES:
        checks.check(f"class key of {name} gone", not reg_query("HKCR\\CLSID\\" + clsid)[0])
    for clsid, args in FILTERS:
        checks.check(f"{clsid}: filter entry gone", not reg_query(INSTANCES + clsid)[0])
        r = zctest.wine_run(probe, "mapper", *args, text=True, timeout=120)
        checks.check(f"{clsid}: the filter mapper no longer lists it", r.returncode == 3, r.stdout + r.stderr)
    r = zctest.wine_run(probe, "file", zctest.windows_path(module), text=True, timeout=120)
    checks.check("unregistered, the file's DllGetClassObject makes the filter", r.returncode == 0,
                 r.stdout + r.stderr)
    return checks.result()


if __name__ == "__main__":
    sys.exit(main())
