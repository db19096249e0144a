"""Real players on a cast: GStreamer's gst-launch-1.0, VLC and ffmpeg, as viewers use them.

gst_play(source) runs the pipeline a player builds for an Ogg stream: the source (souphttpsrc for a
live URL, filesrc for a file), oggdemux, a queue of the default size per stream and decodebin into
a fakesink each. A demuxer that reads one stream's pages seconds ahead of the other's fills one
queue while the other starves, and the pipeline never reaches PLAYING. The result tells whether it
reached PLAYING, how many decoded buffers each kind of stream got and what it reported as errors.
"""
import os
import re
import selectors
import subprocess
import time

# Each branch's elements are named after it (b0q, b0d, b0s: queue, decodebin, fakesink). gst-launch
# now and then loses one of its property notices (about one run in 150 lacks the sink pad's caps,
# as often the sink's caps event), so a branch's kind is read from whichever of its elements
# reported caps: the queue (the demuxer's encoded caps), the decoder inside decodebin, the sink.
CAPS = re.compile(r"/Gst\w+:(b\d)[qds][./:].*?caps ?=(?: |\(GstCaps\)\")(video|audio)/")
SHORTEN = re.compile(r"\(buffer\)< [^>]* >|\\,\\ |GstTagList-\w+, taglist=.*")
CHAIN = re.compile(r"/GstFakeSink:(b\d)s: last-message = chain")


def _short(line):
    return SHORTEN.sub("...", line.strip().replace("/GstPipeline:pipeline0/", ""))[:400]


def gst_play(source, live=False, want=10, timeout=120):
    """Plays `source` (a path, or an http URL) until both kinds have `want` decoded buffers (a live
    URL), or to its end (a file). Returns {"playing", "video", "audio", "errors", "ended"}."""
    if source.startswith("http://"):
        src = ["souphttpsrc", f"location={source}", "is-live=true"] if live else ["souphttpsrc", f"location={source}"]
    else:
        src = ["filesrc", f"location={source}"]
    def branch(n):
        return ["d.", "!", "queue", f"name=b{n}q", "!", "decodebin", f"name=b{n}d", "!", "fakesink", f"name=b{n}s",
                "silent=false", "sync=false"]
    command = ["gst-launch-1.0", "-v", *src, "!", "oggdemux", "name=d", *branch(0), *branch(1)]
    env = dict(os.environ, GST_DEBUG="0")
    proc = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                            env=env)
    kinds, counts = {}, {}
    result = {"playing": False, "errors": [], "ended": False}
    seen = []  # the last lines, for the message when a kind never decoded
    # What each branch was told (caps, stream start, segment, end), shortened: when a kind never
    # decoded, these say where its branch stopped.
    told = []
    selector = selectors.DefaultSelector()
    selector.register(proc.stdout, selectors.EVENT_READ)
    pending = b""
    deadline = time.monotonic() + timeout

    def enough():
        return all(sum(n for sink, n in counts.items() if kinds.get(sink) == kind) >= want
                   for kind in ("video", "audio"))
    try:
        while time.monotonic() < deadline:
            if not selector.select(timeout=1.0):
                continue
            chunk = os.read(proc.stdout.fileno(), 65536)
            if not chunk:
                result["ended"] = True
                break
            pending += chunk
            *lines, pending = pending.split(b"\n")
            for raw in lines:
                line = raw.decode("utf-8", "replace")
                if "last-message = chain" not in line:
                    seen = (seen + [line.strip()])[-8:]
                    if len(told) < 60 and ("caps = " in line or "last-message = event" in line):
                        told.append(_short(line))
                if "Setting pipeline to PLAYING" in line:
                    result["playing"] = True
                if line.startswith("ERROR") or "WARNING: from element" in line:
                    result["errors"].append(line.strip())
                match = CAPS.search(line)
                if match:
                    kinds[match.group(1)] = match.group(2)
                match = CHAIN.search(line)
                if match:
                    if match.group(1) not in counts and len(told) < 60:
                        told.append(_short(line))
                    counts[match.group(1)] = counts.get(match.group(1), 0) + 1
            if live and result["playing"] and enough():
                break
    finally:
        selector.close()
        if proc.poll() is None:
            proc.kill()
        proc.wait(30)
    for kind in ("video", "audio"):
        result[kind] = sum(n for sink, n in counts.items() if kinds.get(sink) == kind)
    result["exit"] = proc.returncode
    if not result["video"] or not result["audio"]:
        result["last lines"] = seen
        result["branches"] = told
    return result


def check_gst(source, live=False):
    """GStreamer plays the stream: PLAYING, decoded pictures and sound, no error (a file to its end)."""
    got = gst_play(source, live=live)
    assert got["playing"] and got["video"] > 0 and got["audio"] > 0 and not got["errors"], got
    if not live:
        assert got["ended"] and got["exit"] == 0, got
    return got


def check_ffmpeg_silent(path):
    """ffmpeg decodes the whole file without a message."""
    run = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-f", "null", "-"], capture_output=True, text=True,
                         timeout=300)
    assert run.returncode == 0 and not run.stderr.strip(), run.stderr[-3000:]


def check_vlc(path):
    """VLC plays the whole file to its end with no error of its own: a stream whose pages of one kind
    lie far ahead of the other's makes it report "buffer deadlock prevented". Played eight times
    faster than real time; the file comes on standard input, so VLC, which refuses to run as root,
    can run as nobody without reading our folders. Interface modules it cannot load here (D-Bus,
    hot keys) are no fault of the stream."""
    command = ["cvlc", "-I", "dummy", "--ignore-config", "--no-lua", "-A", "dummy", "-V", "dummy",
               "--play-and-exit", "--rate", "8", "fd://0"]
    if os.geteuid() == 0:
        command = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups",
                   "env", "HOME=/nonexistent", *command]
    with open(path, "rb") as f:
        run = subprocess.run(command, stdin=f, capture_output=True, text=True, errors="replace", timeout=300)
    errors = [line for line in (run.stdout + run.stderr).splitlines()
              if " error:" in line and "interface" not in line]
    assert run.returncode == 0 and not errors, (run.returncode, errors[:20])
