#!/usr/bin/env python3
"""ZCStudio.exe started, refused and ended under Wine, as the web launcher starts it.

A good description brings the main window up; WM_CLOSE ends the studio, which then holds the
description's cast name in the member's key. A second studio without arguments restores the
minimised first window, one with arguments leaves it minimised; both end quickly without a window.
Refused command lines and second studios leave HKCU\\SOFTWARE\\TAVREX as it was. A malformed
description, a missing one and one outside the service's hosts end the start with
"Fail to load source info."; without an audio input device the studio says so and ends. Once
up, the studio checks the member's session key at the session server the description names: it
stays up when the server accepts, and says why and ends when the server refuses the key or stays
silent for ten seconds.
"""
import os
import subprocess
import sys
import tempfile
import time
import urllib.parse
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zctest import SERVERS_DIR, Checks, loopback_env, program, wine_command, wine_run  # noqa: E402

sys.path.insert(0, SERVERS_DIR)
import castinfo  # noqa: E402
import http_fixture  # noqa: E402
import session_server  # noqa: E402

STUDIO = program("ZCStudio.exe")
WINCTL = program("winctl.exe")
MAIN_CLASS = "ZCStudio1.x"
# The studio's boxes carry its name; other tests' boxes on the shared desktop are not ours to press.
BOX_TITLE = "ZEVCast Studio"
TAVREX = "HKCU\\SOFTWARE\\TAVREX"
USER = "zc-start-%d" % os.getpid()
FAIL_TEXT = "Fail to load source info."
KEY_SECONDS = 10
AUDIO_INPUTS = "HKCR\\CLSID\\{33D9A762-90C8-11D0-BD43-00A0C911CE86}\\Instance"


def description_for(root, name, session_port):
    """The base description as <name>.xml, naming the session server on that port."""
    with open(os.path.join(root, "base.xml"), "rb") as f:
        data = f.read()
    assert b'SS_Port="22400"' in data
    with open(os.path.join(root, name + ".xml"), "wb") as f:
        f.write(data.replace(b'SS_Port="22400"', b'SS_Port="%d"' % session_port))


def winctl(*args, timeout=30):
    run = wine_run(WINCTL, *args, timeout=timeout, text=True, errors="replace")
    lines = dict(line.split(" ", 1) for line in run.stdout.splitlines() if " " in line)
    return run.returncode, lines


def registry():
    """Everything under HKCU\\SOFTWARE\\TAVREX as text (empty when the key does not exist), but
    the option keys of other members, which tests running beside this one add and remove."""
    text = wine_run("reg", "query", TAVREX, "/s").stdout.decode("latin-1")
    kept, keep = [], True
    for line in text.splitlines():
        if line.upper().startswith("HKEY_"):
            member = line.split("\\ZCStudio\\Option\\", 1)
            keep = len(member) == 1 or member[1].split("\\")[0] == USER
        if keep:
            kept.append(line)
    return "\n".join(kept)


def timed_studio(*args, timeout=120):
    """Runs a studio that must end by itself: its exit code (None when it was still running after
    the generous bound) and its seconds."""
    start = time.monotonic()
    try:
        code = wine_run(STUDIO, *args, timeout=timeout).returncode
    except subprocess.TimeoutExpired:
        code = None
    return code, time.monotonic() - start


def start_studio(*args):
    return subprocess.Popen(wine_command() + [STUDIO, *args], stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def boxes_then_end(proc, texts, box_wait_ms=30000):
    """Answers the studio's message boxes in turn; each text must appear in its box; the process
    must then end."""
    for text in texts:
        code, lines = winctl("press", "--title", BOX_TITLE, "--timeout", str(box_wait_ms),
                             timeout=box_wait_ms / 1000 + 30)
        if code != 0 or text not in lines.get("text:", ""):
            raise AssertionError("box %r: exit %d, %r" % (text, code, lines))
    proc.wait(timeout=30)
    code, _ = winctl("gone", "--class", MAIN_CLASS, "--timeout", "5000")
    if code != 0:
        raise AssertionError("a main window stayed")


def prepare():
    """Every studio started here inherits this environment and the service's hosts."""
    env = loopback_env()
    os.environ.clear()
    os.environ.update(env)
    # The values every test of the prefix writes (test support's UseLoopbackServiceHosts).
    for name, value in (("WebHost", "http://127.0.0.1"), ("SessionHost", "127.0.0.1")):
        wine_run("reg", "add", "HKLM\\Software\\TAVREX\\ZCStudio", "/v", name, "/d", value, "/f")
    wine_run("reg", "delete", TAVREX + "\\ZCStudio\\Option\\" + USER, "/f")


def no_audio_input():
    """Run on its own (--no-audio-input) before the test devices are registered in the prefix
    (ctest orders it so), as their fake audio input would otherwise be the studio's."""
    checks = Checks()
    prepare()
    with tempfile.TemporaryDirectory(prefix="zc-studio-") as root:
        castinfo.write_all(root)
        with http_fixture.Fixture(root=root, lifetime=120) as server, \
                session_server.Server(["--auto", "--lifetime", "120"]) as session:
            description_for(root, "accepted", session.port)
            good = ["/UserID", USER, "/SessionKey", "key-1", "/ZCInfo",
                    "http://127.0.0.1:%d/files/accepted.xml" % server.port]

            def case():
                # ALSA with an empty configuration knows no device: Wine then offers no audio input.
                empty = os.path.join(root, "empty-alsa.conf")
                open(empty, "w").close()
                proc = subprocess.Popen(wine_command() + [STUDIO, *good], env=dict(os.environ, ALSA_CONFIG_PATH=empty),
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
                boxes_then_end(proc, ["Not found Audio device."])
            what = "no audio input device: the message, then the end"
            instances = wine_run("reg", "query", AUDIO_INPUTS, "/s").stdout.decode("latin-1")
            if "ZevCast Fake" in instances:
                # Only when the devices' fixture was left behind by a run that was stopped.
                checks.skip(what, "the fake audio input of the device tests is registered in the prefix")
            else:
                checks.case(what, case)
    wine_run("reg", "delete", TAVREX + "\\ZCStudio\\Option\\" + USER, "/f")
    return checks.result()


def main():
    if sys.argv[1:] == ["--no-audio-input"]:
        return no_audio_input()
    checks = Checks()
    check = checks.check
    prepare()
    with tempfile.TemporaryDirectory(prefix="zc-studio-") as root:
        castinfo.write_all(root)
        with http_fixture.Fixture(root=root, lifetime=400) as server, \
                session_server.Server(["--auto", "--lifetime", "400"]) as session:
            base = "http://127.0.0.1:%d/files/" % server.port
            description_for(root, "accepted", session.port)
            good = ["/UserID", USER, "/SessionKey", "key-1", "/ZCInfo", base + "accepted.xml"]

            before = registry()
            for what, args in [("no arguments", []),
                               ("no session key", ["/UserID", USER, "/ZCInfo", base + "base.xml", "/SessionKey"]),
                               ("lower-case switch", ["/userid", USER, "/SessionKey", "k"]),
                               ("a user id that leaves its key", ["/UserID", "..\\" + USER, "/SessionKey", "k"])]:
                code, seconds = timed_studio(*args)
                check("refused: %s ends without a window (%.1f s)" % (what, seconds),
                      code is not None and winctl("gone", "--class", MAIN_CLASS, "--timeout", "1000")[0] == 0)
            check("refused starts leave the registry", registry() == before)

            first = start_studio(*good)
            try:
                # The window exists from its creation on, and shows once the description is applied.
                deadline = time.monotonic() + 30
                state = {}
                while time.monotonic() < deadline and state.get("visible") != "1":
                    state = winctl("state", "--class", MAIN_CLASS, "--timeout", "30000")[1]
                check("a good description brings the main window up", state.get("visible") == "1", str(state))
                before = registry()
                for what, args, minimised in [("without arguments", [], "0"), ("with arguments", good, "1")]:
                    check("the first studio minimises", winctl("minimise", "--class", MAIN_CLASS)[0] == 0)
                    code, seconds = timed_studio(*args)
                    check("a second studio %s ends by itself (%.1f s, exit code %s)" % (what, seconds, code),
                          code is not None)
                    _, state = winctl("state", "--class", MAIN_CLASS)
                    check("a second studio %s leaves the first %s" % (what, "minimised" if minimised == "1"
                                                                        else "restored"),
                          state.get("minimised") == minimised, str(state))
                check("second studios leave the registry", registry() == before)
                winctl("close", "--class", MAIN_CLASS)
                first.wait(timeout=30)
                check("WM_CLOSE ends the studio", first.returncode is not None)
            finally:
                if first.poll() is None:
                    first.kill()
            cast = wine_run("reg", "query", TAVREX + "\\ZCStudio\\Option\\" + USER + "\\CastInfo", "/v",
                            "sCastName").stdout.decode("latin-1")
            check("the member's key holds the description's cast name", "Evening cast" in cast, cast)
            auths = [e["fields"] for e in session.requests() if e.get("fields") and e["fields"][0] == "Auth"]
            check("the studio proved the member's key at the session server",
                  auths and auths[0][2:] == ["key-1", USER], str(auths))

            def key_answer(server_args, text, least_seconds=0):
                with session_server.Server(server_args + ["--auto", "--lifetime", "60"]) as answer:
                    description_for(root, "answer", answer.port)
                    start = time.monotonic()
                    boxes_then_end(start_studio("/UserID", USER, "/SessionKey", "k", "/ZCInfo",
                                                base + "answer.xml"), [text])
                    if time.monotonic() - start < least_seconds:
                        raise AssertionError("the box came before the deadline")
            checks.case("a refused key: the server's code, then the end",
                        lambda: key_answer(["--refuse", "Auth=err_invalidKey"],
                                           "Fail to check Session Key - ServerErr(1)"))
            checks.case("a silent server: the time-out after %d s, then the end" % KEY_SECONDS,
                        lambda: key_answer(["--silent", "Auth"], "Fail to Check Session Key - Timeout",
                                           KEY_SECONDS))

            def malformed():
                proc = start_studio("/UserID", USER, "/SessionKey", "k", "/ZCInfo", base + "malformed.xml")
                code, lines = winctl("press", "--title", BOX_TITLE, "--timeout", "30000")
                if code != 0 or not lines.get("text:") or FAIL_TEXT in lines.get("text:", ""):
                    raise AssertionError("no reader's error first: %r" % lines)
                boxes_then_end(proc, [FAIL_TEXT])
            checks.case("a malformed description: the reader's error, then the failure, then the end", malformed)

            def no_description():
                boxes_then_end(start_studio("/UserID", USER, "/SessionKey", "k"), [FAIL_TEXT])
            checks.case("no /ZCInfo: the failure, then the end", no_description)

            def foreign_host():
                tag = "foreign-%d" % os.getpid()
                url = "http://localhost:%d/files/base.xml?tag=%s" % (server.port, tag)
                boxes_then_end(start_studio("/UserID", USER, "/SessionKey", "k", "/ZCInfo", url), [FAIL_TEXT])
                log = urllib.request.urlopen("http://127.0.0.1:%d/_log?contains=%s" % (server.port, tag),
                                             timeout=10).read()
                if log:
                    raise AssertionError("the studio asked a host outside the list: %r" % log)
            checks.case("a description outside the service's hosts is never fetched", foreign_host)

            def redirected_off_list():
                # The listed server answers with a redirect to a host off the list: not followed.
                tag = "redirected-%d" % os.getpid()
                away = "http://localhost:%d/files/accepted.xml?tag=%s" % (server.port, tag)
                url = base.replace("/files/", "/reply?location=") + urllib.parse.quote(away, safe="")
                boxes_then_end(start_studio("/UserID", USER, "/SessionKey", "k", "/ZCInfo", url), [FAIL_TEXT])
                # The redirect's own request holds the target only encoded.
                wanted = urllib.parse.quote("?tag=" + tag, safe="")
                log = urllib.request.urlopen("http://127.0.0.1:%d/_log?contains=%s" % (server.port, wanted),
                                             timeout=10).read()
                if log:
                    raise AssertionError("the studio followed the redirect: %r" % log)
            checks.case("a description redirected off the list: the failure, then the end", redirected_off_list)

            def trickled_head():
                # A byte of the answer's head every two seconds, for longer than the description's
                # deadline: the start gives up at the deadline (the wait here is generous).
                url = base + "base.xml?head_trickle_ms=2000"
                boxes_then_end(start_studio("/UserID", USER, "/SessionKey", "k", "/ZCInfo", url), [FAIL_TEXT],
                               box_wait_ms=120000)
            checks.case("a description server that trickles its answer's head: the failure, then the end",
                        trickled_head)
    wine_run("reg", "delete", TAVREX + "\\ZCStudio\\Option\\" + USER, "/f")
    return checks.result()


if __name__ == "__main__":
    sys.exit(main())
