"""What the viewer scripts share: a folder that holds a copy of the viewer module with filter modules
beside it, and runs of the host program that loads the copy as the launcher does."""
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "integration"))
import zctest  # noqa: E402

FILTER_MODULES = ("ZVF.ax", "ZAF.ax", "ZNF.ax")


def viewer_folder(folder, filters="fake", behaviour=None, leave_out=()):
    """Fills folder with ZCViewer.dll and the player's filter modules: our fake module under each name
    (behaviour: {"ZAF": "nocreate", ...}) or the stand-ins themselves with FFmpeg's DLLs."""
    os.makedirs(folder, exist_ok=True)
    shutil.copy(zctest.program("ZCViewer.dll"), folder)
    for name in FILTER_MODULES:
        if name in leave_out:
            continue
        source = zctest.program("zcviewer_fakefilter.dll" if filters == "fake" else name)
        shutil.copy(source, os.path.join(folder, name))
    if filters != "fake":
        for name in os.listdir(zctest.BIN_DIR):
            if name.startswith(("avcodec", "avformat", "avutil", "swscale", "swresample")) and name.endswith(".dll"):
                shutil.copy(os.path.join(zctest.BIN_DIR, name), folder)
    with open(os.path.join(folder, "fakefilters.ini"), "w") as ini:
        ini.write("[filters]\n")
        for module, value in (behaviour or {}).items():
            ini.write(f"{module}={value}\n")
    return os.path.join(folder, "ZCViewer.dll")


def host(dll, *steps, unregistered=False, timeout=120, env=None):
    """Runs the host on the module copy; its output lines."""
    args = [zctest.program("zcviewer_host.exe"), zctest.windows_path(dll)]
    if unregistered:
        args.append("--unregistered")
    r = zctest.wine_run(*args, *steps, timeout=timeout, env=env)
    lines = r.stdout.decode("utf-8", "replace").splitlines()
    if r.returncode != 0:
        errors = r.stderr.decode("utf-8", "replace").splitlines()
        raise AssertionError(f"host exit {r.returncode}: " + " | ".join(lines[-8:] + errors[-8:]))
    return lines


def sink_calls(lines):
    """The sink's calls in order ("error 0x...", "state N", "eof 0x...")."""
    return [line for line in lines if line.startswith(("error ", "state ", "eof "))]


def run_host(args, env=None):
    """Starts the host for a script that talks to it while it runs."""
    return subprocess.Popen(zctest.wine_command() + [str(a) for a in args], stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, encoding="utf-8",
                            errors="replace", env=env)
