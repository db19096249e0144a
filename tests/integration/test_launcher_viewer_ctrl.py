#!/usr/bin/env python3
"""The viewer control of ZCLauncher.dll in a page: regsvr32 registers it; viewer_ctrl_host loads it
from an object element's parameters in our container, activates it in place, sinks its events and
drives it. The HTTP fixture serves the version files and setups; a program's install folder holds a
stand-in viewer module (signed at test time) that logs every call, or the real ZCViewer.dll with the
player's stand-ins beside it, in folders under the prefix's Program Files. The prefix lists
http://127.0.0.1 as the web host and publisher A as signer.
"""
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zctest import SERVERS_DIR, Checks, loopback_env, program, wine_command, wine_run, windows_path  # noqa: E402
from launcher_pki import PRODUCT_KEY, InstallRoot, TestPki, serve_from_loopback  # noqa: E402

sys.path.insert(0, SERVERS_DIR)
import http_fixture  # noqa: E402

VIEWER_TESTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "viewer")
sys.path.insert(0, VIEWER_TESTS)
sys.path.insert(0, os.path.join(VIEWER_TESTS, "..", "standins"))
from viewer_support import viewer_folder  # noqa: E402
from test_viewer_playback import dark, picture_window, pixels  # noqa: E402

MODULE = program("ZCLauncher.dll")
HOST = program("viewer_ctrl_host.exe")
FAKE_VIEWER = program(os.path.join("fake_viewer", "ZCViewer.dll"))
PROGID = "ZCLauncher.ViewerCtrl.1.0.0.0"
CLSID = "{EFFA408F-ACB4-4CE9-BBEF-F17CB09CAE95}"
APPID = "{86FF9C98-033F-48FC-B1BF-F4EEC70B4A39}"
LIBID = "{CB39AF63-E2A2-406A-AD0B-EE88B02608CC}"
STATE_KEY = PRODUCT_KEY + "\\L3ViewerCtrl"
E_FAIL = "80004005"
E_ACCESSDENIED = "80070005"
TRUST_E_NOSIGNATURE = "800b0100"

checks = Checks()
work = tempfile.mkdtemp(prefix="zc-viewer-ctrl-")
www = os.path.join(work, "www")
os.makedirs(www)
pki = TestPki(os.path.join(work, "pki"))
installs = InstallRoot(wine_run, "viewer-ctrl-")
VIEWERS = {"a": os.path.join(work, "a", "ZCViewer.dll"), "b": os.path.join(work, "b", "ZCViewer.dll"),
           "unsigned": os.path.join(work, "unsigned", "ZCViewer.dll")}
for who, path in VIEWERS.items():
    os.makedirs(os.path.dirname(path))
    if who == "unsigned":
        shutil.copy(FAKE_VIEWER, path)
    else:
        pki.sign(who, FAKE_VIEWER, path)
pki.sign("a", program("fake_setup.exe"), os.path.join(www, "setup_a.exe"))
serve_from_loopback(pki, wine_run)

server = http_fixture.Fixture(root=www, lifetime=900)
count = 0


def unique(prefix):
    global count
    count += 1
    return f"{prefix}{count}"


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read().decode("latin-1")
    except FileNotFoundError:
        return ""


class Program:
    """A program the version file names: installed (its folder holds a viewer module) or missing (the
    fake setup installs the signed stand-in viewer)."""

    def __init__(self, viewer="a", installed=True, program_id="ZCStudio"):
        self.name = unique("inst")
        self.program_id = program_id
        self.folder = installs.path(self.name)
        self.log = os.path.join(work, self.name + ".viewer.log")
        self.setup_log = os.path.join(work, self.name + ".setup.log")
        self.reg = f"{STATE_KEY}\\{self.name}"
        self.config = os.path.join(work, self.name + ".setup.ini")
        with open(self.config, "w") as f:
            f.write(f"[setup]\nlog={windows_path(self.setup_log)}\naction=install\nreg={self.reg}\n"
                    f"folder={installs.win(self.folder)}\nini=version.ini\nversion=2\nminor=1\n"
                    f"program={windows_path(VIEWERS['a'])}\n")
        if installed:
            os.makedirs(self.folder)
            if viewer:
                shutil.copy(VIEWERS[viewer], os.path.join(self.folder, "ZCViewer.dll"))
            with open(os.path.join(self.folder, "version.ini"), "w") as f:
                f.write("[GENERAL]\nVERSION=2\nMINORVERSION=1\n")
            wine_run("reg", "add", STATE_KEY, "/v", self.name, "/t", "REG_SZ", "/d", installs.win(self.folder),
                     "/f", check=True)
        with open(os.path.join(www, self.name + ".ini"), "w") as f:
            f.write(f"[GENERAL]\nTALAUNCHER_VERSION=1000\n[{program_id}]\nPATH_REG={self.reg}\n"
                    "EXE_NAME=ZCViewer.dll\nINI_FILE_NAME=version.ini\nVERSION=2\nMINORVERSION=1\n"
                    f"DOWN_URL={server.url('/files/setup_a.exe')}\nNAME=ZevCast Studio\n")

    def version_url(self, extra=""):
        return server.url(f"/files/{self.name}.ini?tag={self.name}{extra}")

    def params(self, cast="http://127.0.0.1/cast1", **more):
        values = {"ProgramID": self.program_id, "VersionURL": self.version_url(), "CastURL": cast}
        values.update(more)
        return values

    def calls(self):
        return read(self.log).splitlines()

    def host(self, params, *steps, before=None, sinks=1, controls=1, timeout=180, page=()):
        args = [HOST, "--sinks", str(sinks), "--controls", str(controls), *page]
        for name, value in params.items():
            args += ["--param", f"{name}={value}"]
        for name, value in (before or {}).items():
            args += ["--before", f"{name}={value}"]
        env = loopback_env(ZC_FAKE_VIEWER_LOG=windows_path(self.log),
                           ZC_FAKE_SETUP_CONFIG=windows_path(self.config))
        r = wine_run(*args, *steps, env=env, timeout=timeout)
        out = r.stdout.decode("latin-1").splitlines()
        if not out:
            # A case that finds no line at all says only that; what the host's end was tells more.
            print(f"host printed nothing: exit code {r.returncode}, stderr {r.stderr.decode('latin-1')[-500:]!r}",
                  flush=True)
        return out


def requests(text):
    """How many requests the fixture saw whose text holds text."""
    return server.requests_with(text).count("GET ")


def lines_with(out, prefix):
    return [line for line in out if line.startswith(prefix)]


def value_of(out, name):
    found = [line.split(" ", 3) for line in out if line.startswith(f"get {name} ")]
    assert found, (name, out)
    return found[0][2], found[0][3] if len(found[0]) > 3 else ""


def reg_query(key, value=None):
    r = wine_run("reg", "query", key, *(["/v", value] if value else ["/ve"]), text=True, timeout=120)
    return r.returncode == 0, r.stdout


# --- registration and persistence ------------------------------------------------------------------
REGISTERED = [
    ("HKCR\\CLSID\\" + CLSID, None, "ViewerCtrl Class"),
    ("HKCR\\CLSID\\" + CLSID, "AppID", APPID),
    ("HKCR\\CLSID\\" + CLSID + "\\InprocServer32", None, "ZCLauncher.dll"),
    ("HKCR\\CLSID\\" + CLSID + "\\InprocServer32", "ThreadingModel", "Apartment"),
    ("HKCR\\CLSID\\" + CLSID + "\\ProgID", None, PROGID),
    ("HKCR\\CLSID\\" + CLSID + "\\Version", None, "1.0.0.0"),
    ("HKCR\\CLSID\\" + CLSID + "\\Programmable", None, ""),
    ("HKCR\\CLSID\\" + CLSID + "\\Control", None, ""),
    ("HKCR\\CLSID\\" + CLSID + "\\ToolboxBitmap32", None, "ZCLauncher.dll, 103"),
    ("HKCR\\CLSID\\" + CLSID + "\\MiscStatus", None, "0"),
    ("HKCR\\CLSID\\" + CLSID + "\\MiscStatus\\1", None, "131473"),
    ("HKCR\\CLSID\\" + CLSID + "\\TypeLib", None, LIBID),
    ("HKCR\\" + PROGID + "\\CLSID", None, CLSID),
    ("HKCR\\Interface\\{F2DCD8AF-5FDF-4142-809C-9E5651062E27}", None, "IViewerCtrl"),
    ("HKCR\\Interface\\{C56F0AE7-F14F-4EED-BD6D-241530784FF6}", None, "IViewerEvents"),
]


def registration():
    r = wine_run("regsvr32", "/s", MODULE, timeout=120)
    assert r.returncode == 0, r.returncode
    missing = []
    for key, value, text in REGISTERED:
        ok, out = reg_query(key, value)
        if not (ok and text.lower() in out.lower()):
            missing.append(f"{key} {value or '(default)'}: {out}")
    assert not missing, missing


checks.case("regsvr32 registers the control: MiscStatus 131473, ToolboxBitmap32 103, type library", registration)

# name, dispid, invoke kind (1 method, 2 get, 4 put), in vtable order after IDispatch's seven entries
MEMBERS = [("IsInstall", 1, 2), ("IsLaunch", 2, 2), ("IsViewerInstall", 3, 2), ("VersionURL", 4, 2),
           ("VersionURL", 4, 4), ("ProgramID", 5, 2), ("ProgramID", 5, 4), ("CastURL", 6, 2), ("CastURL", 6, 4),
           ("Volume", 7, 2), ("Volume", 7, 4), ("Mute", 8, 2), ("Mute", 8, 4), ("CurrentPosition", 9, 2),
           ("CurrentPosition", 9, 4), ("Open", 10, 1), ("Close", 11, 1), ("Play", 12, 1), ("Stop", 13, 1),
           ("SendCommand", 14, 1)]


def interfaces():
    r = wine_run(program("launcher_page_host.exe"), "--class", PROGID, "--members", text=True, timeout=60)
    got = [line.split()[1:] for line in r.stdout.splitlines() if line.startswith("member ")][7:]
    expected = [[name, str(dispid), str(kind), str((7 + i) * 8)] for i, (name, dispid, kind) in enumerate(MEMBERS)]
    assert got == expected, (got, r.stdout)
    r = wine_run(HOST, "--interfaces", env=loopback_env(), timeout=60)
    out = r.stdout.decode("latin-1").splitlines()
    assert out == ["interfaces missing:", "errorinfo 00000000 00000001", "source IViewerEvents", "safety 3 0",
                   "safety cleared 1"], out


checks.case("the members' dispids, kinds and vtable order; every interface of the control", interfaces)


def persistence():
    r = wine_run(HOST, "--persist", env=loopback_env(), timeout=120)
    out = r.stdout.decode("latin-1").splitlines()
    defaults = sorted(line for line in out if line.startswith("default ") and "=" in line)
    assert defaults == sorted(["default CastURL=", "default ProgramID=ZEVCASTSTUDIO",
                               "default VersionURL=http://127.0.0.1/zevcast/TaVersion.ini",
                               "default Volume=50", "default _cx=5080", "default _cy=5080"]), out
    trip = sorted(line for line in out if line.startswith("roundtrip ") and "=" in line)
    assert trip == sorted(["roundtrip CastURL=http://127.0.0.1/c", "roundtrip ProgramID=ZCStudio",
                           "roundtrip VersionURL=http://127.0.0.1/v.ini", "roundtrip Volume=7",
                           "roundtrip _cx=7000", "roundtrip _cy=3000"]), out
    assert "working ProgramID before activation ''" in out, out
    results = [line.split()[-1] for line in out if " save " in f" {line}" or " load " in f" {line}"]
    assert len(results) == 7 and set(results) == {"00000000"}, out


checks.case("bag, stream and storage round trips keep the values, defaults included; held apart", persistence)


# --- activation --------------------------------------------------------------------------------------
def first_activation():
    prog = Program()
    out = prog.host(prog.params(Volume="30"), "get:IsLaunch", "get:IsViewerInstall", "get:IsInstall",
                    "get:CastURL", "get:Volume", "windows",
                    before={"CastURL": "http://127.0.0.1/from-script", "Volume": "77", "ProgramID": "Other"})
    assert "activate 00000000" in out, out
    assert value_of(out, "IsLaunch") == ("00000000", "1"), out
    assert value_of(out, "IsViewerInstall") == ("00000000", "1"), out
    assert value_of(out, "IsInstall") == ("00000000", "1"), out
    assert value_of(out, "CastURL") == ("00000000", "http://127.0.0.1/cast1"), "the bag's value replaces script's"
    assert value_of(out, "Volume") == ("00000000", "30"), out
    assert requests(f"tag={prog.name} ") == 1, "one install command"
    viewer = [line.split() for line in lines_with(out, "child ZcFakeViewer ")]
    assert viewer and viewer[0][2:] == ["0", "0", "300", "240", "visible"], out
    calls = prog.calls()
    assert calls[:5] == ["Loaded", "Create 0x52000000 0 0 0 300 240 parent", "SetVolume 30", "SetSink sink",
                         "Open http://127.0.0.1/cast1"], calls
    assert calls[-4:] == ["SetSink null", "Destroy", "Released", "Unloaded"], calls


checks.case("first activation: one install command, the viewer at the clip, the bag's values, Open", first_activation)


def missing_program_id():
    prog = Program()
    out = prog.host(prog.params(ProgramID=""), "get:IsViewerInstall", "call:Open")
    assert value_of(out, "IsViewerInstall") == ("00000000", "0"), out
    assert f"call Open {E_FAIL}" in out, out
    assert not requests(f"tag={prog.name}"), "no command"
    assert not prog.calls(), prog.calls()


checks.case("without ProgramID no command runs and Open gives E_FAIL", missing_program_id)


def injection():
    # A ProgramID that would add an attribute names a program of that very name, which is missing:
    # the fake setup installs it, and it must run without "/S".
    tricky = "X' SilentInstall='1"
    prog = Program(installed=False, program_id=tricky)
    quote_tag = "q'SilentInstall='1"
    out = prog.host(prog.params(VersionURL=prog.version_url("&x=" + quote_tag)), "get:IsViewerInstall",
                    "get:ProgramID")
    assert value_of(out, "ProgramID") == ("00000000", tricky), out
    setups = [line for line in read(prog.setup_log).splitlines() if line.startswith("cmdline ")]
    assert len(setups) == 1 and "/S" not in setups[0], setups
    sent = server.requests_with(f"tag={prog.name}&")
    assert sent.count("GET ") == 1 and "x=q'SilentInstall='1 " in sent.replace("%27", "'"), sent
    assert "Create 0x52000000 0 0 0 300 240 parent" in prog.calls(), prog.calls()
    assert not lines_with(out, "event "), out


checks.case("ProgramID and VersionURL with quotes stay single values; the missing program is installed",
            injection)


def off_list_version_url():
    prog = Program()
    off = server.url(f"/files/{prog.name}.ini?tag={prog.name}", host="localhost")
    out = prog.host(prog.params(VersionURL=off), "get:IsViewerInstall", "call:Open", "module")
    assert value_of(out, "IsViewerInstall") == ("00000000", "1"), out
    assert lines_with(out, "event ") == ["event 1 3 5"], out
    assert f"call Open {E_FAIL}" in out and "module none" in out, out
    assert not requests(f"tag={prog.name}"), "nothing fetched"


checks.case("an off-list VersionURL gives ViewerError(5) and no request", off_list_version_url)


def refused_modules():
    # (module's signer, Open's answer, a module in its folder others may write: its mode o+w, Everyone's
    # write under Wine; the viewer loads its filters from beside it by name)
    for viewer, code, open_to_others in (("unsigned", TRUST_E_NOSIGNATURE, None), ("b", E_ACCESSDENIED, None),
                                         ("a", E_ACCESSDENIED, "ZCViewer.dll"), ("a", E_ACCESSDENIED, "ZVF.ax")):
        prog = Program(viewer=viewer)
        if open_to_others:
            module = os.path.join(prog.folder, open_to_others)
            if not os.path.exists(module):
                shutil.copy(FAKE_VIEWER, module)
            os.chmod(module, os.stat(module).st_mode | 0o002)
        out = prog.host(prog.params(), "call:Open", "module")
        assert f"call Open {code}" in out, (viewer, out)
        assert "module none" in out and not lines_with(out, "event "), (viewer, out)
        assert not prog.calls(), (viewer, prog.calls())


checks.case("an unsigned viewer module, another publisher's, or one others may write or beside one is not loaded; "
            "Open fails, no event", refused_modules)


def page_rule():
    # A browser enables the safety options before it hands the control a page's parameters: then only
    # a page of the service's web hosts gets an install, a viewer and members that act.
    steps = ["get:IsViewerInstall", "put:CastURL=http://127.0.0.1/x", "put:Volume=5", "call:Open", "call:Play",
             "call:SendCommand=a,b,c", "module"]
    denied = [f"put CastURL {E_ACCESSDENIED}", f"put Volume {E_ACCESSDENIED}", f"call Open {E_ACCESSDENIED}",
              f"call Play {E_ACCESSDENIED}", f"call SendCommand {E_ACCESSDENIED}"]
    failures = []
    for page in (["--url", server.url("/page.html", host="localhost"), "--safety"],
                 ["--url", "file:///c:/page.html", "--safety"], ["--safety"]):
        prog = Program()
        out = prog.host(prog.params(), *steps, page=page)
        acted = [line for line in out if line.startswith(("put ", "call "))]
        if ("safety 00000000" not in out or value_of(out, "IsViewerInstall") != ("00000000", "0") or
                acted != denied or "module none" not in out or requests(f"tag={prog.name}") or prog.calls()):
            failures.append((page, out, prog.calls()))
    assert not failures, failures
    prog = Program()
    out = prog.host(prog.params(), "get:IsViewerInstall", "module",
                    page=["--url", server.url("/page.html?tag=servicepage"), "--safety"])
    assert value_of(out, "IsViewerInstall") == ("00000000", "1") and "module loaded" in out, out
    assert requests(f"tag={prog.name} ") == 1 and "Open http://127.0.0.1/cast1" in prog.calls(), prog.calls()


checks.case("a page off the service: no install, no module, every acting member denied; a service page plays",
            page_rule)


def browser_order():
    # A browser sites the control first (it declares so), then asks for the safety options, loads the
    # parameters, activates it and lets script call it. This host goes on after a refusal, as a browser
    # that ignored it would: the control must hold by itself. The page is the frame that holds the
    # control, and the top-level page must be the service's too: where the way to it is closed (no
    # top-level browser, its address empty or failing) the page is unknown, the frame no stand-in.
    service, off = server.url("/page.html?tag=top"), server.url("/page.html", host="localhost")
    steps = ["get:IsViewerInstall", "put:CastURL=http://127.0.0.1/x", "call:Open", "call:Play",
             "call:SendCommand=a,b,c", "module"]
    refused = [f"safety data {E_FAIL}", f"safety caller {E_FAIL}", f"load {E_ACCESSDENIED}",
               f"activate {E_ACCESSDENIED}", f"put CastURL {E_ACCESSDENIED}", f"call Open {E_ACCESSDENIED}",
               f"call Play {E_ACCESSDENIED}", f"call SendCommand {E_ACCESSDENIED}", "module none"]
    plays = ["safety data 00000000", "safety caller 00000000", "load 00000000", "activate 00000000",
             "put CastURL 00000000", "call Open 00000000", "call Play 00000000", "call SendCommand 80004001",
             "module loaded"]
    unread = ["safety data 00000000", "safety caller 00000000", f"load {E_ACCESSDENIED}",
              f"activate {E_ACCESSDENIED}", f"put CastURL {E_ACCESSDENIED}", f"call Open {E_ACCESSDENIED}",
              f"call Play {E_ACCESSDENIED}", f"call SendCommand {E_ACCESSDENIED}", "module none"]
    own = server.url("/frame.html?tag=ownframe")
    rows = [  # (page, frame holding the control, how the way to the top-level page answers, what the host sees)
        (off, off, "url", refused),
        (service, off, "url", refused),
        (off, server.url("/frame.html?tag=serviceframe"), "url", refused),
        (service, own, "url", plays),
        (service, service, "url", plays),
        (service, own, "refused", unread),
        (service, service, "refused", unread),
        (service, own, "empty", unread),
        (service, service, "fails", unread),
    ]
    failures = []
    for top, frame, top_level, expected in rows:
        prog = Program()
        out = prog.host(prog.params(), *steps, page=["--browser", top, frame, "--top-level", top_level])
        seen = [line for line in out if line.startswith(("safety ", "load ", "activate ", "put ", "call ", "module "))]
        installed = expected is plays
        if (seen[:len(expected)] != expected or value_of(out, "IsViewerInstall")[1] != ("1" if installed else "0") or
                requests(f"tag={prog.name} ") != int(installed) or
                ("Open http://127.0.0.1/cast1" in prog.calls()) != installed):
            failures.append((top, frame, top_level, out, prog.calls()))
    assert not failures, failures


checks.case("in the browser's order, another site's page or frame, or a top-level page that cannot be read, "
            "gets no install, no module and no member that acts; the service page and its own frame play",
            browser_order)


def navigation():
    # The page navigates while the control lives on: once the browser shows another site's page the
    # control refuses and drops its viewer, and it stays so when the browser comes back.
    service, off = server.url("/page.html?tag=navigating"), server.url("/page.html", host="localhost")
    prog = Program()
    out = prog.host(prog.params(), "call:Play", f"navigate:{off}", "call:Play", "put:CastURL=http://127.0.0.1/y",
                    "windows", f"navigate:{service}", "call:Play", "call:Open", "module",
                    page=["--browser", service, service])
    acted = [line for line in out if line.startswith(("put ", "call "))]
    assert acted == ["call Play 00000000", f"call Play {E_ACCESSDENIED}", f"put CastURL {E_ACCESSDENIED}",
                     f"call Play {E_ACCESSDENIED}", f"call Open {E_ACCESSDENIED}"], out
    assert not lines_with(out, "child ZcFakeViewer "), "the viewer stays after the refusal"
    calls = prog.calls()
    assert calls.count("Play") == 1 and calls.count("Create 0x52000000 0 0 0 300 240 parent") == 1, calls


checks.case("a page that navigates to another site's page: refused and the viewer dropped, also back on the "
            "service's", navigation)


# --- forwarding and events ---------------------------------------------------------------------------
def forwarding():
    prog = Program()
    out = prog.host(prog.params(), "get:Volume", "put:Volume=30", "get:Volume", "put:Mute=1", "get:Mute",
                    "get:CurrentPosition", "put:CurrentPosition=9", "get:CurrentPosition", "call:Close",
                    "call:Play", "call:Stop", "call:SendCommand=a,b,c", "put:CastURL=http://127.0.0.1/two",
                    "call:Open", "clip:0,0,300,240", "clip:5,6,200,150", "clip:5,6,200,150",
                    "call:SendCommand=sink,state,4", "call:SendCommand=sink,eof,0", "call:SendCommand=sink,error,7",
                    "windows", sinks=2)
    got = {
        "Volume": [line for line in out if line.startswith("get Volume ")],
        "Mute": value_of(out, "Mute"),
        "CurrentPosition": [line for line in out if line.startswith("get CurrentPosition ")],
        "SendCommand": lines_with(out, "call SendCommand "),
        "events": lines_with(out, "event "),
    }
    expected = {
        "Volume": ["get Volume 00000000 50", "get Volume 00000000 30"],
        "Mute": ("00000000", "1"),
        "CurrentPosition": ["get CurrentPosition 00000000 1.5"] * 2,
        "SendCommand": ["call SendCommand 80004001"] + ["call SendCommand 00000000"] * 3,
        "events": ["event 1 1 4", "event 2 1 4", "event 1 2 0", "event 2 2 0", "event 1 3 7", "event 2 3 7"],
    }
    assert got == expected, (got, out)
    calls = prog.calls()
    forwarded = [c for c in calls if c.split()[0] in ("Close", "Play", "Stop", "SendCommand", "Open", "Create",
                                                      "Move", "SetMute", "SetVolume")]
    assert forwarded == ["Create 0x52000000 0 0 0 300 240 parent", "SetVolume 50", "Open http://127.0.0.1/cast1",
                         "SetVolume 30", "SetMute 1", "Close", "Play", "Stop", "SendCommand a b c",
                         "Open http://127.0.0.1/two", "Move 5 6 195 144 1", "SendCommand sink state 4",
                         "SendCommand sink eof 0", "SendCommand sink error 7"], calls
    viewer = [line.split() for line in lines_with(out, "child ZcFakeViewer ")]
    assert viewer and viewer[0][2:6] == ["5", "6", "200", "150"], out


checks.case("members forward to the viewer, a new clip moves it once, the sink's slots fire the events "
            "to two connections", forwarding)


# --- lifetime ----------------------------------------------------------------------------------------
def deactivation():
    prog = Program()
    out = prog.host(prog.params(), "deactivate", "get:Volume", "get:Mute", "get:CurrentPosition",
                    "call:SendCommand=a,b,c", "module", "call:Open", "windows")
    calls = prog.calls()
    assert calls[5:8] == ["SetSink null", "Destroy", "Released"], calls
    # Without a viewer Mute writes nothing: a script sees the zero its dispatch set up.
    assert value_of(out, "Volume") == ("00000000", "50") and value_of(out, "Mute") == ("00000000", "0"), out
    assert value_of(out, "CurrentPosition") == ("00000000", "0"), out
    assert f"call SendCommand {E_FAIL}" in out and "module loaded" in out, out
    assert "call Open 00000000" in out and calls.count("Loaded") == 1, (out, calls)
    assert calls.count("Create 0x52000000 0 0 0 300 240 parent") == 2, "Open makes a viewer again"
    assert "released 0" in out and "launcher idle" in out and out[-1] == "module none", out


checks.case("deactivation destroys and releases the viewer; nothing is left once the control goes", deactivation)


def two_controls():
    prog = Program()
    out = prog.host(prog.params(), "use:1", "release", "module", "use:2", "release", controls=2)
    assert lines_with(out, "released ") == ["released 0", "released 0"], out
    assert lines_with(out, "module ") == ["module loaded", "module none"], out
    calls = prog.calls()
    assert calls.count("Loaded") == 1 and calls.count("Released") == 2 and calls[-1] == "Unloaded", calls


checks.case("two controls share the module; it unloads only after the second goes", two_controls)

# --- end to end ------------------------------------------------------------------------------------
def real_viewer():
    """The real viewer with the player's stand-ins plays a recording of our writer served by the
    fixture: its states reach the page and its picture shows where the control is."""
    prog = Program(viewer=None)
    dll = viewer_folder(prog.folder, filters="standins")
    pki.sign("a", program("ZCViewer.dll"), dll)
    recording = os.path.join(www, "recording.ogm")
    r = wine_run(program("zwriter_ogm_probe.exe"), 5, 320, 240, "yuy2", windows_path(recording), timeout=120)
    assert r.returncode == 0, r.stdout[-300:]
    args = [HOST, "--sinks", "1"]
    for name, value in prog.params(cast=server.url("/files/recording.ogm")).items():
        args += ["--param", f"{name}={value}"]
    # The host holds the playing picture until the screenshots are taken.
    proc = subprocess.Popen(wine_command() + args + ["pump:1500", "call:Play", "pump:1500", "windows", "hold:120000",
                                                     "call:Stop"],
                            env=loopback_env(), stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    out, shot, picture = [], os.path.join(work, "screen.png"), os.path.join(work, "picture.png")
    try:
        for line in proc.stdout:
            out.append(line.strip())
            if line.startswith("waiting"):
                subprocess.run(["import", "-window", "root", shot], check=True, timeout=60)
                # The picture keeps its aspect in the viewer: 300 x 225.
                child = picture_window((300, 225))
                if child:
                    subprocess.run(["import", "-window", child, picture], timeout=60)
                proc.stdin.write("taken\n")
                proc.stdin.flush()
        proc.wait(timeout=120)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    states = [line for line in out if line.startswith("event 1 1 ")]
    assert states[:2] == ["event 1 1 2", "event 1 1 2"] and "event 1 1 4" in states, out
    assert not [line for line in out if line.startswith("event 1 3 ")], out
    assert [line for line in out if line.startswith("child ZCViewer1.x ")] == ["child ZCViewer1.x 0 0 300 240 visible"], out
    site = next([int(v) for v in line.split()[1:3]] for line in out if line.startswith("site "))
    # The viewer's black bar above the picture stands where the control drew its white box.
    bar, = pixels(shot, site, [(150, 3)])
    assert dark(bar), f"the control's place shows {bar}"
    assert os.path.exists(picture), "no picture window"
    middle, = pixels(picture, [0, 0], [(150, 110)], origin=False)
    assert not dark(middle), f"picture {middle}"
    assert out[-1] == "module none" and "released 0" in out, out


checks.case("the real viewer plays a served recording: ViewerState 2, then 4 after Play; the picture shows",
            real_viewer)

wine_run("regsvr32", "/u", "/s", MODULE, timeout=120)
server.stop()
shutil.rmtree(work, ignore_errors=True)
installs.remove()
sys.exit(checks.result())
