"""ZCF.ax through Wine's own tools: regsvr32 registers its classes (the filter and its page) (in-process, ThreadingModel
"Both") and its filter with the filter mapper at MERIT_NORMAL; twice leaves one set; /u removes
everything; unregistered, the filter still comes from the file."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "integration"))
import zctest  # noqa: E402

VIDEO_FILTER = "{5582CC3F-F232-47A3-8EE1-48073F72EE1D}"
VIDEO_PAGE = "{AD56A38F-6D79-4449-B2EF-5D3596994602}"
# Where the filter mapper keeps DirectShow filters.
INSTANCE_KEY = r"HKCR\CLSID\{083863F1-70DE-11D0-BD40-00A0C911CE86}\Instance" + "\\" + VIDEO_FILTER


def reg_query(key, *value):
    r = zctest.wine_run("reg", "query", key, *value, text=True, timeout=120)
    return r.returncode == 0, r.stdout


def main():
    checks = zctest.Checks()
    module = zctest.program("ZCF.ax")
    probe = zctest.program("zcf_probe.exe")
    try:
        for attempt in (1, 2):
            r = zctest.wine_run("regsvr32", "/s", module, timeout=120)
            checks.check(f"regsvr32 ZCF.ax (run {attempt}): exit {r.returncode}", r.returncode == 0)
        ok, out = reg_query("HKCR\\CLSID\\" + VIDEO_FILTER)
        checks.check("class key named after the filter", ok and "Tavrex Video Capture Filter" in out, out)
        ok, out = reg_query("HKCR\\CLSID\\" + VIDEO_FILTER + "\\InprocServer32", "/v", "ThreadingModel")
        checks.check("ThreadingModel Both", ok and "Both" in out, out)
        ok, out = reg_query("HKCR\\CLSID\\" + VIDEO_FILTER + "\\InprocServer32", "/ve")
        checks.check("server is the module file", ok and "ZCF.ax" in out, out)
        ok, out = reg_query("HKCR\\CLSID\\" + VIDEO_PAGE)
        checks.check("class key of the video page", ok and "Tavrex Video Capture Property" in out, out)
        ok, out = reg_query(INSTANCE_KEY)
        checks.check("one filter entry after two registrations", ok and out.count("FriendlyName") == 1, out)
        r = zctest.wine_run(probe, "mapper", text=True, timeout=120)
        checks.check("the filter mapper lists the filter at MERIT_NORMAL", r.returncode == 0, r.stdout + r.stderr)
    finally:
        r = zctest.wine_run("regsvr32", "/u", "/s", module, timeout=120)
    checks.check(f"regsvr32 /u ZCF.ax: exit {r.returncode}", r.returncode == 0)
    checks.check("class key gone", not reg_query("HKCR\\CLSID\\" + VIDEO_FILTER)[0])
    checks.check("page class key gone", not reg_query("HKCR\\CLSID\\" + VIDEO_PAGE)[0])
    checks.check("filter entry gone", not reg_query(INSTANCE_KEY)[0])
    r = zctest.wine_run(probe, "mapper", text=True, timeout=120)
    checks.check("the filter mapper no longer lists it", r.returncode == 3, r.stdout + r.stderr)
    r = zctest.wine_run(probe, "file", zctest.windows_path(module), text=True, timeout=120)
    checks.check("unregistered, the file's DllGetClassObject makes the filter", r.returncode == 0,
                 r.stdout + r.stderr)
    return checks.result()


if __name__ == "__main__":
    sys.exit(main())
