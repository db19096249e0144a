#!/usr/bin/env python3
"""The pipeline's three outputs against outside tools, each run by pipeline_output_tool.exe.

POST: the push reaches the cast sink (tests/servers/cast_sink.py) with the exact head, a HeaderLen
cookie that matches the stream header, and a body that is the header and the pages, then "END ";
oggz-validate (a live stream never ends its streams: --prefix) and ffprobe accept it. The tool
prints the output's notifications: 0 then 3 on a normal push, 1 when the relay refuses, 2 when it
goes away mid-stream; a stalled relay does not hold up the stop.
File: the recording passes oggz-validate (whole, with its end-of-stream pages) and ffprobe, starts
at time 0; a file that cannot be created fails the start.
GET: curl and a raw Python client: 404 before the header, 501 for a POST, then two clients at once
get 200, "Server: ZevEncoder(OGG)", "Set-Cookie: HeaderLen=<n>" and the same body, which ffprobe
decodes; a client that never reads does not slow the others.
"""
import json
import os
import queue
import re
import selectors
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zctest import SERVERS_DIR, Checks, program, wine_command, windows_path  # noqa: E402

sys.path.insert(0, SERVERS_DIR)
import cast_sink  # noqa: E402

TOOL = program("pipeline_output_tool.exe")
WAIT = 30.0


class Tool:
    """pipeline_output_tool.exe under Wine: its stdout lines as they come, commands on stdin."""

    def __init__(self, *args, command=None, env=None):
        """command: another program's whole command line, for a driver of that program.
        env: variables added to the environment."""
        command = command or wine_command() + [TOOL, *[str(a) for a in args]]
        self.proc = subprocess.Popen(command, stdin=subprocess.PIPE, env={**os.environ, **(env or {})},
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.lines = []
        self._queue = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            self._queue.put(line.rstrip("\r\n"))
        self._queue.put(None)

    def expect(self, pattern, timeout=WAIT):
        """The first line from now on that matches; raises when none comes in time."""
        end = time.monotonic() + timeout
        while True:
            try:
                line = self._queue.get(timeout=max(0.0, end - time.monotonic()))
            except queue.Empty:
                raise AssertionError(f"no line like {pattern!r} in {timeout} s; so far {self.lines}")
            if line is None:
                raise AssertionError(f"the tool ended without {pattern!r}: {self.lines}")
            self.lines.append(line)
            match = re.fullmatch(pattern, line)
            if match:
                return match

    def send(self, command):
        self.proc.stdin.write(command + "\n")
        self.proc.stdin.flush()

    def finish(self, timeout=WAIT):
        try:
            self.proc.stdin.close()
        except OSError:
            pass
        try:
            self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait(10)
            raise AssertionError("the tool did not end")
        # The end of the output, bounded: a Wine helper process the program started (when the Wine
        # server had to be started again) may hold the pipe open long after the program ended.
        while True:
            try:
                line = self._queue.get(timeout=5)
            except queue.Empty:
                break
            if line is None:
                break
            self.lines.append(line)
        return self.proc.returncode

    def notifications(self, kind):
        return [int(m.group(1)) for m in (re.fullmatch(rf"notify {kind} (\d+) \d+", l) for l in self.lines) if m]


def check(cond, text):
    if not cond:
        raise AssertionError(text)


def run(cmd, timeout=120):
    return subprocess.run(cmd, capture_output=True, text=True, timeout=timeout)


def validate(path, prefix):
    """oggz-validate on each logical stream of the file. oggz does not know OGM: it takes every OGM
    page for time 0 and would call any OGM page after a timed Vorbis page out of order. Everything
    else it checks is a matter of one stream (framing, BOS and EOS, granule order, header pages);
    ffprobe, which knows OGM, reads the streams together."""
    with open(path, "rb") as f:
        pages = _page_bytes(f.read())
    streams = {}
    for page in pages:
        streams.setdefault(int.from_bytes(page[14:18], "little"), []).append(page)
    check(streams, f"no pages in {path}")
    for serial, own in streams.items():
        part = f"{path}.{serial:x}.ogg"
        with open(part, "wb") as f:
            f.write(b"".join(own))
        r = run(["oggz-validate"] + (["--prefix"] if prefix else []) + [part])
        check(r.returncode == 0, f"oggz-validate, stream {serial:#x}: {r.stdout} {r.stderr}")


def probe(path):
    r = run(["ffprobe", "-v", "error", "-count_frames", "-show_entries",
             "stream=codec_type,codec_name,start_time,nb_read_frames:format=start_time,duration", "-of", "json", path])
    check(r.returncode == 0 and not r.stderr.strip(), f"ffprobe: {r.stderr}")
    info = json.loads(r.stdout)
    kinds = {s["codec_type"]: s for s in info["streams"]}
    check(set(kinds) == {"video", "audio"}, f"ffprobe streams: {info['streams']}")
    check(kinds["audio"]["codec_name"] == "vorbis", f"audio: {kinds['audio']}")
    check(int(kinds["video"]["nb_read_frames"]) > 0 and int(kinds["audio"]["nb_read_frames"]) > 0,
          f"frames: {info['streams']}")
    return info


def ogg_pages(data):
    """(serial, granule, flags) of every page, by the capture pattern and lacing."""
    pages, at = [], 0
    while at + 27 <= len(data) and data[at:at + 4] == b"OggS":
        segments = data[at + 26]
        body = sum(data[at + 27:at + 27 + segments])
        pages.append((int.from_bytes(data[at + 14:at + 18], "little"),
                      int.from_bytes(data[at + 6:at + 14], "little", signed=True), data[at + 5]))
        at += 27 + segments + body
    check(at == len(data), f"{len(data) - at} bytes after the last page")
    return pages


# --- POST ------------------------------------------------------------------------------------

def push(folder, mode, url_path="/CAST", request_line=cast_sink.REQUEST_LINE, stop_when=None, frames=None,
         ends_by_itself=False):
    expected = os.path.join(folder, "expected.ogg")
    with cast_sink.Sink(mode, request_line=request_line) as sink:
        tool = Tool("post", f"http://127.0.0.1:{sink.port}{url_path}", ";CastID=77", windows_path(expected),
                    *([windows_path(frames)] if frames else []))
        size = int(tool.expect(r"expect (\d+)").group(1))
        if ends_by_itself:
            # The end of the tool's input is its stop: a push that has not yet met the relay's end
            # would be stopped instead.
            tool.expect(r"notify post 0 0")
            tool.expect(r"notify post [1-9] -?\d+")
        elif stop_when is not None:
            tool.expect(r"notify post 0 0")
            stop_when(sink, size)
            tool.send("stop")
        code = tool.finish()
        sink.release()
        sink.wait()
    check(code == 0, f"tool exit {code}: {tool.lines}")
    with open(expected, "rb") as f:
        return tool, sink, f.read()


def until_received(size):
    def wait(sink, _):
        end = time.monotonic() + WAIT
        while len(sink.body) < size and time.monotonic() < end:
            time.sleep(0.02)
        check(len(sink.body) >= size, f"the sink got {len(sink.body)} of {size} bytes")
    return wait


def case_post_pushes_the_whole_stream(folder):
    expected_path = os.path.join(folder, "expected.ogg")
    with cast_sink.Sink() as sink:
        tool = Tool("post", f"http://127.0.0.1:{sink.port}/CAST", ";CastID=77", windows_path(expected_path))
        header_len = int(tool.expect(r"header (\d+)").group(1))
        size = int(tool.expect(r"expect (\d+)").group(1))
        tool.expect(r"notify post 0 0")
        until_received(size)(sink, size)
        tool.send("stop")
        check(tool.finish() == 0, f"tool: {tool.lines}")
        sink.wait()
    with open(expected_path, "rb") as f:
        expected = f.read()
    check(not sink.problems and sink.error is None, f"head: {sink.problems} {sink.error}\n{sink.head}")
    check(sink.head.split("\r\n") == [
        "POST /CAST HTTP/1.1", "User-Agent: ZEVCAST/1.0", "Connection: close", f"Host: 127.0.0.1",
        "Cache-Control: no-cache", "Content-Type: application/x-www-form-urlencoded",
        f"Cookie: HeaderLen={sink.header_len};CastID=77"], f"head:\n{sink.head}")
    check(sink.ended, f"the body ends with {sink.body[-8:]!r}, not END")
    check(sink.stream == expected, f"the body ({len(sink.stream)} bytes) is not the header and pages ({len(expected)})")
    check(sink.header_len == header_len, f"HeaderLen {sink.header_len}, the stream header has {header_len} bytes")
    check(header_len in {sum(len(p) for p in _page_bytes(sink.stream)[:n]) for n in range(1, 8)},
          "the header ends on a page boundary")
    check(tool.notifications("post") == [0, 3], f"notifications {tool.notifications('post')}")
    body = os.path.join(folder, "pushed.ogg")
    with open(body, "wb") as f:
        f.write(sink.stream)
    validate(body, prefix=True)
    probe(body)


def _page_bytes(data):
    out, at = [], 0
    while at + 27 <= len(data):
        segments = data[at + 26]
        length = 27 + segments + sum(data[at + 27:at + 27 + segments])
        out.append(data[at:at + length])
        at += length
    return out


def case_post_refused(folder):
    tool, _, _ = push(folder, "refuse")
    check(tool.notifications("post") == [1], f"notifications {tool.notifications('post')}")


def case_post_relay_goes_away(folder):
    tool, sink, _ = push(folder, "close:20000", ends_by_itself=True)
    check(len(sink.body) >= 20000, f"the sink got {len(sink.body)} bytes")
    check(tool.notifications("post") == [0, 2], f"notifications {tool.notifications('post')}")


def case_post_stalled_relay_does_not_hold_the_stop(folder):
    start = time.monotonic()
    tool, sink, _ = push(folder, "stall", stop_when=lambda sink, size: None)
    check(tool.notifications("post") == [0, 3], f"notifications {tool.notifications('post')}")
    check(time.monotonic() - start < 20, "the stop waited for the stalled relay")


def case_post_url_in_the_korean_code_page(folder):
    path = "/CAST/방송\u0e01"
    line = ("POST " + path.replace("\u0e01", "_") + " HTTP/1.1").encode("cp949").decode("latin-1")
    tool, sink, _ = push(folder, "take", url_path=path, request_line=line,
                         stop_when=lambda sink, size: until_received(size)(sink, size))
    check(not sink.problems, f"{sink.problems}: {sink.raw_head.splitlines()[0]!r}")


# --- File ------------------------------------------------------------------------------------

def case_file_recording(folder):
    out = os.path.join(folder, "rec.ogm")
    tool = Tool("file", windows_path(out))
    code = tool.finish()
    check(code == 0, f"tool exit {code}: {tool.lines}")
    check(tool.notifications("file") == [0, 2], f"notifications {tool.notifications('file')}")
    validate(out, prefix=False)
    info = probe(out)
    starts = [float(s["start_time"]) for s in info["streams"]] + [float(info["format"]["start_time"])]
    # The recording starts at 0 with its first stream; the other keeps its distance to it.
    check(abs(min(starts)) < 0.05 and min(starts) > -0.001 and abs(starts[-1]) < 0.05, f"start times {starts}")
    with open(out, "rb") as f:
        pages = ogg_pages(f.read())
    for serial in {p[0] for p in pages}:
        check(pages[[p[0] for p in pages].index(serial)][2] & 2, f"stream {serial:#x} begins with BOS")
        last = [p for p in pages if p[0] == serial][-1]
        check(last[2] & 4, f"stream {serial:#x} ends with EOS")
    # The tail: the last frame of the 4-second broadcast is in (25 frames a second).
    duration = float(info["format"]["duration"])
    check(1.0 < duration < 4.2, f"duration {duration}")


def case_file_cannot_be_created(folder):
    tool = Tool("file", windows_path(os.path.join(folder, "missing", "rec.ogm")))
    code = tool.finish()
    check(code == 2 and "open failed 0x80070006" in tool.lines, f"exit {code}: {tool.lines}")


# --- GET -------------------------------------------------------------------------------------

def curl(*args, timeout=30):
    return subprocess.run(["curl", "-s", "--max-time", "20", *args], capture_output=True, timeout=timeout)


def raw_get(port, request=b"GET /live HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"):
    s = socket.create_connection(("127.0.0.1", port), timeout=WAIT)
    s.sendall(request)
    return s


def case_get_serves_curl_and_python(folder):
    expected_path = os.path.join(folder, "get_expected.ogg")
    tool = Tool("serve", windows_path(expected_path))
    try:
        port = int(tool.expect(r"port (\d+)").group(1))
        url = f"http://127.0.0.1:{port}/"
        r = curl("-i", url)
        check(r.stdout == b"HTTP/1.1 404 Not Found\r\nContent-Type:text/html\r\n\r\n", f"before the header: {r.stdout!r}")
        r = curl("-i", "-d", "x=1", url)
        check(r.stdout == b"HTTP/1.1 501 Not Implemented\r\nContent-Type:text/html\r\n\r\n", f"POST: {r.stdout!r}")
        tool.send("header")
        header_len = int(tool.expect(r"header (\d+)").group(1))
        tool.send("feed")
        tool.expect(r"fed \d+ \d+")
        with open(expected_path, "rb") as f:
            expected = f.read()

        curl_body = os.path.join(folder, "curl.ogg")
        curl_head = os.path.join(folder, "curl.head")
        # -N: curl writes what it gets at once, so its file shows what has arrived.
        fetch = subprocess.Popen(["curl", "-s", "-N", "--max-time", "30", "-D", curl_head, "-o", curl_body, url])
        client = raw_get(port)
        got = b""
        end = time.monotonic() + WAIT
        while time.monotonic() < end and (b"\r\n\r\n" not in got or len(got.split(b"\r\n\r\n", 1)[1]) < len(expected)):
            chunk = client.recv(65536)
            if not chunk:
                break
            got += chunk
        while time.monotonic() < end and (not os.path.exists(curl_body) or os.path.getsize(curl_body) < len(expected)):
            time.sleep(0.02)
        tool.send("stop")
        tool.expect("stopped")
        check(fetch.wait(WAIT) == 0, f"curl exit {fetch.returncode}")
        client.settimeout(WAIT)
        while True:
            chunk = client.recv(65536)
            if not chunk:
                break
            got += chunk
        client.close()
    finally:
        tool.finish()

    head, _, body = got.partition(b"\r\n\r\n")
    check(head.decode("latin-1").split("\r\n") == [
        "HTTP/1.1 200 OK", "Server: ZevEncoder(OGG)", "Connection: close", "Content-Type: application/ogg",
        f"Set-Cookie: HeaderLen={header_len}"], f"head: {head!r}")
    check(body == expected, f"Python client: {len(body)} bytes, expected {len(expected)}")
    with open(curl_head, "rb") as f:
        curl_headers = f.read().decode("latin-1")
    check(curl_headers.startswith("HTTP/1.1 200 OK\r\n") and "Server: ZevEncoder(OGG)\r\n" in curl_headers and
          f"Set-Cookie: HeaderLen={header_len}\r\n" in curl_headers, f"curl headers: {curl_headers!r}")
    with open(curl_body, "rb") as f:
        check(f.read() == expected, "curl's body differs")
    validate(curl_body, prefix=True)
    probe(curl_body)


def case_get_turns_away_past_its_limit(folder):
    # One client served at once: every other gets the whole 503 answer and the server's close,
    # never a reset, although its request came before the answer went out or is still coming.
    tool = Tool("serve", windows_path(os.path.join(folder, "limit_expected.ogg")), env={"ZC_GET_PEER_LIMIT": "1"})
    try:
        port = int(tool.expect(r"port (\d+)").group(1))
        tool.send("header")
        tool.expect(r"header \d+")
        served = raw_get(port)
        head = b""
        while b"\r\n\r\n" not in head:
            chunk = served.recv(65536)
            check(chunk, f"the first client was closed: {head!r}")
            head += chunk
        check(head.startswith(b"HTTP/1.1 200 OK\r\n"), f"first client: {head!r}")
        # A request larger than one read (a long cookie): a socket closed after one read of it
        # still holds the rest.
        pad = "X-Pad: " + "p" * 12000
        for attempt in range(20):
            r = curl("-i", "-H", pad, f"http://127.0.0.1:{port}/")
            check(r.returncode == 0 and r.stdout == b"HTTP/1.1 503 Service Unavailable\r\nContent-Type:text/html\r\n\r\n",
                  f"turned-away client {attempt}: curl exit {r.returncode}, {r.stdout!r} {r.stderr!r}")
        served.close()
        tool.send("stop")
        tool.expect("stopped")
    finally:
        tool.finish()


def case_get_stalled_client_does_not_slow_the_others(folder):
    kbps = 256
    tool = Tool("generate", kbps)
    try:
        port = int(tool.expect(r"port (\d+) frame \d+").group(1))
        stalled = raw_get(port)
        stalled.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        readers = [raw_get(port) for _ in range(2)]
        got = [0] * len(readers)
        sel = selectors.DefaultSelector()
        for i, s in enumerate(readers):
            s.setblocking(False)
            sel.register(s, selectors.EVENT_READ, i)
        # After the start-up burst, three seconds of the live rate must reach each reader.
        phases = {}
        start = time.monotonic()
        while time.monotonic() - start < 5.0:
            for key, _ in sel.select(0.1):
                chunk = key.fileobj.recv(65536)
                check(chunk, "the server closed a reader")
                got[key.data] += len(chunk)
            if "mark" not in phases and time.monotonic() - start >= 2.0:
                phases["mark"] = list(got)
        tool.send("stop")
        tool.expect("stopped")
        for s in readers + [stalled]:
            s.close()
    finally:
        tool.finish()
    rate = kbps * 1000 / 8
    for i in range(len(readers)):
        late = got[i] - phases["mark"][i]
        check(late > 0.7 * 3.0 * rate, f"reader {i} got {late} bytes in the last 3 s, the stream brings {3 * rate:.0f}")



def whole_pages(data):
    """The data cut after its last whole page."""
    at = 0
    while at + 27 <= len(data) and data[at:at + 4] == b"OggS":
        segments = data[at + 26]
        end = at + 27 + segments + sum(data[at + 27:at + 27 + segments])
        if end > len(data):
            break
        at = end
    return data[:at]


def case_get_viewers_join_where_a_key_frame_begins(folder):
    # 1 MB pictures a second, a key frame every third: a page in the middle of the buffer is most
    # often in the middle of a picture, or of one that is no key frame.
    frame_bytes = 1_000_000
    tool = Tool("generate", frame_bytes * 8 // 1000, 12, 1, 3)
    viewers = []

    def view(index):
        client = raw_get(port)
        client.settimeout(WAIT)
        got = b""
        # The header, then at least two whole pictures.
        while b"\r\n\r\n" not in got or len(got.split(b"\r\n\r\n", 1)[1]) < 3 * frame_bytes:
            chunk = client.recv(65536)
            if not chunk:
                break
            got += chunk
        client.close()
        viewers.append((index, got))
    try:
        port = int(tool.expect(r"port (\d+) frame \d+").group(1))
        threads = []
        for i in range(10):
            threads.append(threading.Thread(target=view, args=(i,), daemon=True))
            threads[-1].start()
            time.sleep(0.7)  # the next viewer joins at another moment of the cast
        for t in threads:
            t.join(120)
        tool.send("stop")
        tool.expect("stopped")
    finally:
        tool.finish()
    check(len(viewers) == 10, f"{len(viewers)} of 10 viewers finished")
    for index, got in sorted(viewers):
        head, _, body = got.partition(b"\r\n\r\n")
        header_len = int(re.search(rb"HeaderLen=(\d+)", head).group(1))
        check(whole_pages(body[:header_len]) == body[:header_len], f"viewer {index}: header of {header_len} bytes")
        data = _page_bytes(whole_pages(body[header_len:]))
        check(data, f"viewer {index}: no data page")
        page = data[0]
        lacing = page[26]
        check(not page[5] & 1 and page[27 + lacing] & 0x08,
              f"viewer {index}: the first data page (type {page[5]}) does not begin a key frame")
        path = os.path.join(folder, f"viewer{index}.ogg")
        with open(path, "wb") as f:
            f.write(whole_pages(body))
        r = run(["ffmpeg", "-v", "error", "-i", path, "-f", "null", "-"])
        check(r.returncode == 0 and not r.stderr.strip(), f"viewer {index}: ffmpeg: {r.stderr}")


# --- Large frames ----------------------------------------------------------------------------

# Frame sizes as a screen at 1280x720 gives them: key frames of busy content from 70 to 300 KB
# among small ones (rows of noise in a JPEG of flat grey make the size).
LARGE_FRAMES = {2: 600, 10: 140, 18: 300, 27: 600}  # frame -> rows of noise
FRAME_COUNT = 36


def make_frames(folder):
    """A frames file for the tool (32-bit length, then a 1280x720 JPEG, per frame); their sizes."""
    path = os.path.join(folder, "frames.bin")
    if os.path.exists(path + ".sizes"):
        with open(path + ".sizes") as f:
            return path, json.load(f)
    jpegs = {}
    for rows in {0, *LARGE_FRAMES.values()}:
        out = os.path.join(folder, f"noise{rows}.jpg")
        r = run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                 f"nullsrc=s=1280x720,format=yuv420p,geq=lum='if(lt(Y,{rows}),random(1)*255,128)':cb=128:cr=128",
                 "-frames:v", "1", "-q:v", "12", out])
        check(r.returncode == 0, f"ffmpeg: {r.stderr}")
        with open(out, "rb") as f:
            jpegs[rows] = f.read()
    sizes = []
    with open(path, "wb") as f:
        for i in range(FRAME_COUNT):
            frame = jpegs[LARGE_FRAMES.get(i, 0)]
            f.write(len(frame).to_bytes(4, "little") + frame)
            sizes.append(len(frame))
    check(max(sizes) > 250_000 and sum(1 for n in sizes if n > 65_536) == len(LARGE_FRAMES),
          f"frame sizes {sizes}")
    with open(path + ".sizes", "w") as f:
        json.dump(sizes, f)
    return path, sizes


def decodes_whole(path, video_frames, audio=True):
    """ffprobe counts every frame written, ffmpeg decodes the file without a message, and each
    stream passes oggz-validate."""
    r = run(["ffprobe", "-v", "error", "-count_frames", "-show_entries",
             "stream=codec_type,codec_name,nb_read_frames:format=duration", "-of", "json", path])
    check(r.returncode == 0 and not r.stderr.strip(), f"ffprobe {path}: {r.stderr}")
    kinds = {s["codec_type"]: s for s in json.loads(r.stdout)["streams"]}
    check(set(kinds) == ({"video", "audio"} if audio else {"video"}), f"streams {kinds}")
    check(int(kinds["video"]["nb_read_frames"]) == video_frames,
          f"{kinds['video']['nb_read_frames']} of {video_frames} frames in {path}")
    r = run(["ffmpeg", "-v", "error", "-i", path, "-f", "null", "-"])
    check(r.returncode == 0 and not r.stderr.strip(), f"ffmpeg decoding {path}: {r.stderr}")
    validate(path, prefix=True)


def file_size(path):
    return os.path.getsize(path) if os.path.exists(path) else 0


def case_large_frames_reach_the_relay_whole(folder):
    frames, _ = make_frames(folder)
    tool, sink, expected = push(folder, "take", stop_when=lambda sink, size: until_received(size)(sink, size),
                                frames=frames)
    check(tool.notifications("post") == [0, 3], f"notifications {tool.notifications('post')}")
    check(sink.stream == expected, f"the body ({len(sink.stream)} bytes) is not the header and every page "
                                   f"({len(expected)})")
    body = os.path.join(folder, "large_pushed.ogg")
    with open(body, "wb") as f:
        f.write(sink.stream)
    decodes_whole(body, FRAME_COUNT)


def case_large_frames_reach_a_viewer_whole_to_the_last_page(folder):
    frames, _ = make_frames(folder)
    out = os.path.join(folder, "large_viewer.ogg")
    tool = Tool("serve", windows_path(os.path.join(folder, "large_get_expected.ogg")), windows_path(frames))
    try:
        port = int(tool.expect(r"port (\d+)").group(1))
        tool.send("header")
        header_len = int(tool.expect(r"header (\d+)").group(1))
        fetch = subprocess.Popen(["curl", "-s", "-N", "--max-time", "60", "-o", out, f"http://127.0.0.1:{port}/"])
        end = time.monotonic() + WAIT
        while file_size(out) < header_len and time.monotonic() < end:
            time.sleep(0.02)
        check(file_size(out) == header_len, f"curl has {file_size(out)} bytes, the header has {header_len}")
        tool.send("start")
        started = int(tool.expect(r"started (\d+)").group(1))
        while file_size(out) < started and time.monotonic() < end:
            time.sleep(0.02)
        check(file_size(out) == started, f"curl has {file_size(out)} bytes of the first {started}")
        tool.send("feed")
        total = int(tool.expect(r"fed \d+ (\d+)").group(1))
        # The end of the cast: the newest page too reaches the viewer before the connection closes.
        tool.send("stop")
        tool.expect("stopped")
        check(fetch.wait(WAIT) == 0, f"curl exit {fetch.returncode}")
    finally:
        tool.finish()
    check(file_size(out) == total, f"curl got {file_size(out)} bytes, the stream has {total}")
    decodes_whole(out, FRAME_COUNT)


def case_recordings_of_large_frames_and_of_one_stream(folder):
    frames, _ = make_frames(folder)
    for kinds, audio, video_frames in [("video", False, FRAME_COUNT), ("audio", True, 0)]:
        out = os.path.join(folder, f"large_{kinds}.ogm")
        tool = Tool("file", windows_path(out), windows_path(frames), kinds)
        code = tool.finish()
        check(code == 0, f"{kinds}: tool exit {code}: {tool.lines}")
        check(tool.notifications("file") == [0, 2], f"{kinds}: notifications {tool.notifications('file')}")
        validate(out, prefix=False)
        r = run(["ffprobe", "-v", "error", "-count_frames", "-show_entries",
                 "stream=codec_type,nb_read_frames,start_time,duration", "-of", "json", out])
        check(r.returncode == 0 and not r.stderr.strip(), f"ffprobe {kinds}: {r.stderr}")
        streams = json.loads(r.stdout)["streams"]
        check([s["codec_type"] for s in streams] == [kinds], f"{kinds}: streams {streams}")
        duration = float(streams[0]["duration"])
        # The whole broadcast, from time 0: the video to its last frame, the audio but for the
        # packets of its first page (before any granule is known, Vorbis packets have no time).
        short = 0.005 if video_frames else 0.15
        check(abs(float(streams[0]["start_time"])) < 0.05 and
              FRAME_COUNT / 25 - short - 0.04 <= duration <= FRAME_COUNT / 25 + 0.05, f"{kinds}: {streams[0]}")
        if video_frames:
            check(int(streams[0]["nb_read_frames"]) == video_frames, f"{kinds}: {streams[0]}")
            r = run(["ffmpeg", "-v", "error", "-i", out, "-f", "null", "-"])
            check(r.returncode == 0 and not r.stderr.strip(), f"ffmpeg decoding {kinds}: {r.stderr}")


def case_post_relay_that_talks_back_leaves_memory_flat(folder):
    talk = 50 * 1024 * 1024
    with cast_sink.Sink(f"talk:{talk}") as sink:
        tool = Tool("post", f"http://127.0.0.1:{sink.port}/CAST", ";CastID=77", windows_path(os.path.join(folder, "talk.ogg")))
        tool.expect(r"notify post 0 0")
        tool.send("mem")
        before = int(tool.expect(r"mem (\d+) \d+").group(1))
        end = time.monotonic() + 60
        while sink.talked < talk and time.monotonic() < end:
            time.sleep(0.05)
        check(sink.talked >= talk, f"the relay got {sink.talked} of {talk} bytes back to the studio")
        tool.send("mem")
        after = int(tool.expect(r"mem (\d+) \d+").group(1))
        tool.send("stop")
        code = tool.finish()
        sink.wait()
    check(code == 0 and tool.notifications("post") == [0, 3], f"tool exit {code}: {tool.lines}")
    check(after - before < 16e6, f"working set {before / 1e6:.1f} MB -> {after / 1e6:.1f} MB")
    check(sink.ended, "the push ended with END")


def case_get_client_that_talks_leaves_memory_flat(folder):
    tool = Tool("generate", 256)
    try:
        port = int(tool.expect(r"port (\d+) frame \d+").group(1))
        reader = raw_get(port)
        talker = raw_get(port)
        before = int(tool.expect(r"pages \d+ mem \d+ (\d+) \d+").group(1))
        talked = [0]

        def talk():
            chunk = b"x" * 65536
            try:
                while talked[0] < 50 * 1024 * 1024:
                    talker.sendall(chunk)
                    talked[0] += len(chunk)
            except OSError:
                pass
        sender = threading.Thread(target=talk, daemon=True)
        sender.start()
        got = 0
        reader.settimeout(WAIT)
        end = time.monotonic() + 90
        while sender.is_alive() and time.monotonic() < end:
            got += len(reader.recv(65536))
        check(talked[0] >= 50 * 1024 * 1024, f"the server took {talked[0]} bytes of the talker's 50 MB")
        got_then = got
        after = int(tool.expect(r"pages \d+ mem \d+ (\d+) \d+").group(1))
        while got - got_then < 32 * 1024:
            chunk = reader.recv(65536)
            check(chunk, "the server closed the reader")
            got += len(chunk)
        tool.send("stop")
        tool.expect("stopped")
        reader.close()
        talker.close()
    finally:
        tool.finish()
    check(after - before < 16e6, f"working set {before / 1e6:.1f} MB -> {after / 1e6:.1f} MB")


def main():
    c = Checks()
    with tempfile.TemporaryDirectory(prefix="zc-outputs-") as folder:
        for name, function in [(n, f) for n, f in globals().items() if n.startswith("case_")]:
            c.case(name[5:].replace("_", " "), lambda f=function: f(folder))
    return c.result()


if __name__ == "__main__":
    sys.exit(main())
