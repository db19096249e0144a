"""The first stream end to end: frames and PCM from a graph, encoded to MPEG-4 (XVID) and Vorbis by
Tavrex Ogg Writer from zwriter.dll into the studio's stream buffer, and out through the HTTP POST
push (to the cast sink), the HTTP GET server (to curl) and the file output. ffprobe, ffmpeg and
oggz-validate check the buffer's stream and all three outputs; the buffer's stream lasts what was
sent; the push and the GET client carry it byte for byte, to its newest page. A second cast
sends a 1280x720 desktop at 1 Mbit/s, whose key frames are larger than an Ogg page: every frame
reaches every output whole."""
import os
import queue
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "integration"))
sys.path.insert(0, HERE)
import zctest  # noqa: E402
from test_ogm_writer_file import FRAME, SECONDS, check_ogm  # noqa: E402

sys.path.insert(0, zctest.SERVERS_DIR)
import cast_sink  # noqa: E402

WAIT = 30
FRAMES = round(SECONDS / FRAME)


class Probe:
    """zwriter_ogm_probe in cast mode, spoken to through its stdin and stdout."""

    def __init__(self, url, recording, screen):
        self.proc = subprocess.Popen(zctest.wine_command() + [zctest.program("zwriter_ogm_probe.exe"), "cast",
                                     str(SECONDS), url, zctest.windows_path(recording)] +
                                     (["screen"] if screen else []),
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            print("probe:", line.rstrip())
            self.lines.put(line.rstrip())
        self.lines.put(None)

    def expect(self, prefix):
        end = time.monotonic() + WAIT
        while time.monotonic() < end:
            try:
                line = self.lines.get(timeout=max(0.0, end - time.monotonic()))
            except queue.Empty:
                break
            if line is None:
                break
            if line.startswith(prefix):
                return line[len(prefix):].strip()
        raise TimeoutError(f"no '{prefix}' from the probe")

    def send(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()

    def finish(self):
        try:
            self.proc.stdin.close()
        except OSError:
            pass
        try:
            return self.proc.wait(WAIT)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            return None


def wait_until(condition, timeout=WAIT):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if condition():
            return True
        time.sleep(0.05)
    return condition()


def size(path):
    return os.path.getsize(path) if os.path.exists(path) else 0


class Labelled:
    """The checks of one cast, named after it."""

    def __init__(self, checks, label):
        self.checks, self.label = checks, label

    def check(self, what, ok, detail=""):
        return self.checks.check(self.label + what, ok, detail)


def cast(checks, screen):
    checks = Labelled(checks, "1280x720 desktop: " if screen else "")
    with tempfile.TemporaryDirectory() as tmp:
        recording = os.path.join(tmp, "recording.ogm")
        got = os.path.join(tmp, "get.ogm")
        pushed = os.path.join(tmp, "post.ogm")
        with cast_sink.Sink() as sink:
            probe = Probe(f"http://127.0.0.1:{sink.port}/CAST", recording, screen)
            curl = None
            try:
                port = int(probe.expect("ready"))
                # A GET client from the start: it has the header before the first page exists.
                curl = subprocess.Popen(["curl", "-s", "-N", "--max-time", "60", "-o", got,
                                         f"http://127.0.0.1:{port}/"])
                checks.check("curl has the stream header before the cast starts", wait_until(lambda: size(got) > 0))
                probe.send("go")
                sent = int(probe.expect("sent"))
                wait_until(lambda: len(sink.body) >= sent and size(got) >= sent)
                probe.send("stop")
                probe.expect("stopped")
            except TimeoutError as e:
                checks.check("the probe answered", False, str(e))
            finally:
                code = probe.finish()
                if curl:
                    try:
                        curl.wait(WAIT)
                    except subprocess.TimeoutExpired:
                        curl.kill()
            checks.check("the probe ended cleanly", code == 0, f"exit {code}")
            sink.wait()
            checks.check("the push's head is the studio's", sink.head is not None and not sink.problems,
                         sink.problems)
            checks.check("the push ends with END", sink.ended)
            checks.check("the cookie's HeaderLen is the stream header's length and the cast id follows",
                         sink.header_len is not None and sink.cast_id == "42", (sink.header_len, sink.cast_id))
            with open(pushed, "wb") as f:
                f.write(sink.stream)
        expected = b""
        if os.path.exists(recording + ".buffer"):
            with open(recording + ".buffer", "rb") as f:
                expected = f.read()
        for path, what in ((pushed, "POST"), (got, "GET")):
            with open(path, "rb") as f:
                body = f.read()
            checks.check(f"{what}: the buffer's stream, byte for byte", body == expected and expected,
                         f"{len(body)} bytes, expected {len(expected)}")
        if checks.check("the buffer's stream was saved", size(recording + ".buffer") > 0):
            check_ogm(checks, recording + ".buffer", "buffer", live=True)
            if screen:
                # Packets past an Ogg page's 65,025 bytes are what this cast is for.
                packets = zctest.ffprobe("-select_streams", "v", "-show_packets", recording + ".buffer")["packets"]
                largest = max((int(p["size"]) for p in packets), default=0)
                checks.check("key frames span Ogg pages", largest > 65025, f"largest packet {largest} bytes")
                checks.check(f"the buffer's stream holds all {FRAMES} frames", len(packets) == FRAMES,
                             f"{len(packets)} packets")
        for path, what, live in ((pushed, "POST", True), (got, "GET", True), (recording, "recording", False)):
            if checks.check(f"{what}: there is a stream", size(path) > 0):
                check_ogm(checks, path, what, live, durations=False)
        if size(recording) > 0:
            # A recording starts at the first key frame once the audio's timing is known (the first
            # Vorbis packets carry none), so it may lose a short lead-in, never its tail.
            video_end, _ = zctest.stream_end(recording, "v")
            audio_end, _ = zctest.stream_end(recording, "a")
            checks.check("recording: keeps the tail, loses at most a short lead-in",
                         SECONDS - 0.6 <= video_end <= SECONDS + FRAME, f"video ends at {video_end:.3f} s")
            checks.check("recording: audio and video end together", abs(audio_end - video_end) <= 0.1,
                         f"audio {audio_end:.3f} s, video {video_end:.3f} s")
            if screen:
                # Its only key frame is the first one, which came before any sound.
                _, count = zctest.stream_end(recording, "v")
                checks.check(f"recording: all {FRAMES} frames, from the first key frame", count == FRAMES,
                             f"{count} frames")


def main():
    checks = zctest.Checks()
    cast(checks, screen=False)
    cast(checks, screen=True)
    return checks.result()


if __name__ == "__main__":
    sys.exit(main())
