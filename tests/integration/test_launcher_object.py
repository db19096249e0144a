#!/usr/bin/env python3
"""ZCLauncher.dll as pages use it: regsvr32 registers it, cscript scripts the Launcher object from
JScript, and launcher_page_host hosts it as a browser does (a site naming the page, the safety
options, the page's script). The HTTP fixture is the service (version files, icons, skins); the
fake program is the program, started by the launcher or already running, answering the handed
command line with 1, 0 or not at all. The prefix's HKLM lists 127.0.0.1 as the web host and a test
publisher's certificate as the signer.
"""
import binascii
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zctest import (SERVERS_DIR, Checks, file_bytes as read, loopback_env, program, wine_command,  # noqa: E402
                    wine_run, windows_path)
from launcher_pki import PRODUCT_KEY, InstallRoot, TestPki, serve_from_loopback  # noqa: E402

sys.path.insert(0, SERVERS_DIR)
import http_fixture  # noqa: E402

MODULE = program("ZCLauncher.dll")
HOST = program("launcher_page_host.exe")
PROGID = "ZCLauncher.Launcher.1.0.0.1"
CLSID = "{1F970A87-F1E5-46A5-BA60-6BF81C8BF87C}"
APPID = "{86FF9C98-033F-48FC-B1BF-F4EEC70B4A39}"
LIBID = "{CB39AF63-E2A2-406A-AD0B-EE88B02608CC}"
IID = "{87E6DCFE-0E5A-46BE-9D76-43E65DFCA38E}"
STATE_KEY = PRODUCT_KEY + "\\L2Launcher"
SHELL_FOLDERS = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders"
SKIN_OPTION = "HKCU\\SoftWare\\Tavrex\\ZevPlayer\\Option"
ACCESS_DENIED = -2147024891  # E_ACCESSDENIED as a script sees it

checks = Checks()
work = tempfile.mkdtemp(prefix="zc-launcher-object-")
www = os.path.join(work, "www")
os.makedirs(www)
pki = TestPki(os.path.join(work, "pki"))
installs = InstallRoot(wine_run, "launcher-object-")
PROGRAM = os.path.join(work, "signed", "fake_program.exe")
os.makedirs(os.path.dirname(PROGRAM))
pki.sign("a", program("fake_program.exe"), PROGRAM)
serve_from_loopback(pki, wine_run)

server = http_fixture.Fixture(root=www, lifetime=900)
count = 0


def unique(prefix):
    global count
    count += 1
    return f"{prefix}{count}"


def requests_with(text):
    return server.requests_with(text)


def reg_query(key, value=None):
    r = wine_run("reg", "query", key, *(["/v", value] if value else ["/ve"]), text=True, timeout=120)
    return r.returncode == 0, r.stdout


def reg_value(key, value):
    ok, out = reg_query(key, value)
    if not ok:
        return None
    for line in out.splitlines():
        parts = line.strip().split(None, 2)
        if len(parts) >= 2 and parts[0].lower() == value.lower() and parts[1].startswith("REG_"):
            return parts[2] if len(parts) > 2 else ""
    return None


def unix_path(path):
    """A Windows path of the prefix as a Linux path."""
    if path[:2].upper() == "Z:":
        return path[2:].replace("\\", "/")
    prefix = os.environ.get("WINEPREFIX", os.path.expanduser("~/.wine"))
    return os.path.join(prefix, "dosdevices", path[:2].lower(), path[3:].replace("\\", "/"))


def js(text):
    """A JScript literal."""
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


class Program:
    """An installed program: the version file names it, its folder holds the signed fake program."""

    def __init__(self):
        self.name = unique("inst")
        self.folder = installs.path(self.name)
        self.log = os.path.join(work, self.name + ".log")
        self.window_class = "ZcL2Program" + self.name
        os.makedirs(self.folder)
        shutil.copy(PROGRAM, os.path.join(self.folder, "fake_program.exe"))
        with open(os.path.join(self.folder, "version.ini"), "w") as f:
            f.write("[GENERAL]\nVERSION=2\nMINORVERSION=1\n")
        self.reg = f"{STATE_KEY}\\{self.name}"
        wine_run("reg", "add", STATE_KEY, "/v", self.name, "/t", "REG_SZ", "/d", installs.win(self.folder), "/f",
                 check=True)
        with open(os.path.join(www, self.name + ".ini"), "w") as f:
            f.write(f"[GENERAL]\nTALAUNCHER_VERSION=1000\n[ZCStudio]\nPATH_REG={self.reg}\n"
                    "EXE_NAME=fake_program.exe\nINI_FILE_NAME=version.ini\nVERSION=2\nMINORVERSION=1\n"
                    f"DOWN_URL={server.url('/files/none.exe')}\nNAME=ZevCast Studio\n")

    def version_url(self):
        return server.url(f"/files/{self.name}.ini?tag={self.name}")

    def env(self, window=True, answer="1", seconds=20):
        extra = {"ZC_FAKE_PROGRAM_LOG": windows_path(self.log)}
        if window:
            extra.update(ZC_FAKE_PROGRAM_CLASS=self.window_class, ZC_FAKE_PROGRAM_ANSWER=answer,
                         ZC_FAKE_PROGRAM_SECONDS=str(seconds))
        return loopback_env(**extra)

    def start(self, answer="1", seconds=20):
        """Runs the program as if the member had started it; back once its window exists."""
        proc = subprocess.Popen(wine_command() + [program("fake_program.exe")], env=self.env(answer=answer,
                                seconds=seconds), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 60
        while b"cwd " not in read(self.log) and time.monotonic() < deadline:
            time.sleep(0.2)
        # The window is made right after the log line.
        wine_run(program("winctl.exe"), "state", "--class", self.window_class, "--timeout", "60000", timeout=90)
        return proc

    def starts(self):
        return read(self.log).count(b"cmdline ")

    def handed(self):
        """(tick, bytes) of every command line handed to the running program."""
        lines = []
        for line in read(self.log).split(b"\n"):
            if line.startswith(b"copydata "):
                tick, _, text = line[len(b"copydata "):].partition(b" ")
                lines.append((int(tick), text))
        return lines

    def setup_script(self, version_url=None, class_name=None, program_id="ZCStudio", timeout=5):
        lines = []
        if program_id is not None:
            lines.append(f"launcher.SetProgramID({js(program_id)});")
        if class_name is not False:
            lines.append(f"launcher.SetClassName({js(class_name or self.window_class)});")
        if version_url is not False:
            lines.append(f"launcher.SetVersionURL({js(version_url or self.version_url())});")
        lines.append(f"launcher.nLaunchTimeOut = {timeout};")
        return "\n".join(lines) + "\n"


def cscript(body, env=None, timeout=120):
    """Runs a JScript page body with `launcher` made by its ProgID; its echoed lines."""
    path = os.path.join(work, unique("page") + ".js")
    with open(path, "w") as f:
        f.write(f"var launcher = new ActiveXObject({js(PROGID)});\n" + body)
    start = time.monotonic()
    r = wine_run("cscript", "//nologo", windows_path(path), timeout=timeout, env=env or loopback_env(), text=True)
    return r.returncode, r.stdout.splitlines(), time.monotonic() - start


RESULT = 'WScript.Echo("result " + launcher.nLaunchErrorCode + " " + launcher.bLaunched);\n'


def result_of(out):
    for line in out:
        if line.startswith("result "):
            return tuple(int(x) for x in line.split()[1:])
    raise AssertionError(f"no result in {out}")


# --- registration ----------------------------------------------------------------------------------
REGISTERED = [
    ("HKCR\\CLSID\\" + CLSID, None, "Launcher Class"),
    ("HKCR\\CLSID\\" + CLSID, "AppID", APPID),
    ("HKCR\\CLSID\\" + CLSID + "\\InprocServer32", None, "ZCLauncher.dll"),
    ("HKCR\\CLSID\\" + CLSID + "\\InprocServer32", "ThreadingModel", "Apartment"),
    ("HKCR\\CLSID\\" + CLSID + "\\ProgID", None, PROGID),
    ("HKCR\\CLSID\\" + CLSID + "\\Version", None, "1.0.0.1"),
    ("HKCR\\CLSID\\" + CLSID + "\\Programmable", None, ""),
    ("HKCR\\CLSID\\" + CLSID + "\\TypeLib", None, LIBID),
    ("HKCR\\" + PROGID + "\\CLSID", None, CLSID),
    ("HKCR\\AppID\\" + APPID, None, "ZCLauncher"),
    ("HKCR\\AppID\\ZCLauncher.DLL", "AppID", APPID),
    ("HKCR\\TypeLib\\" + LIBID + "\\1.0", None, "ZCLauncher 1.0 Type Library"),
    ("HKCR\\Interface\\" + IID, None, "ILauncher"),
]

# name, dispid, invoke kind (1 method, 2 get, 4 put), in vtable order after IDispatch's seven entries
MEMBERS = [("Test", 1, 1), ("Run", 2, 1), ("bLaunched", 3, 2), ("nLaunchErrorCode", 8, 2),
           ("SendCommand", 10, 1), ("SetVersionURL", 11, 1), ("IsInstalled", 12, 2), ("IsInstall", 13, 2),
           ("SetClassName", 14, 1), ("SetProgramID", 15, 1), ("Zev_SetOemSkin", 16, 1),
           ("bSilentInstall", 17, 4), ("bAutoInstall", 18, 4), ("bForceCheck", 19, 4), ("nLaunchTimeOut", 20, 4),
           ("MakeShortcut", 21, 1), ("bCheckMinorVersion", 22, 4)]


def registration():
    r = wine_run("regsvr32", "/s", MODULE, timeout=120)
    assert r.returncode == 0, r.returncode
    missing = []
    for key, value, text in REGISTERED:
        ok, out = reg_query(key, value)
        if not (ok and text.lower() in out.lower()):
            missing.append(f"{key} {value or '(default)'}: {out}")
    assert not missing, missing
    r = wine_run(HOST, "--members", text=True, timeout=60)
    # The dual interface's description lists IUnknown's and IDispatch's seven entries first.
    got = [line.split()[1:] for line in r.stdout.splitlines() if line.startswith("member ")][7:]
    pointer = 8  # the host is built for x86_64
    expected = [[name, str(dispid), str(kind), str((7 + i) * pointer)] for i, (name, dispid, kind) in
                enumerate(MEMBERS)]
    assert got == expected, (got, r.stdout)


checks.case("regsvr32 registers the class, ProgID, AppID and type library; members as the table", registration)


# --- Run -------------------------------------------------------------------------------------------
class TraceViewer:
    """The desktop's debug trace viewer while a case runs. A Run that found the program but did not
    start it gives 14 whatever the reason; the launcher's trace says which step failed and with
    what error, so a failure shows it."""

    def __enter__(self):
        self.lines = []
        self.proc = subprocess.Popen(wine_command() + [program("winctl.exe"), "trace", "--timeout", "300000"],
                                     stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        wine_run(program("winctl.exe"), "state", "--class", "RECV_CLASS", "--timeout", "60000", timeout=90)
        return self

    def _read(self):
        for raw in self.proc.stdout:
            self.lines.append(raw.decode("utf-8", "replace").rstrip())

    def __exit__(self, *exc):
        self.proc.kill()
        self.proc.wait()
        self.reader.join(timeout=10)

    def said(self):
        return "; launcher's trace: " + " | ".join(self.lines[-12:])


def run_starts_the_program():
    prog = Program()
    param = "/UserID u1 /SessionKey k1 /ZCInfo \"a&b<c>'d'\""
    with TraceViewer() as trace:
        code, out, _ = cscript(prog.setup_script() + f"launcher.Run({js(param)}, \"\", \"\");\n" + RESULT,
                               env=prog.env(seconds=8))
    assert result_of(out) == (0, 1), f"{out}{trace.said()}"
    cmd = [line for line in read(prog.log).splitlines() if line.startswith(b"cmdline ")]
    quoted = b'"' + installs.win(os.path.join(prog.folder, "fake_program.exe")).encode() + b'" '
    assert len(cmd) == 1 and cmd[0] == b"cmdline " + quoted + param.encode(), cmd


checks.case("Run starts the program with the page's command line exactly", run_starts_the_program)


def missing_settings():
    prog = Program()
    running = prog.start()
    try:
        rows = [prog.setup_script(version_url=False), prog.setup_script(class_name=False),
                prog.setup_script(program_id=None)]
        body = "".join("launcher = new ActiveXObject(" + js(PROGID) + ");\n" + row +
                       "launcher.Run(\"/UserID u1\", \"\", \"\");\n" + RESULT for row in rows)
        _, out, _ = cscript(body)
        got = [tuple(int(x) for x in line.split()[1:]) for line in out if line.startswith("result ")]
        assert got == [(99, 0)] * 3, out
        assert not prog.handed(), prog.handed()
        assert not requests_with(f"tag={prog.name}")
    finally:
        running.kill()


checks.case("missing settings give 99 with no lookup and no request", missing_settings)


def handover_table():
    # (answer of the running program, password, expected code, sends, program starts by the launcher)
    rows = [("1", "", 0, 1, 0), ("0", "", 98, 10, 0), ("1", "Force", 0, 1, 0), ("1", "xforcex", 0, 0, 1)]
    failures = []
    for answer, password, code, sends, starts in rows:
        prog = Program()
        running = prog.start(answer=answer)
        try:
            text = "/UserID u1 /SessionKey k1 /ZCInfo a&b"
            _, out, _ = cscript(prog.setup_script(timeout=2) + f"launcher.Run({js(text)}, {js(password)}, \"\");\n" +
                                RESULT, env=prog.env(window=False))
            handed = prog.handed()
            got = (result_of(out), len(handed), prog.starts() - 1)
            if got != ((code, 1), sends, starts):
                failures.append(f"answer {answer} password {password!r}: {got}")
            if any(bytes_ != text.encode() + b"\x00" for _, bytes_ in handed):
                failures.append(f"handed text {handed[0][1]!r}")
            gaps = [b[0] - a[0] for a, b in zip(handed, handed[1:])]
            if any(gap < 250 or gap > 2000 for gap in gaps):
                failures.append(f"answer {answer}: gaps {gaps}")
        finally:
            running.kill()
    assert not failures, failures


checks.case("a running program: one send when it takes it, ten 300 ms apart (98) when not, 'force' only",
            handover_table)


def hung_program():
    prog = Program()
    running = prog.start(answer="hang", seconds=30)
    try:
        _, out, seconds = cscript(prog.setup_script() + "launcher.Run(\"/UserID u1\", \"\", \"\");\n" + RESULT)
        assert result_of(out) == (98, 1), out
        assert seconds < 20, seconds
    finally:
        running.kill()


checks.case("a hung program: Run comes back within the bound with 98", hung_program)


def no_window():
    prog = Program()
    _, out, _ = cscript(prog.setup_script(timeout=1) + "launcher.Run(\"/UserID u1\", \"\", \"\");\n" + RESULT,
                        env=prog.env(window=False))
    assert result_of(out) == (0, 0), out
    assert prog.starts() == 1


checks.case("nLaunchTimeOut 1 and a program without a window: bLaunched stays 0", no_window)


def version_urls():
    prog = Program()
    port = server.port
    # (URL, kept); a kept URL reaches the fixture (its file is missing: 5), a cleared one gives 99.
    rows = [(f"http://127.0.0.1:{port}/files/none.ini?tag=vu1", True),
            (f"HTTP://127.0.0.1:{port}/files/none.ini?tag=vu2", True),
            (f"http://localhost:{port}/files/none.ini?tag=vu3", False),
            (f"http://user:pw@127.0.0.1:{port}/files/none.ini?tag=vu4", False),
            (f"ftp://127.0.0.1:{port}/files/none.ini?tag=vu5", False),
            (f"http://evil.example/?x=.127.0.0.1/&tag=vu6", False),
            (f"http://127.0.0.1.evil.example:{port}/?tag=vu7", False)]
    body = ""
    for url, _ in rows:
        body += (f"launcher = new ActiveXObject({js(PROGID)});\n" + prog.setup_script(version_url=url, timeout=1) +
                 "launcher.Run(\"/UserID u1\", \"\", \"\");\n" + RESULT)
    _, out, _ = cscript(body)
    got = [int(line.split()[1]) for line in out if line.startswith("result ")]
    assert got == [5 if kept else 99 for _, kept in rows], got
    for i, (_, kept) in enumerate(rows, 1):
        assert bool(requests_with(f"tag=vu{i}")) == kept, i


checks.case("SetVersionURL keeps only service URLs (any port); others leave Run at 99", version_urls)


# --- shortcuts -------------------------------------------------------------------------------------
def shortcuts():
    desktop = os.path.join(work, "desktop", "inner")
    os.makedirs(desktop)
    with open(os.path.join(www, "star.ico"), "wb") as f:
        f.write(b"\0\0\1\0" + b"icon" * 8)
    old = reg_value(SHELL_FOLDERS, "Desktop")
    program_files = reg_value("HKLM\\Software\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir")
    icon_folder = unix_path(program_files + "\\TAVREX\\common")
    page = server.url("/page.html?from=shortcut")
    off = server.url("/page.html", host="localhost")
    # (shortcut name, target, icon name, written file or None, icon fetched)
    rows = [("a.URL", page, "s1.ico", "a.URL", True), ("..\\x", page, "s2.ico", None, False),
            ("a\\b", page, "s3.ico", None, False), ("c:x", page, "s4.ico", None, False),
            ("d", page, "s5.png", None, False), ("e", off, "s6.ico", None, False),
            ("f", server.url("/page.html").replace("http:", "HTTP:"), "", "f.url", False),
            ("g", f"http://evil.example/?x=.127.0.0.1/", "s8.ico", None, False),
            ("h", page, "s9.ico", "h.url", True)]
    try:
        wine_run("reg", "add", SHELL_FOLDERS, "/v", "Desktop", "/t", "REG_SZ", "/d", windows_path(desktop), "/f",
                 check=True)
        body = "".join(f"launcher.MakeShortcut({js(url)}, {js(name)}, "
                       f"{js(server.url('/files/star.ico?tag=icon' + str(i)) if icon else '')}, {js(icon)});\n"
                       for i, (name, url, icon, _, _) in enumerate(rows))
        code, out, _ = cscript(body)
        assert code == 0, out
        written = sorted(os.listdir(desktop))
        assert written == sorted(f for *_, f, _ in rows if f), written
        assert os.listdir(os.path.dirname(desktop)) == ["inner"]
        for i, (name, url, icon, target, fetched) in enumerate(rows):
            assert bool(requests_with(f"tag=icon{i}")) == fetched, name
            if target:
                with open(os.path.join(desktop, target), "rb") as f:
                    text = f.read().decode("latin-1").replace("\r\n", "\n")
                assert f"[InternetShortcut]\nURL={url}\n" in text, text
                if fetched:
                    assert f"IconFile={program_files}\\TAVREX\\common\\{icon}\nIconIndex=0" in text, text
                    with open(os.path.join(icon_folder, icon), "rb") as f:
                        assert f.read().startswith(b"\0\0\1\0icon")
    finally:
        if old is None:
            wine_run("reg", "delete", SHELL_FOLDERS, "/v", "Desktop", "/f")
        else:
            wine_run("reg", "add", SHELL_FOLDERS, "/v", "Desktop", "/t", "REG_SZ", "/d", old, "/f")
        for *_, icon, _, _ in rows:
            if icon and os.path.exists(os.path.join(icon_folder, icon)):
                os.remove(os.path.join(icon_folder, icon))


checks.case("MakeShortcut: plain names, service targets in any case, icon only for an accepted target",
            shortcuts)


# --- OEM skin --------------------------------------------------------------------------------------
def oem_skin():
    # The media player's folder is shared with the tests of the codec library that run beside this
    # one: they set the build's player folder whenever they start, so this case takes that folder
    # too, or the launcher would look elsewhere from one row to the next.
    player = windows_path(os.path.normpath(os.path.join(os.path.dirname(program("ZCLauncher.dll")), os.pardir,
                                                        "player")))
    wine_run("reg", "add", "HKLM\\Software\\TAVREX\\ZevPlayer", "/v", "ProgramFolder", "/t", "REG_SZ", "/d", player,
             "/f", check=True)
    skins = unix_path(player.rstrip("\\") + "\\skins")
    had_skins = os.path.isdir(skins)
    old_option = reg_value(SKIN_OPTION, "sSetOemSkin")
    names = [unique("zcl2skin") + ".zip" for _ in range(4)]
    new_body = b"new skin " * 100
    for name in names:
        with open(os.path.join(www, name), "wb") as f:
            f.write(new_body)
    crc = binascii.crc32(new_body)
    prog = Program()
    # (skin name, URL host, CRC given, old file present, fetched, recorded)
    rows = [(names[0], "127.0.0.1", 0, True, False, True), (names[1], "127.0.0.1", crc ^ 1, True, True, True),
            (names[2], "localhost", 0, False, False, False), (names[3], "127.0.0.1", crc, True, False, True)]
    failures = []
    try:
        os.makedirs(skins, exist_ok=True)
        for name, host, given, present, fetched, recorded in rows:
            wine_run("reg", "delete", SKIN_OPTION, "/v", "sSetOemSkin", "/f")
            target = os.path.join(skins, name)
            if present:
                with open(target, "wb") as f:
                    f.write(new_body if given == crc else b"old skin")
            url = server.url(f"/files/{name}?tag={name}", host=host)
            code, out, seconds = cscript(f"launcher.Zev_SetOemSkin({js(url)}, {given});\n" +
                                         prog.setup_script(version_url=server.url("/files/none.ini"), timeout=1) +
                                         "launcher.Run(\"/UserID u1\", \"\", \"\");\n" + RESULT)
            got = (bool(requests_with(f"tag={name}")), reg_value(SKIN_OPTION, "sSetOemSkin"), read(target))
            want = (fetched, name if recorded else None,
                    new_body if fetched or given == crc else (b"old skin" if present else b""))
            if got != want:
                failures.append(f"{name}: {got[:2]} {got[2][:20]!r} (script exit code {code} after {seconds:.1f} s, "
                                f"output {out[-5:]})")
    finally:
        for name in names:
            if os.path.exists(os.path.join(skins, name)):
                os.remove(os.path.join(skins, name))
        if not had_skins and os.path.isdir(skins) and not os.listdir(skins):
            os.rmdir(skins)
        if old_option is None:
            wine_run("reg", "delete", SKIN_OPTION, "/v", "sSetOemSkin", "/f")
        else:
            wine_run("reg", "add", SKIN_OPTION, "/v", "sSetOemSkin", "/t", "REG_SZ", "/d", old_option, "/f")
    assert not failures, failures


checks.case("OEM skin: kept with CRC 0 or a matching CRC, fetched over a wrong one, nothing off the list",
            oem_skin)


# --- the page host -----------------------------------------------------------------------------------
ACTING = [("Test", '"x"'), ("Run", '"/UserID u1", "", ""'), ("SendCommand", '"x"'),
          ("SetVersionURL", js(server.url("/files/none.ini"))), ("SetClassName", '"x"'), ("SetProgramID", '"x"'),
          ("Zev_SetOemSkin", js(server.url("/files/none.zip?tag=refusedskin")) + ", 0"),
          ("MakeShortcut", js(server.url("/p")) + ', "refused", ' + js(server.url("/files/i.ico?tag=refusedicon")) +
           ', "refused.ico"')]
PUTS = ["bSilentInstall", "bAutoInstall", "bForceCheck", "nLaunchTimeOut", "bCheckMinorVersion"]
REFUSED_SCRIPT = ("var codes = [];\n" +
                  "".join(f"try {{ launcher.{m}({a}); codes.push(0); }} catch (e) {{ codes.push(e.number); }}\n"
                          for m, a in ACTING) +
                  "".join(f"try {{ launcher.{p} = 1; codes.push(0); }} catch (e) {{ codes.push(e.number); }}\n"
                          for p in PUTS) +
                  "var result = codes.join(\",\") + \";\" + launcher.IsInstalled + launcher.IsInstall + "
                  "launcher.bLaunched + launcher.nLaunchErrorCode;\n")


def page_host(script, *args, env=None):
    path = os.path.join(work, unique("hostpage") + ".js")
    with open(path, "w") as f:
        f.write(script)
    r = wine_run(HOST, *args, windows_path(path), env=env or loopback_env(), text=True, timeout=120)
    safety = [line.split()[1] for line in r.stdout.splitlines() if line.startswith("safety ")]
    result = [line[len("result "):] for line in r.stdout.splitlines() if line.startswith("result ")]
    return safety, (result or [r.stdout.strip()])[0]


def service_page_runs():
    prog = Program()
    script = prog.setup_script() + "launcher.Run(\"/UserID page\", \"\", \"\");\n" + \
        "var result = launcher.nLaunchErrorCode + \" \" + launcher.bLaunched;\n"
    page = server.url("/page.html?tag=page")
    with TraceViewer() as trace:
        safety, result = page_host(script, "--url", page, "--site", "moniker", "--safety", "after",
                                   env=prog.env(seconds=6))
    assert (safety, result) == (["0x00000000"], "0 1"), f"{(safety, result)}{trace.said()}"
    assert prog.starts() == 1
    # A browser's site, options enabled before it, the object inside an outer one, and an object element
    # in a frame of the service inside its page: it acts.
    for args in (["--site", "browser", "--safety", "before"], ["--site", "moniker", "--aggregate"],
                 ["--site", "element", "--frame", server.url("/frame.html"), "--safety", "after"]):
        safety, result = page_host("launcher.SetProgramID(\"p\");\nvar result = launcher.nLaunchErrorCode;\n",
                                   "--url", page, *args)
        assert (safety, result) == (["0x00000000"], "0"), (args, safety, result)


checks.case("a service page's script runs Run and starts the program", service_page_runs)


def foreign_pages():
    # The host scripts the object even after it refused the options, as a browser that ignored the
    # refusal would. The page is the frame that holds the object, and the top-level page counts too:
    # the host's site answers as a browser's does, the frame's browser first and the top only
    # through the top-level browser's services. A host whose way to the top-level page is closed (no
    # top-level browser, or its address empty or failing) leaves the page unknown: the options may be
    # set, as before a first page, but nothing acts, and the frame's browser is no stand-in for the top.
    off, service = server.url("/page.html", host="localhost"), server.url("/page.html")
    frame = server.url("/frame.html")
    denied = ",".join([str(ACCESS_DENIED)] * (len(ACTING) + len(PUTS))) + ";1100"
    rows = [  # (host arguments, safety answers, script result)
        (["--url", off, "--site", "moniker", "--safety", "after"], ["0x80004005"], denied),
        (["--url", off, "--site", "browser", "--safety", "after"], ["0x80004005"], denied),
        (["--url", service, "--frame", off, "--site", "element", "--safety", "after"], ["0x80004005"], denied),
        (["--url", service, "--frame", off, "--site", "browser", "--safety", "before"], ["0x00000000"], denied),
        (["--url", off, "--frame", service, "--site", "element", "--safety", "none"], [], denied),
        (["--url", off, "--frame", service, "--site", "browser", "--safety", "before"], ["0x00000000"], denied),
        (["--url", off, "--site", "moniker", "--safety", "before"], ["0x00000000"], denied),
        (["--url", off, "--site", "browser", "--safety", "before"], ["0x00000000"], denied),
        (["--site", "none", "--safety", "before"], ["0x00000000"], denied),
        (["--url", off, "--site", "moniker", "--safety", "before", "--aggregate"], ["0x00000000"], denied),
        (["--url", "file:///c:/page.html", "--site", "moniker", "--safety", "before"], ["0x00000000"], denied),
        (["--url", service, "--frame", frame, "--site", "element", "--top-level", "refused", "--safety", "after"],
         ["0x00000000"], denied),
        (["--url", service, "--site", "browser", "--top-level", "refused", "--safety", "before"], ["0x00000000"],
         denied),
        (["--url", service, "--frame", frame, "--site", "browser", "--top-level", "empty", "--safety", "before"],
         ["0x00000000"], denied),
        (["--url", service, "--site", "element", "--top-level", "fails", "--safety", "after"], ["0x00000000"],
         denied),
    ]
    desktop = reg_value(SHELL_FOLDERS, "Desktop")
    failures = []
    for args, safety, result in rows:
        got = page_host(REFUSED_SCRIPT, *args)
        if got != (safety, result):
            failures.append(f"{args}: {got}")
    assert not failures, failures
    assert not requests_with("tag=refused")
    if desktop:
        assert not os.path.exists(os.path.join(unix_path(desktop), "refused.url"))


checks.case("other sites' pages and frames: the option refused and every acting member denied, nothing done; "
            "the same denial where the top-level page cannot be read", foreign_pages)


def navigation():
    # The page navigates while the object lives on: it acts for the service page, not once the
    # browser is on another site's page, and not again when it comes back.
    service, off = server.url("/page.html"), server.url("/page.html", host="localhost")
    script = ("var codes = [];\n"
              "function act() { try { launcher.SetProgramID(\"p\"); codes.push(0); }"
              " catch (e) { codes.push(e.number); } }\n"
              f"act(); page.navigate({js(off)}); act(); page.navigate({js(service)}); act();\n"
              "var result = codes.join(\",\");\n")
    expected = (["0x00000000"], f"0,{ACCESS_DENIED},{ACCESS_DENIED}")
    failures = []
    for args in (["--url", service, "--site", "browser", "--safety", "before"],
                 ["--url", service, "--frame", server.url("/frame.html"), "--site", "element", "--safety", "after"]):
        got = page_host(script, *args)
        if got != expected:
            failures.append(f"{args}: {got}")
    assert not failures, failures


checks.case("a page that navigates to another site's page: refused from then on, also back on the service's",
            navigation)


def interfaces():
    r = wine_run(HOST, "--interfaces", text=True, timeout=60)
    lines = r.stdout.splitlines()
    assert lines == ["get IDispatch 0x00000000 3 0", "set other option 0x80004005", "set caller 0x00000000",
                     "get ILauncher 0x00000000 3 1", "get other interface 0x80004002",
                     "set other interface 0x80004002", "aggregated 1", "aggregate asking ILauncher 0x80040110",
                     "outer ILauncher IsInstalled 1 identity 1"], lines


checks.case("IObjectSafety's answers and aggregation", interfaces)


def unregistration():
    r = wine_run("regsvr32", "/u", "/s", MODULE, timeout=120)
    assert r.returncode == 0
    for key in ("HKCR\\CLSID\\" + CLSID, "HKCR\\" + PROGID, "HKCR\\AppID\\" + APPID, "HKCR\\AppID\\ZCLauncher.DLL",
                "HKCR\\TypeLib\\" + LIBID):
        assert not reg_query(key)[0], key


checks.case("regsvr32 /u removes every key", unregistration)

server.stop()
shutil.rmtree(work, ignore_errors=True)
installs.remove()
sys.exit(checks.result())
