"""Tavrex Avi Writer end to end: YUY2 frames (and PCM) from a graph, encoded into an AVI that
ffprobe, ffmpeg and mediainfo read. From zwriter.dll with the codec library stand-in: MPEG-4 tagged
XVID, a packet per frame sent, lasting what was sent; two passes; H.264 through x264 and MP3 through
LAME; the connection it refuses. With the writer built into the probe, whose MP3 encoder replays
frames the Linux ffmpeg made: CBR and VBR MP3 beside the video, the side MP3 file and MP3 alone."""
import os
import struct
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "integration"))
import zctest  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from avi_fixtures import decode_errors, ffprobe, mediainfo, mp3_frames, stream_end, write_packets  # noqa: E402

FRAMES = 75
FRAME = 0.04


def run(*args):
    r = zctest.wine_run(zctest.program("zwriter_avi_graph_probe.exe"), *args, timeout=180, text=True)
    print(r.stdout.rstrip())
    return r.returncode, r.stdout.splitlines()


def audio_sample_size(path):
    """dwSampleSize of the first 'auds' stream header: 0 for one frame a chunk, else constant."""
    data = open(path, "rb").read(4096)
    at = data.find(b"auds")
    return struct.unpack_from("<I", data, at + 44)[0] if at >= 8 and data[at - 8:at - 4] == b"strh" else None


def check_avi(checks, path, what, audio_frames=0, rate=44100, vbr=False):
    info = ffprobe("-count_packets", "-show_streams", path)["streams"]
    video = [s for s in info if s["codec_type"] == "video"]
    checks.check(f"{what}: one MPEG-4 video stream tagged XVID",
                 len(video) == 1 and video[0]["codec_name"] == "mpeg4" and video[0]["codec_tag_string"] == "XVID",
                 [(s["codec_name"], s.get("codec_tag_string")) for s in info])
    if video:
        checks.check(f"{what}: a packet per frame", int(video[0]["nb_read_packets"]) == FRAMES,
                     video[0]["nb_read_packets"])
        duration = float(video[0]["duration"])
        checks.check(f"{what}: video lasts what was sent within a frame", abs(duration - FRAMES * FRAME) <= FRAME,
                     duration)
    audio = [s for s in info if s["codec_type"] == "audio"]
    if audio_frames:
        spf = 1152 if rate >= 32000 else 576
        checks.check(f"{what}: one mp3 stream", len(audio) == 1 and audio[0]["codec_name"] == "mp3",
                     [s["codec_name"] for s in audio])
        if audio:
            checks.check(f"{what}: a packet per MP3 frame", int(audio[0]["nb_read_packets"]) == audio_frames,
                         f"{audio[0]['nb_read_packets']} of {audio_frames}")
            end = stream_end(path, audio[0], "audio")
            checks.check(f"{what}: audio lasts its frames within one", abs(end - audio_frames * spf / rate) <= spf / rate,
                         end)
    rc, errors = decode_errors(path)
    checks.check(f"{what}: ffmpeg decodes it without a word", rc == 0 and not errors, errors[:300])
    tracks = mediainfo(path)
    checks.check(f"{what}: mediainfo reads an AVI", tracks["General"].get("Format") == "AVI",
                 tracks["General"].get("Format"))
    if audio_frames:
        mode = tracks.get("Audio", {}).get("BitRate_Mode")
        checks.check(f"{what}: mediainfo says {'VBR' if vbr else 'CBR'}", mode == ("VBR" if vbr else "CBR"), mode)


def handed(lines):
    return next((int(line.split()[2]) for line in lines if line.startswith("audio frames")), 0)


def module_cases(checks, tmp):
    out = os.path.join(tmp, "one.avi")
    rc, lines = run(zctest.windows_path(out), FRAMES)
    checks.check("SetConfig is refused while the graph runs", "set config while running 80004005" in lines, lines)
    if checks.check("XVID through a graph: completed", rc == 0 and "done" in lines, rc):
        check_avi(checks, out, "XVID")

    out = os.path.join(tmp, "two.avi")
    rc, lines = run(zctest.windows_path(out), FRAMES, "--two-pass")
    pass1 = next((line.split() for line in lines if line.startswith("pass1")), None)
    checks.check("two passes: completed", rc == 0 and "done" in lines, rc)
    checks.check("two passes: the first leaves an AVI without chunks and the statistics",
                 pass1 is not None and 4096 < int(pass1[2]) < 8192 and pass1[4] == "1", pass1)
    checks.check("two passes: the statistics file is gone afterwards", not os.path.exists(out + ".stats"))
    if rc == 0:
        check_avi(checks, out, "two passes")

    # Refused: a picture in MP3-only mode. (Codecs whose library is missing are refused by the
    # encoders' own tests, which run from folders without them.)
    rc, lines = run(zctest.windows_path(os.path.join(tmp, "refused.avi")), 5, "--mp3only")
    checks.check("refused: a video pin in MP3-only mode", "connected video 0" in lines, lines)

    # H.264 through x264 and MP3 through LAME, the libraries beside the program.
    for what, args, codec, kind in (("H.264 through x264", ["--fourcc", "H264"], "h264", "video"),
                                     ("MP3 through LAME", ["--audio", "44100"], "mp3", "audio")):
        out = os.path.join(tmp, f"{codec}.avi")
        rc, lines = run(zctest.windows_path(out), FRAMES, *args)
        if not checks.check(f"{what}: completed", rc == 0 and "done" in lines, lines):
            continue
        streams = [s for s in ffprobe("-count_packets", "-show_streams", out)["streams"] if s["codec_type"] == kind]
        checks.check(f"{what}: one stream naming its codec", len(streams) == 1 and streams[0]["codec_name"] == codec,
                     [s["codec_name"] for s in streams])
        if kind == "video" and streams:
            checks.check(f"{what}: a packet per frame", int(streams[0]["nb_read_packets"]) == FRAMES,
                         streams[0]["nb_read_packets"])
        rc, errors = decode_errors(out)
        checks.check(f"{what}: ffmpeg decodes it without a word", rc == 0 and not errors, errors[:300])


def mp3_cases(checks, tmp):
    # At 11025 Hz the VBR flag is set but cleared: the encoder is told constant 64 kbps, and the
    # replayed frames are so.
    for rate, vbr, extra in ((44100, False, []), (44100, True, ["--vbr"]), (22050, True, ["--vbr"]),
                             (11025, True, ["--vbr", "--kbps", "64"])):
        what = f"XVID and {'VBR' if vbr else 'CBR'} MP3 at {rate} Hz"
        frames = os.path.join(tmp, "mp3.pk")
        write_packets(frames, mp3_frames(tmp, rate, 2, 5, vbr and rate >= 16000))
        out = os.path.join(tmp, f"mp3-{rate}-{vbr}.avi")
        rc, lines = run(zctest.windows_path(out), FRAMES, "--audio", rate, "--mp3-frames",
                        zctest.windows_path(frames), *extra)
        if not checks.check(f"{what}: completed", rc == 0 and "done" in lines, lines):
            continue
        constant = rate < 16000 or not vbr
        if rate < 16000:
            checks.check(f"{what}: the VBR flag is cleared", "audio vbr 0" in lines, lines)
        checks.check(f"{what}: the stream header is {'constant' if constant else 'one frame a chunk'}",
                     audio_sample_size(out) == (1 if constant else 0), audio_sample_size(out))
        check_avi(checks, out, what, handed(lines), rate, vbr=not constant)

    frames = os.path.join(tmp, "mp3.pk")
    sent = mp3_frames(tmp, 44100, 2, 5, False)
    write_packets(frames, sent)
    out = os.path.join(tmp, "side.avi")
    rc, lines = run(zctest.windows_path(out), FRAMES, "--audio", 44100, "--mp3-frames", zctest.windows_path(frames),
                    "--side")
    mp3 = out[:-4] + ".mp3"
    n = handed(lines)
    checks.check("side file: the AVI and the MP3 file beside it", rc == 0 and os.path.exists(out) and
                 os.path.exists(mp3) and open(mp3, "rb").read() == b"".join(d for d, _ in sent[:n]), lines)

    out = os.path.join(tmp, "only.avi")
    rc, lines = run(zctest.windows_path(out), FRAMES, "--no-video", "--mp3only", "--audio", 44100, "--mp3-frames",
                    zctest.windows_path(frames), "--vbr")
    mp3 = out[:-4] + ".mp3"
    checks.check("MP3 only: no AVI exists, only the MP3 file", rc == 0 and not os.path.exists(out) and
                 os.path.exists(mp3), lines)
    if os.path.exists(mp3):
        duration = float(ffprobe("-show_format", mp3)["format"]["duration"])
        expected = handed(lines) * 1152 / 44100
        checks.check("MP3 only: ffprobe takes the length from the Xing frame",
                     abs(duration - expected) <= 1.5 * 1152 / 44100, f"{duration} vs {expected}")


def main():
    checks = zctest.Checks()
    with tempfile.TemporaryDirectory(prefix="zc-aviw-") as tmp:
        module_cases(checks, tmp)
        mp3_cases(checks, tmp)
    return checks.result()


if __name__ == "__main__":
    sys.exit(main())
