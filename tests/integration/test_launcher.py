#!/usr/bin/env python3
"""The launcher command end to end: launcher_probe runs commands against version files and setups
served by the HTTP fixture (HTTP and HTTPS), the fake setup installs the fake program, and the
logs of both say how each was started. Setups and programs are signed at test time by a test PKI;
the prefix's HKLM lists publisher A only. Boxes and the setup dialog are read and answered by
zc_dialog_tool.
"""
import os
import shutil
import subprocess
import sys
import re
import tempfile
import time
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zctest import SERVERS_DIR, Checks, file_bytes as read, program, wine_command, wine_run, windows_path  # noqa: E402
from launcher_pki import PRODUCT_KEY, InstallRoot, TestPki  # noqa: E402

sys.path.insert(0, SERVERS_DIR)
import http_fixture  # noqa: E402

PROBE = program("launcher_probe.exe")
TOOL = program("zc_dialog_tool.exe")
REG = PRODUCT_KEY + "\\L1Launcher"
SETTINGS_KEY = "HKLM\\Software\\TAVREX\\ZCStudio"
CAPTION = "ZevCast Launcher"

checks = Checks()
work = tempfile.mkdtemp(prefix="zc-launcher-")
www = os.path.join(work, "www")
os.makedirs(www)
pki = TestPki(os.path.join(work, "pki"))
installs = InstallRoot(wine_run, "launcher-")

pki.sign("a", program("fake_setup.exe"), os.path.join(www, "setup_a.exe"))
pki.sign("b", program("fake_setup.exe"), os.path.join(www, "setup_b.exe"))
shutil.copy(program("fake_setup.exe"), os.path.join(www, "setup_unsigned.exe"))
shutil.copy(os.path.join(www, "setup_a.exe"), os.path.join(www, "setup_tampered.exe"))
with open(os.path.join(www, "setup_tampered.exe"), "r+b") as f:  # a byte of the DOS stub's text
    f.seek(0x50)
    byte = f.read(1)
    f.seek(0x50)
    f.write(bytes([byte[0] ^ 0x20]))
PROGRAM_A = os.path.join(work, "signed", "fake_program.exe")
PROGRAM_UNSIGNED = os.path.join(work, "unsigned", "fake_program.exe")
os.makedirs(os.path.dirname(PROGRAM_A))
os.makedirs(os.path.dirname(PROGRAM_UNSIGNED))
pki.sign("a", program("fake_program.exe"), PROGRAM_A)
shutil.copy(program("fake_program.exe"), PROGRAM_UNSIGNED)

wine_run("reg", "add", SETTINGS_KEY, "/v", "CodeSigners", "/t", "REG_SZ", "/d",
         ":".join(pki.thumbprint("a")[i:i + 2] for i in range(0, 64, 2)).upper(), "/f", check=True)

server = http_fixture.Fixture(root=www, lifetime=600)


def requests_with(text):
    return server.requests_with(text)


class Case:
    """One program installation: its version file, install folder, registry value and logs."""
    count = 0

    def __init__(self, local=(2, 1), server_version=(2, 1), setup="install", setup_file="setup_a.exe",
                 installed_program=PROGRAM_A, exe_name="fake_program.exe", ini_name="version.ini", down_url=None,
                 fixture=None, launcher_version="1000", fields=None, reg=None, folder=None):
        Case.count += 1
        self.n = Case.count
        self.fixture = fixture or server
        self.folder = folder or installs.path(f"inst{self.n}")
        self.win_folder = windows_path(self.folder) if folder else installs.win(self.folder)
        self.reg = reg or f"{REG}\\Dir{self.n}"
        self.local = local
        self.installed_program = installed_program
        self.setup_log = os.path.join(work, f"setup{self.n}.log")
        self.program_log = os.path.join(work, f"program{self.n}.log")
        self.config = os.path.join(work, f"setup{self.n}.ini")
        with open(self.config, "w") as f:
            f.write(f"[setup]\nlog={windows_path(self.setup_log)}\naction={setup}\nreg={self.reg}\n"
                    f"folder={self.win_folder}\nini={ini_name}\nversion={server_version[0]}\n"
                    f"minor={server_version[1]}\nprogram={windows_path(PROGRAM_A)}\n")
        down_url = down_url or self.fixture.url(f"/files/{setup_file}", host=self.host())
        program_fields = {"PATH_REG": self.reg, "EXE_NAME": exe_name, "INI_FILE_NAME": ini_name,
                          "VERSION": server_version[0], "MINORVERSION": server_version[1], "DOWN_URL": down_url,
                          "NAME": "ZevCast Studio"}
        program_fields.update(fields or {})
        with open(os.path.join(www, f"v{self.n}.ini"), "w") as f:
            f.write("[GENERAL]\n" + (f"TALAUNCHER_VERSION={launcher_version}\n" if launcher_version else "") +
                    "[ZCStudio]\n" + "".join(f"{k}={v}\n" for k, v in program_fields.items() if v is not None))

    def host(self):
        return "localhost" if self.fixture.scheme == "https" else "127.0.0.1"

    def url(self):
        return self.fixture.url(f"/files/v{self.n}.ini?tag=case{self.n}", host=self.host())

    def command(self, word, extra="", param="/UserID u1 /SessionKey k1", url=None):
        return (f"<TALAUNCHER_PARAM Command='{word}' AgentName='zevcastx1.0' ProgramID='ZCStudio' "
                f"LaunchParam='{param}' VersionFileURL='{url or self.url()}' ForceCheck='1' {extra}/>")

    def lines(self, word, extra="", **kw):
        # Tabs: the folder under Program Files has a space.
        state = "\t".join(["STATE", self.reg, self.win_folder] +
                           (["version.ini", str(self.local[0]), str(self.local[1]),
                             windows_path(self.installed_program)] if self.local else ["-"]))
        return [f"ENV ZC_FAKE_SETUP_CONFIG {windows_path(self.config)}",
                f"ENV ZC_FAKE_PROGRAM_LOG {windows_path(self.program_log)}", state,
                "CMD " + self.command(word, extra, **kw)]

    def setup_runs(self):
        return read(self.setup_log).count(b"cmdline ")

    def program_lines(self, timeout=15):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            text = read(self.program_log)
            if b"cwd " in text:
                return text.splitlines()
            time.sleep(0.2)
        return []


script_count = 0


def start_probe(lines, *args, hosts="http://127.0.0.1;localhost"):
    global script_count
    script_count += 1
    script = os.path.join(work, f"script{script_count}.txt")
    with open(script, "wb") as f:
        f.write(b"\n".join(line.encode("latin-1") if isinstance(line, str) else line for line in lines) + b"\n")
    return subprocess.Popen(wine_command() + [PROBE, "--hosts", hosts, *args, windows_path(script)],
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)


def finish(probe, timeout=180):
    try:
        out, _ = probe.communicate(timeout=timeout)
    finally:
        if probe.poll() is None:
            probe.kill()
            probe.wait()
    return out.decode("latin-1").splitlines()


def run_probe(lines, *args, timeout=180, hosts="http://127.0.0.1;localhost"):
    return finish(start_probe(lines, *args, hosts=hosts), timeout)


def codes(out):
    return [int(line.split()[1]) for line in out if line.startswith("code ")]


def tool(*args, timeout=30):
    r = wine_run(TOOL, *args, timeout=timeout + 30)
    return r.returncode, r.stdout.decode("utf-8", "replace").splitlines()


def launched_args(case):
    """The program's command line after its quoted path, and the folder it ran in."""
    lines = case.program_lines()
    cmd = [line[len(b"cmdline "):] for line in lines if line.startswith(b"cmdline ")]
    cwd = [line[len(b"cwd "):].decode("latin-1") for line in lines if line.startswith(b"cwd ")]
    if not cmd:
        return None, None
    quoted = b'"' + (case.win_folder + "\\fake_program.exe").encode() + b'" '
    assert cmd[0].startswith(quoted), cmd[0]
    return cmd[0][len(quoted):], cwd[0]


# --- result codes of the six commands over the installed states ------------------------------------
def code_table():
    # (command, state, CheckMinorVersion, expected code, setup runs, program starts)
    # NEWER has a newer major with a lower minor than the server's: never older, never a downgrade.
    CURRENT, MAJOR, MINOR, NEWER, MISSING, STILL_OLDER = (2, 1), (1, 0), (2, 0), (3, 0), None, "still"
    rows = [
        ("run", CURRENT, 0, 0, False, True), ("run", MAJOR, 0, 0, True, True),
        ("run", MINOR, 0, 0, False, True), ("run", MINOR, 1, 0, True, True),
        ("run", NEWER, 1, 0, False, True), ("checkversion", NEWER, 1, 0, False, False),
        ("install", NEWER, 1, 0, False, False), ("run", MAJOR, 1, 0, True, True),
        ("run", MISSING, 0, 0, True, True), ("run", STILL_OLDER, 0, 21, True, False),
        ("checkversion", CURRENT, 0, 0, False, False), ("checkversion", MAJOR, 0, 41, False, False),
        ("checkversion", MINOR, 0, 0, False, False), ("checkversion", MINOR, 1, 42, False, False),
        ("checkversion", MISSING, 0, 40, False, False),
        ("install", CURRENT, 0, 0, False, False), ("install", MAJOR, 0, 0, True, False),
        ("install", MINOR, 1, 0, True, False), ("install", MISSING, 0, 0, True, False),
        ("install", STILL_OLDER, 0, 21, True, False),
        ("forceinstall", CURRENT, 0, 0, True, False), ("forceinstall", STILL_OLDER, 0, 23, True, False),
        ("forcerun", CURRENT, 0, 0, True, True), ("forcerun", MISSING, 0, 0, True, True),
        ("forcerun", STILL_OLDER, 0, 23, True, False),
        ("update", MISSING, 0, 0, False, False),
    ]
    cases, lines = [], []
    for word, state, minor, *_ in rows:
        case = Case(local=(1, 0) if state == STILL_OLDER else state,
                    setup="nothing" if state == STILL_OLDER else "install")
        cases.append(case)
        lines += case.lines(word, f"CheckMinorVersion='{minor}' SilentMessage='1'")
    got = codes(run_probe(lines, timeout=280))
    assert len(got) == len(rows), got
    failures = []
    for (word, state, minor, code, setup, starts), case, result in zip(rows, cases, got):
        setups = case.setup_runs()
        started = bool(case.program_lines(timeout=10 if starts else 0))
        if (result, setups == 1 if setup else setups == 0, started) != (code, True, starts):
            failures.append(f"{word} {state} minor={minor}: code {result} setups {setups} started {started}")
        if starts:
            args, cwd = launched_args(case)
            if args != b"/UserID u1 /SessionKey k1" or cwd.lower() != case.win_folder.lower():
                failures.append(f"{word} {state}: started with {args!r} in {cwd}")
    assert not failures, failures


checks.case("the six commands over current, older, missing and still older programs", code_table)


def error_codes():
    # (case, command, expected code); setups that run install nothing.
    def nothing(**kw):
        return Case(setup="nothing", **kw)
    missing = server.url("/files/none.ini")
    rows = [
        (nothing(), "run", {"url": missing}, 5), (nothing(), "update", {"url": missing}, 30),
        (nothing(launcher_version="1001"), "run", {}, 12), (nothing(launcher_version=None), "run", {}, 52),
        (nothing(launcher_version=None), "forcerun", {}, 54),
        (nothing(fields={"PATH_REG": None}), "run", {}, 51),
        (nothing(local=None), "run", {}, 16), (nothing(local=(0, 0)), "install", {}, 19),
        (nothing(fields={"VERSION": None}), "install", {}, 20),
        (nothing(local=None, fields={"NAME": None}), "run", {}, 24),
        (nothing(local=None, fields={"DOWN_URL": None}), "install", {}, 24),
    ]
    lines = []
    for case, word, kw, _ in rows:
        lines += case.lines(word, **kw)
    lines.append("CMD <TALAUNCHER_PARAM Command='run' VersionFileURL='" + rows[0][0].url() + "' />")
    got = codes(run_probe(lines))
    assert got == [code for *_, code in rows] + [11], got


checks.case("every failure of the version file and the check has its code", error_codes)


def install_folders():
    # A version file names the registry value the install folder is read from: only the product's own
    # keys, and only a folder under Program Files, where nobody could have planted a module beside
    # the signed program.
    planted = os.path.join(work, "writable")
    os.makedirs(planted)
    shutil.copy(program("fake_setup.exe"), os.path.join(planted, "zwriter.dll"))
    other_key = "HKEY_CURRENT_USER\\Software\\ZevCastTest\\L1Launcher\\Other"
    rows = [  # (case, expected code, program starts)
        (Case(reg=other_key), 16, False),
        (Case(reg="HKEY_CURRENT_USER\\Software\\TAVREXZevCastTest\\Dir"), 16, False),
        (Case(folder=planted), 16, False),
        (Case(), 0, True),
    ]
    lines = []
    for case, *_ in rows:
        lines += case.lines("run", "SilentInstall='1'")
    got = codes(run_probe(lines))
    assert got == [code for _, code, _ in rows], got
    for case, _, starts in rows:
        assert bool(case.program_lines(timeout=10 if starts else 0)) == starts, case.reg


checks.case("PATH_REG outside the product's keys or a folder a user can write: nothing starts",
            install_folders)


def open_version_file():
    # The installed version is read from the program's INI file: one others may write (its mode o+w,
    # which Wine reports as Everyone's write right) could keep an old program from its update.
    case = Case(setup="nothing")
    *environment, state, command = case.lines("run", "SilentInstall='1'")
    run_probe(environment + [state])
    ini = os.path.join(case.folder, "version.ini")
    os.chmod(ini, os.stat(ini).st_mode | 0o002)
    assert codes(run_probe(environment + [command])) == [16]
    assert case.setup_runs() == 1 and not case.program_lines(timeout=0)


checks.case("an installed version others may write: 16, nothing starts", open_version_file)


def open_modules():
    # The program, and every module beside it that it loads by name whenever it likes, judged as its
    # folder and its version are: one others may write (mode o+w) keeps the program from starting.
    rows = ["fake_program.exe", "zwriter.dll"]
    cases = [Case(setup="nothing") for _ in rows]
    states, commands = [], []
    for case in cases:
        *environment, state, command = case.lines("run", "SilentInstall='1'")
        states += environment + [state]
        commands += environment + [command]
    run_probe(states)
    for case, name in zip(cases, rows):
        module = os.path.join(case.folder, name)
        if not os.path.exists(module):
            shutil.copy(program("fake_setup.exe"), module)
        os.chmod(module, os.stat(module).st_mode | 0o002)
    got = codes(run_probe(commands))
    assert got == [16] * len(rows), got
    for case, name in zip(cases, rows):
        assert case.setup_runs() == 0 and not case.program_lines(timeout=0), name


checks.case("the program or a module beside it others may write: 16, nothing starts", open_modules)


def launch_param_bytes():
    # Every value through the builder and the command parser: the program gets the bytes as given.
    params = [b"/UserID a&b /SessionKey <k>\"q\"' && x", "/UserID \ubc29\uc1a1".encode("utf-8"), b""]
    cases, lines = [], []
    for param in params:
        case = Case()
        cases.append(case)
        lines += case.lines("run")[:-1]
        lines.append("\t".join(["BUILD", "run", "ZCStudio", param.hex(), case.url(), "0", "0", "1", "0"]))
    got = codes(run_probe(lines))
    assert got == [0, 0, 0], got
    for case, param in zip(cases, params):
        args, _ = launched_args(case)
        assert args == param, (args, param)


checks.case("LaunchParam reaches the program byte for byte after one space", launch_param_bytes)


# --- the two rules -------------------------------------------------------------------------------
def off_list_urls():
    # "localhost" is the fixture's own address too, but not on this run's list.
    case = Case()
    off_version = server.url(f"/files/v{case.n}.ini?tag=offversion", host="localhost")
    redirect_away = server.url("/reply?location=" + urllib.parse.quote(
        server.url(f"/files/v{case.n}.ini?tag=redirected", host="localhost"), safe=""))
    redirect_home = server.url("/reply?location=" + urllib.parse.quote(case.url(), safe=""))
    off_setup = Case(down_url=server.url("/files/setup_a.exe?tag=offsetup", host="localhost"), local=None)
    lines = (case.lines("checkversion", url=off_version) + case.lines("update", url=redirect_away) +
             case.lines("checkversion", url=redirect_home) + off_setup.lines("install"))
    got = codes(run_probe(lines, hosts="http://127.0.0.1"))
    assert got == [5, 30, 0, 24], got
    for tag in ("offversion", "redirected", "offsetup"):
        assert not requests_with("?tag=" + tag), tag  # a redirect's own request has it encoded


checks.case("off-list version and setup URLs and redirects reach no server", off_list_urls)


def plain_names():
    got = codes(run_probe(Case(exe_name="..\\x.exe").lines("checkversion") +
                          Case(exe_name="sub/fake_program.exe").lines("run") +
                          Case(ini_name="..\\version.ini").lines("checkversion")))
    assert got == [40, 17, 40], got  # checkversion reports every failed check as "not installed"
    got = codes(run_probe(Case(exe_name="C:fake_program.exe", local=None).lines("install") +
                          Case(ini_name="a\\version.ini", local=None).lines("install")))
    assert got == [17, 18], got


checks.case("EXE_NAME and INI_FILE_NAME must be plain file names", plain_names)


def setup_refused(setup_file, signers, what):
    def run():
        temp = os.path.join(work, f"temp{Case.count + 1}")
        os.makedirs(temp)
        case = Case(local=None, setup_file=setup_file)
        args = ["--temp", windows_path(temp) + "\\"] + (["--signers", signers] if signers is not None else [])
        probe = start_probe(case.lines("install"), *args)
        code, box = tool("--title", CAPTION, "--timeout", "60000", "--press", "OK", "--wait-gone", timeout=60)
        out = finish(probe)
        assert codes(out) == [7], out
        assert code == 0 and any("Failed to run the setup program." in line for line in box), box
        assert any("127.0.0.1" in line or "localhost" in line for line in box), box
        assert case.setup_runs() == 0, read(case.setup_log)
        assert os.listdir(temp) == [], os.listdir(temp)
    checks.case(f"{what}: the setup never runs and no file is left", run)


setup_refused("setup_unsigned.exe", None, "an unsigned setup")
setup_refused("setup_b.exe", None, "a setup of an unlisted publisher")
setup_refused("setup_tampered.exe", None, "a setup changed after signing")
setup_refused("setup_a.exe", "", "no listed publisher at all")


def unsigned_program():
    case = Case(installed_program=PROGRAM_UNSIGNED)
    assert codes(run_probe(case.lines("run"))) == [14]
    assert case.program_lines(timeout=3) == []


checks.case("an unsigned installed program is not started (14)", unsigned_program)


def setup_arguments():
    temp = os.path.join(work, "temp with spaces")
    os.makedirs(temp)
    expected = {"SilentInstall='1' AutoInstall='1'": b" /S", "SilentInstall='0' AutoInstall='1'": b" /A",
                "SilentInstall='0' AutoInstall='0'": b""}
    cases, lines = [], []
    for flags in expected:
        case = Case(local=None)
        cases.append(case)
        lines += case.lines("install", flags)
    assert codes(run_probe(lines, "--temp", windows_path(temp) + "\\")) == [0, 0, 0]
    # Each command's setup runs from a folder of its own in the temporary folder, removed afterwards.
    setup_path = re.compile(re.escape(b'"' + windows_path(temp).encode() + b'\\') + rb"zcl[0-9a-f]{16}" +
                            re.escape(b'\\TaLauncherTempSetup.exe"'))
    folders = set()
    for case, tail in zip(cases, expected.values()):
        logged = read(case.setup_log).splitlines()[0][len(b"cmdline "):]
        assert setup_path.match(logged) and logged[setup_path.match(logged).end():] == tail, logged
        folders.add(logged.split(b"\\")[-2])
    assert len(folders) == 3, folders
    assert os.listdir(temp) == []


checks.case("a setup in a folder with spaces gets exactly /S, /A or nothing, each from a new folder",
            setup_arguments)


def planted_temp():
    # The old fixed name in the shared temporary folder, made read-only and with a module beside it,
    # neither blocks the install nor reaches the setup.
    temp = os.path.join(work, "temp planted")
    os.makedirs(temp)
    blocker = os.path.join(temp, "TaLauncherTempSetup.exe")
    with open(blocker, "wb") as f:
        f.write(b"not a setup")
    os.chmod(blocker, 0o444)
    shutil.copy(program("fake_setup.exe"), os.path.join(temp, "version.dll"))
    case = Case(local=None)
    assert codes(run_probe(case.lines("install", "SilentInstall='1'"), "--temp", windows_path(temp) + "\\")) == [0]
    assert case.setup_runs() == 1
    assert sorted(os.listdir(temp)) == ["TaLauncherTempSetup.exe", "version.dll"], os.listdir(temp)


checks.case("a read-only setup name and a planted module in the temporary folder change nothing",
            planted_temp)


def https():
    added = wine_run(PROBE, "--add-root", windows_path(pki.path("root.der")))
    assert b"root added" in added.stdout, added.stdout
    with http_fixture.Fixture(root=www, tls=pki.tls("server")) as secure, \
            http_fixture.Fixture(root=www, tls=pki.tls("other_server")) as unknown:
        good = Case(local=None, fixture=secure)
        bad = Case(fixture=unknown)
        got = codes(run_probe(good.lines("install") + bad.lines("checkversion")))
        assert got == [0, 5], got
        assert good.setup_runs() == 1


checks.case("HTTPS from localhost works; a server under an unknown root gives 5", https)


# --- the dialog ----------------------------------------------------------------------------------
def dialog_case(query, actions, expected_code, setup_runs, sent_whole=None):
    """Runs the install with the download from /files/setup_a.exe?query; each action gets the
    download's tag. sent_whole: whether the server must have sent the whole file (None: either)."""
    def run():
        dialog_case.count += 1
        tag = "dialog%d" % dialog_case.count
        case = Case(local=None, down_url=server.url("/files/setup_a.exe?tag=%s&%s" % (tag, query.format(tag=tag))))
        probe = start_probe(case.lines("install"))
        for action in actions:
            action(tag)
        out = finish(probe)
        assert codes(out) == [expected_code], out
        assert case.setup_runs() == setup_runs, f"the setup ran {case.setup_runs()} times, not {setup_runs}"
        if sent_whole is not None:
            assert bool(server.sent_with(tag)) == sent_whole, "the whole file was%s sent" % ("n't" if sent_whole else "")
    return run


dialog_case.count = 0


def press_cancel_once_downloading(tag):
    code, lines = tool("--title", "Downloading Setup File.", "--timeout", "30000")
    assert code == 0, f"no download dialog (tool exit {code}): {lines}"
    deadline = time.monotonic() + 60
    while not requests_with(tag):
        assert time.monotonic() < deadline, "the download's request did not reach the server"
        time.sleep(0.1)
    code, lines = tool("--title", "Downloading Setup File.", "--timeout", "30000", "--press-id", "2")
    assert code == 0, f"Cancel could not be pressed in the download dialog (tool exit {code}): {lines}"


def release_download(tag):
    """Lets a download held by the server (hold=) send its last chunk."""
    with open(os.path.join(www, "release-" + tag), "w"):
        pass


def download_ended(tag):
    deadline = time.monotonic() + 180
    while not server.sent_with(tag):
        assert time.monotonic() < deadline, "the download did not end"
        time.sleep(0.2)


def answer(button):
    def run(tag):
        code, lines = tool("--title", CAPTION, "--timeout", "30000", "--press", button, "--wait-gone")
        assert code == 0 and any("Do you want to cancel the transfer?" in line for line in lines), lines
    return run


SLOW = "chunk=16384&delay_ms=150"
# Slow enough (a minute or so) that the answer comes long before the file's end on any machine.
SLOWER = "chunk=16384&delay_ms=1000"
checks.case("Cancel answered Yes ends the command with 6 and stops the transfer",
            dialog_case(SLOWER, [press_cancel_once_downloading, answer("Yes")], 6, 0, sent_whole=False))
# The server holds the last chunk until Cancel has been pressed: a loaded machine may take longer to
# find and press the button than the transfer takes.
checks.case("Cancel answered No after the download ended runs the setup",
            dialog_case(SLOW + "&hold=release-{tag}", [press_cancel_once_downloading, release_download,
                                                         download_ended, answer("No")], 0, 1, sent_whole=True))
checks.case("a body without a length installs", dialog_case("length=none", [], 0, 1))


def truncated():
    case = Case(local=None, down_url=server.url("/files/setup_a.exe?truncate=5000"))
    probe = start_probe(case.lines("install"))
    code, box = tool("--title", CAPTION, "--timeout", "60000", "--press", "OK", "--wait-gone")
    out = finish(probe)
    assert codes(out) == [7], out
    assert code == 0 and any("There was an error during the file transfer." in line for line in box), box
    assert case.setup_runs() == 0


checks.case("a truncated setup download: box 34 and code 7", truncated)


# --- boxes and results ---------------------------------------------------------------------------
def parameter_boxes():
    table = [("<TALAUNCHER_PARAM Command='run'", 1, CAPTION, "Parameter error"),
             ("<OTHER Command='run' />", 2, CAPTION, "Parameter tag error"),
             ("<TALAUNCHER_PARAM ProgramID='x' />", 3, CAPTION, "Command Parameter error"),
             ("<TALAUNCHER_PARAM Command='Run' />", 3, "Program running failure", "Command Parameter error")]
    out = run_probe(["CMD " + command for command, *_ in table], "--watch-boxes")
    assert codes(out) == [code for _, code, _, _ in table], out
    boxes = [line for line in out if line.startswith("box ")]
    assert boxes == [f"box {caption}|{text}" for _, _, caption, text in table], boxes


checks.case("codes 1 to 3 show their boxes even when silent", parameter_boxes)


def silent_message_persists():
    case = Case()
    out = run_probe(case.lines("checkversion", "SilentMessage='0'") + case.lines("checkversion"), "--watch-boxes")
    assert codes(out) == [0, 0], out
    boxes = [line for line in out if line.startswith("box ")]
    assert boxes == [f"box {CAPTION}|The latest version is already installed."] * 2, boxes
    # A fresh process starts silent.
    out = run_probe(case.lines("checkversion"), "--watch-boxes")
    assert codes(out) == [0] and not [line for line in out if line.startswith("box ")], out


checks.case("SilentMessage carries over to the next command; a process starts silent", silent_message_persists)


def results_to_named_windows():
    current, missing = Case(), Case(local=None)
    lines = (current.lines("checkversion", "RetWindowHandle='{W1}'") +
             missing.lines("checkversion", "RetWindowHandle='{W2}'") + current.lines("update"))
    out = run_probe(lines, "--windows", "2", "--wait-results", "1500")
    assert codes(out) == [0, 40, 0], out
    results = sorted(line for line in out if line.startswith("result "))
    assert results == ["result W1 0", "result W2 40"], results


checks.case("each window named by a command gets that command's code once", results_to_named_windows)

server.stop()
wine_run("reg", "delete", "HKCU\\Software\\ZevCastTest\\L1Launcher", "/f")
shutil.rmtree(work, ignore_errors=True)
installs.remove()
sys.exit(checks.result())
