#!/usr/bin/env python3
"""A whole cast of the screen through the main window's flow and the real cast engine window.

Starts the relay (tests/servers/cast_sink.py in relay mode), a session server naming it as the
source server, the description fixture and the thumbnail sink, then runs StudioFlowCast.ScreenCast:
key check, cast, message overlay, a recording, thumbnails, stop. Then checks what left the studio:
the pushed stream and a player's GET during the cast (oggz-validate, ffprobe: XVID at the cast
size), the recording under its stamped name (ffprobe), a JPEG thumbnail (identify), and the
session server's Auth, StartCast and StopCast. Then StudioFlowCast.StopsNeverWaitForTheRecordingsDisk
against a relay of its own: a recording on a slow disk stopped alone and then with the cast, neither
stop waiting for the disk; both recordings whole (oggz-validate, ffprobe) and the push ended. Last,
StudioFlowStop on the studio's own UI thread (OLE initialised): previews of the fake camera stopped,
and the studio quit, straight after their start.
"""
import contextlib
import os
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zctest import SERVERS_DIR, Checks, gtest_passed, loopback_env, program, wine_run, windows_path  # noqa: E402
from test_engine_cast import check_stream  # noqa: E402

sys.path.insert(0, SERVERS_DIR)
import cast_sink  # noqa: E402
import castinfo  # noqa: E402
import http_fixture  # noqa: E402
import session_server  # noqa: E402
import thumb_sink  # noqa: E402

EXE = program("studio_flow_tests.exe")
RECORDING = "flowmember_20081015_093005.ogm"


def play(relay, out, seconds=3.0):
    """A player's GET once the push has brought some pages: what it got in that time."""
    deadline = time.monotonic() + 90
    while time.monotonic() < deadline and (relay.header_len is None or len(relay.body) <= relay.header_len):
        time.sleep(0.2)
    data = b""
    try:
        with urllib.request.urlopen("http://127.0.0.1:%d/" % relay.get_port, timeout=10) as r:
            end = time.monotonic() + seconds
            while time.monotonic() < end:
                chunk = r.read1(65536)
                if not chunk:
                    break
                data += chunk
    except OSError as e:
        print("player:", e)
    with open(out, "wb") as f:
        f.write(data)


def slow_disk_casts(root, checks):
    """Recordings on a slow disk, stopped alone and with the cast, against a relay of their own."""
    records = os.path.join(root, "slow-records")
    os.mkdir(records)
    saved = dict(os.environ)
    with contextlib.ExitStack() as stack:
        stack.callback(lambda: (os.environ.clear(), os.environ.update(saved)))
        relay = stack.enter_context(cast_sink.Sink(mode="relay", lifetime=300))
        session = stack.enter_context(session_server.Server(
            ["--auto", "--lifetime", "300", "--source-port", str(relay.port), "--cast-id", "4712"]))
        os.environ.update({
            "ZC_FLOW_SESSION_AUTO": str(session.port),
            "ZC_FLOW_SESSION_RELAY": str(session.port),
            "ZC_FLOW_RECORD_DIR": windows_path(records),
        })
        run = wine_run(EXE, "--gtest_filter=StudioFlowCast.StopsNeverWaitForTheRecordingsDisk", timeout=300,
                       text=True, errors="replace")
        print(run.stdout[-6000:])
        checks.check("stopping a recording on a slow disk, alone and with the cast, never waited for it",
                     gtest_passed(run, 1), run.stderr[-2000:])
        relay.wait(30)

        def pushed():
            assert relay.ended and not relay.problems and relay.error is None, (relay.ended, relay.problems)
            path = os.path.join(root, "slow-pushed.ogg")
            with open(path, "wb") as f:
                f.write(relay.stream)
            check_stream(path, audio=False, ended=True)
        checks.case("the push of the cast stopped beside a slow recording ended whole", pushed)

        for name in (RECORDING, RECORDING.replace(".ogm", "_2.ogm")):
            def whole(name=name):
                path = os.path.join(records, name)
                assert os.path.exists(path), os.listdir(records)
                check_stream(path, audio=False, ended=True)
            checks.case(f"{name}, stopped before its disk took it, is whole", whole)


def main():
    checks = Checks()
    env = loopback_env()
    os.environ.clear()
    os.environ.update(env)
    with tempfile.TemporaryDirectory(prefix="zc-flow-cast-") as root, contextlib.ExitStack() as stack:
        castinfo.write_all(root)
        records = os.path.join(root, "records")
        os.mkdir(records)
        relay = stack.enter_context(cast_sink.Sink(mode="relay", lifetime=400))
        session = stack.enter_context(session_server.Server(
            ["--auto", "--lifetime", "400", "--source-port", str(relay.port), "--cast-id", "4711"]))
        fixture = stack.enter_context(http_fixture.Fixture(root=root, lifetime=400))
        sink = stack.enter_context(thumb_sink.Sink(cookie="CastID=4711;", lifetime=400))
        os.environ.update({
            "ZC_FLOW_SESSION_AUTO": str(session.port),
            "ZC_FLOW_SESSION_RELAY": str(session.port),
            "ZC_FLOW_INFO_URL": fixture.url("/files/base.xml"),
            "ZC_FLOW_THUMB_URL": sink.url,
            "ZC_FLOW_RECORD_DIR": windows_path(records),
        })
        played = os.path.join(root, "played.ogg")
        player = threading.Thread(target=play, args=(relay, played), daemon=True)
        player.start()
        run = wine_run(EXE, "--gtest_filter=StudioFlowCast.ScreenCast", timeout=400, text=True, errors="replace")
        print(run.stdout[-6000:])
        checks.check("the flow cast the screen and stopped", gtest_passed(run, 1),
                     run.stderr[-2000:])
        player.join(30)
        relay.wait(30)

        def pushed():
            assert not relay.problems and relay.error is None, (relay.problems, relay.error)
            assert relay.cast_id == "4711" and relay.ended, (relay.cast_id, relay.ended)
            path = os.path.join(root, "pushed.ogg")
            with open(path, "wb") as f:
                f.write(relay.stream)
            check_stream(path, audio=False)
        checks.case("the pushed stream is XVID in Ogg at the cast size", pushed)
        checks.case("a player's GET during the cast decodes", lambda: check_stream(played, audio=False))
        checks.check("the relay served one player", relay.players == 1, str(relay.players))

        def recording():
            path = os.path.join(records, RECORDING)
            assert os.path.exists(path), os.listdir(records)
            decoded = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                                      "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", path],
                                     capture_output=True, text=True, timeout=60)
            assert decoded.returncode == 0 and int(decoded.stdout.strip() or 0) > 0, decoded.stdout + decoded.stderr
        checks.case("the recording has the stamped name and decodes", recording)

        def thumbnail():
            assert sink.wait(1, timeout=10), "no upload"
            whole = [u for u in sink.uploads if u["complete"] and "THUMBNAIL" in u["fields"]]
            assert whole, [(u["problems"], u["complete"]) for u in sink.uploads]
            path = os.path.join(root, "thumb.jpg")
            with open(path, "wb") as f:
                f.write(whole[0]["fields"]["THUMBNAIL"][1])
            kind = subprocess.run(["identify", "-format", "%m", path], capture_output=True, text=True, timeout=30)
            assert kind.stdout.strip() == "JPEG", kind.stdout + kind.stderr
        checks.case("a JPEG thumbnail reached the sink", thumbnail)

        heard = [e["fields"][0] for e in session.requests() if e.get("fields")]
        checks.check("the session server heard Auth, StartCast, StopCast",
                     [c for c in heard if c in ("Auth", "StartCast", "StopCast")] ==
                     ["Auth", "StopCast", "Auth", "StartCast", "StopCast"], str(heard))

        slow_disk_casts(root, checks)

        stop = wine_run(EXE, "--gtest_filter=StudioFlowStop.*", timeout=300, text=True, errors="replace")
        print(stop.stdout[-4000:])
        checks.check("the studio's stop and quit straight after a preview's start return",
                     gtest_passed(stop, 1), stop.stderr[-2000:])
    return checks.result()


if __name__ == "__main__":
    sys.exit(main())
