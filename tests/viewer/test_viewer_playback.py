#!/usr/bin/env python3
"""The viewer plays our own broadcasts through the player's filters (the stand-ins, copied beside a
copy of the module), hosted as the launcher hosts it, on the test display: the studio's GET server
live, and a recording of our writer served as an Ogg stream (1026) and as the service's content type
(1027). Each must report READY and its states, show the picture at its keep-aspect place with black
bars (photographed three times: it changes), hand the audio sink PCM at the stream's rate and channels for
the time played, end as the stream ends, and leave nothing of the filters loaded once released."""
import os
import queue
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "integration"))
sys.path.insert(0, os.path.join(HERE, "..", "servers"))
sys.path.insert(0, os.path.join(HERE, "..", "standins"))
sys.path.insert(0, HERE)
import cast_sink  # noqa: E402
import http_fixture  # noqa: E402
import zctest  # noqa: E402
from test_standin_cast import desktop_origin  # noqa: E402
from viewer_support import run_host, sink_calls, viewer_folder  # noqa: E402

WINDOW = 400           # a square viewer: a 4:3 picture gets bars above and below
PICTURE_TOP = 50       # 400 x 300 at (0, 50)
RECORDING_SECONDS = 5


def pixels(shot, window, points, origin=True):
    """The RGB colours at points (x, y inside the window) of a screenshot of the screen (origin) or
    of the window itself."""
    x0, y0 = desktop_origin() if origin else (0, 0)
    colours = []
    for x, y in points:
        out = subprocess.run(["convert", shot, "-format", f"%[pixel:p{{{x0 + window[0] + x},{y0 + window[1] + y}}}]",
                              "info:"], capture_output=True, text=True, timeout=60).stdout
        found = re.findall(r"\d+(?:\.\d+)?%?", out)
        values = [float(v[:-1]) * 2.55 if v.endswith("%") else float(v) for v in found[:3]]
        colours.append(tuple(values) if len(values) == 3 else (-1, -1, -1))
    return colours


def dark(colour):
    return max(colour) < 24


def picture_window(size=(WINDOW, WINDOW - 2 * PICTURE_TOP)):
    """The X window Wine draws the video renderer's picture into. Direct3D in a child window is
    drawn into an X window of its own that Wine keeps off the screen, so a photograph of the screen
    shows the viewer's black there: the picture is read from that window."""
    tree = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True, timeout=30).stdout
    found = re.findall(r"(0x[0-9a-f]+) \(has no name\): \(\)  (\d+)x(\d+)", tree)
    return next((w for w, width, height in found if (int(width), int(height)) == tuple(size)), None)


def play(dll, url, steps, audio_log):
    """Runs the host through the steps; at each "shot" photographs the screen and the picture.
    Lines and shots (screen, viewer window, renderer window in the viewer, picture)."""
    env = dict(os.environ, ZC_VIEWER_FAKE_AUDIO=zctest.windows_path(audio_log))
    proc = run_host([zctest.program("zcviewer_host.exe"), zctest.windows_path(dll), "create", WINDOW, WINDOW, "sink",
                     "open", url, *steps], env=env)
    lines, shots, window = [], [], None
    try:
        for line in proc.stdout:
            line = line.strip()
            lines.append(line)
            if line.startswith("window "):
                window = [int(v) for v in line.split()[1:5]]
            if line.startswith("video "):
                video = [int(v) for v in line.split()[1:5]]
                shot = audio_log + f".{len(shots)}.png"
                picture = audio_log + f".{len(shots)}.picture.png"
                subprocess.run(["import", "-window", "root", shot], check=True, timeout=60)
                child = picture_window()
                if child:
                    subprocess.run(["import", "-window", child, picture], timeout=60)
                shots.append((shot, window, video, picture if child and os.path.exists(picture) else None))
                proc.stdin.write("go\n")
                proc.stdin.flush()
        proc.wait(timeout=120)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    assert proc.returncode == 0 and "done" in lines, "host: " + " | ".join(lines[-10:])
    return lines, shots


def check_picture(shots):
    """The renderer's window lies at the picture's keep-aspect place, the bars around it are the
    viewer's black, the picture is not black, and it changes."""
    middles = []
    for shot, window, video, picture in shots:
        assert window[2:] == [WINDOW, WINDOW], window
        assert video == [0, PICTURE_TOP, WINDOW, WINDOW - 2 * PICTURE_TOP], f"the picture is at {video}"
        x = WINDOW // 2
        top_bar, bottom_bar = pixels(shot, window, [(x, PICTURE_TOP - 8), (x, WINDOW - PICTURE_TOP + 8)])
        assert dark(top_bar) and dark(bottom_bar), f"bars {top_bar} {bottom_bar}"
        assert picture, "no picture window"
        middle, = pixels(picture, [0, 0], [(x, (WINDOW - 2 * PICTURE_TOP) // 2)], origin=False)
        assert not dark(middle), f"picture {middle}"
        middles.append(middle)
    assert len(middles) == 3 and len(set(middles)) > 1, f"the picture did not change: {middles}"


def audio_record(path):
    """The audio sink's record: (rate, channels, bits), bytes, the first sample's time in seconds."""
    with open(path) as f:
        text = f.read()
    fmt = re.findall(r"^format (\d+) (\d+) (\d+)$", text, re.M)
    got = re.findall(r"^samples (\d+) bytes (\d+) first (-?\d+)$", text, re.M)
    assert fmt and got, f"no audio record: {text!r}"
    return tuple(int(v) for v in fmt[-1]), int(got[-1][1]), int(got[-1][2]) / 1e7


def check_audio(log, want_seconds, stream):
    (rate, channels, bits), size, _ = audio_record(log)
    assert (rate, channels, bits) == (int(stream["sample_rate"]), int(stream["channels"]), 16), (rate, channels, bits)
    seconds = size / (rate * channels * 2)
    assert abs(seconds - want_seconds) <= 0.1 * want_seconds, f"{seconds:.2f} s of sound for {want_seconds:.2f} s"


def check_released(lines):
    for name in ("ZVF.ax", "ZAF.ax", "ZNF.ax"):
        assert f"loaded {name} 0" in lines, f"{name} stayed loaded: " + " | ".join(lines[-6:])
    assert "canunload 0x00000000" in lines, lines[-6:]


def check_states(calls, end):
    """READY and the state after Open are 2, Play gives 4; then the end, if any, and Close's 0."""
    assert calls[:2] == ["state 2", "state 2"], calls
    assert calls[2] == "state 4", calls
    assert calls[-1] == "state 0", calls
    if end:
        assert end in calls and calls[calls.index(end) + 1] == "state 2", calls


# Three photographs a second apart: a machine under load may hold one picture for a while.
SHOTS = ["pump", 300, "play", "pump", 1500, "shot", "pump", 1000, "shot", "pump", 1000, "shot"]
FINISH = ["close", "pump", 300, "destroy", "release", "unloaded", 5000]


def main():
    checks = zctest.Checks()
    tmp = tempfile.mkdtemp(prefix="zc-viewer-play-")
    registered = False
    try:
        fake_audio = zctest.windows_path(os.path.abspath(zctest.program("zcviewer_fakeaudio.ax")))
        r = zctest.wine_run("regsvr32", "/s", fake_audio)
        registered = checks.check("the test audio sink registers", r.returncode == 0, f"exit {r.returncode}")
        dll = viewer_folder(os.path.join(tmp, "viewer"), filters="standins")
        recording = os.path.join(tmp, "recording.ogm")
        r = zctest.wine_run(zctest.program("zwriter_ogm_probe.exe"), RECORDING_SECONDS, 320, 240, "yuy2",
                            zctest.windows_path(recording), timeout=120)
        checks.check("our writer recorded the stream to serve", r.returncode == 0, r.stdout[-300:])
        audio = next(s for s in zctest.ffprobe("-show_streams", recording)["streams"] if s["codec_type"] == "audio")
        audio_end, _ = zctest.stream_end(recording, "a")

        with http_fixture.Fixture(root=tmp, lifetime=900) as server:
            base = f"http://127.0.0.1:{server.port}/files/recording.ogm"
            for name, url in (("a recording as an Ogg stream (1026)", base),
                              ("a recording as the service's stream (1027)", f"ogms://127.0.0.1:{server.port}"
                               "/files/recording.ogm?ctype=xzm/application")):
                def recorded(url=url, name=name):
                    log = os.path.join(tmp, f"audio-{len(name)}-{time.monotonic_ns()}.log")
                    lines, shots = play(dll, url, SHOTS + ["until-eof", 20000] + FINISH, log)
                    calls = sink_calls(lines)
                    assert not any(c.startswith("error") for c in calls), calls
                    check_states(calls, "eof 0x00000000")
                    check_picture(shots)
                    check_audio(log, audio_end, audio)
                    check_released(lines)

                checks.case(name, recorded)

            def cut():
                size = os.path.getsize(recording)
                log = os.path.join(tmp, "audio-cut.log")
                lines, _ = play(dll, f"{base}?truncate={size // 2}&chunk=8192&delay_ms=20",
                                ["pump", 300, "play", "until-eof", 20000] + FINISH, log)
                calls = sink_calls(lines)
                assert "eof 0x80000E10" in calls, calls
                waited = next(int(line.split()[1]) for line in lines if line.startswith("waited "))
                assert waited < 15000, f"the end came after {waited} ms"
                check_released(lines)

            checks.case("a body cut midway ends with 0x80000E10", cut)

            def trickle():
                # A live source far slower than the network source's read buffer fills (1 KB/s): once
                # released, its module goes at the next bytes, not when a whole buffer has come.
                lines, _ = play(dll, f"{base}?length=none&chunk=256&delay_ms=250&tag=trickle",
                                ["pump", 1500, "close", "pump", 300, "destroy", "release", "unloaded", 20000],
                                os.path.join(tmp, "audio-trickle.log"))
                check_released(lines)

            checks.case("a live source that trickles: released, nothing of the filters stays loaded", trickle)

        def live():
            with cast_sink.Sink() as sink:
                probe = subprocess.Popen(zctest.wine_command() + [zctest.program("zwriter_ogm_probe.exe"), "cast", "20",
                                         f"http://127.0.0.1:{sink.port}/CAST",
                                         zctest.windows_path(os.path.join(tmp, "live.ogm"))],
                                         stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
                started = time.monotonic()
                said = queue.Queue()

                def read():
                    for line in probe.stdout:
                        said.put(line.strip())
                    said.put(None)

                threading.Thread(target=read, daemon=True).start()
                try:
                    port, heard = None, []
                    end = started + 60
                    while port is None and time.monotonic() < end:
                        try:
                            line = said.get(timeout=max(0.1, end - time.monotonic()))
                        except queue.Empty:
                            break
                        if line is None:
                            raise AssertionError(f"the writer probe ended (exit code {probe.wait()} after "
                                                 f"{time.monotonic() - started:.2f} s) before its GET server "
                                                 f"started; it said: {heard}")
                        heard.append(line)
                        if line.startswith("ready "):
                            port = int(line.split()[1])
                    assert port, f"the writer probe did not start its GET server in 60 s; it said: {heard}"
                    probe.stdin.write("go\n")
                    probe.stdin.flush()
                    went = time.monotonic()
                    log = os.path.join(tmp, "audio-live.log")
                    lines, shots = play(dll, f"http://127.0.0.1:{port}/", SHOTS + ["pump", 500, "position"] + FINISH, log)
                    played = time.monotonic() - went
                    calls = sink_calls(lines)
                    assert not any(c.startswith(("error", "eof")) for c in calls), calls
                    check_states(calls, None)
                    check_picture(shots)
                    position = next(int(line.split()[1]) for line in lines if line.startswith("position "))
                    # A live stream's sound begins with the first page the viewer joins at: somewhere in
                    # the stream that went out while the viewer played (how soon it joined is the
                    # machine's business), never past it.
                    first = audio_record(log)[2]
                    assert 0 <= first < played, f"the sound began at {first:.2f} s of {played:.1f} s played"
                    check_audio(log, position / 1e7 - first, {"sample_rate": 44100, "channels": 2})
                    check_released(lines)
                finally:
                    try:
                        probe.stdin.write("stop\n")
                        probe.stdin.close()
                    except OSError:
                        pass
                    try:
                        probe.wait(timeout=60)
                    except subprocess.TimeoutExpired:
                        probe.kill()

        checks.case("the studio's GET server, live (1026)", live)
    finally:
        if registered:
            zctest.wine_run("regsvr32", "/u", "/s", fake_audio)
        shutil.rmtree(tmp, ignore_errors=True)
    return checks.result()


if __name__ == "__main__":
    sys.exit(main())
