"""AVI files and side MP3 files of the AVI muxer, read by ffprobe, ffmpeg and mediainfo.

The Windows side is zwriter_avi_probe.exe under Wine; its inputs are XVID frames and MP3 frames
that the Linux ffmpeg encodes here.
"""
import os
import struct
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "integration"))
from zctest import Checks, program, wine_run, windows_path as win  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from avi_fixtures import (FPS, decode_errors, ffprobe, mediainfo, mp3_frames, stream_end, stream_of,  # noqa: E402
                          write_packets, xvid_frames)

PROBE = program("zwriter_avi_probe.exe")

checks = Checks()
check = checks.check


def probe(*args, timeout=300):
    r = wine_run(PROBE, *args, timeout=timeout, text=True)
    counts = dict(line.split() for line in r.stdout.splitlines() if line.startswith(("video", "audio")))
    return r.returncode, {k: int(v) for k, v in counts.items()}, r.stdout


def avi_tests(tmp):
    video = xvid_frames(tmp, 4)
    vpath = os.path.join(tmp, "video.pk")
    write_packets(vpath, video)
    cases = [
        # name, mp3 (rate, channels, vbr), extra options, OpenDML expected
        ("xvid with cbr mp3", (44100, 2, False), [], False),
        ("xvid with vbr mp3", (44100, 2, True), ["--vbr"], False),
        ("xvid with vbr mp3 at 22.05 kHz", (22050, 1, True), ["--vbr"], False),
        ("segments of 40 kB", (44100, 2, False), ["--limit", "40000"], True),
        ("segments with cut indexes", (48000, 2, True), ["--vbr", "--limit", "30000", "--distance", "20000"], True),
    ]
    for name, (rate, channels, vbr), options, odml in cases:
        audio = mp3_frames(tmp, rate, channels, 4, vbr)
        apath = os.path.join(tmp, "audio.pk")
        write_packets(apath, audio)
        out = os.path.join(tmp, "out.avi")
        rc, counts, text = probe("mux", win(out), "--video", win(vpath), "--mp3", win(apath), str(rate),
                                 str(channels), "0" if vbr else ("128" if rate >= 32000 else "64"), *options)
        if not check(f"{name}: written", rc == 0 and counts == {"video": len(video), "audio": len(audio)}, text):
            continue
        info = ffprobe("-count_packets", "-show_streams", "-show_format", out)
        v, a = stream_of(info, "video"), stream_of(info, "audio")
        check(f"{name}: codec tags", (v["codec_tag_string"], v["codec_name"], a["codec_name"]) == ("XVID", "mpeg4", "mp3"),
              f"{v['codec_tag_string']} {v['codec_name']} {a['codec_name']}")
        check(f"{name}: every chunk a packet", (int(v["nb_read_packets"]), int(a["nb_read_packets"])) == (len(video), len(audio)),
              f"{v['nb_read_packets']} {a['nb_read_packets']} of {len(video)} {len(audio)}")
        vdur = len(video) / FPS
        adur = len(audio) * (1152 if rate >= 32000 else 576) / rate
        check(f"{name}: video duration", abs(float(v["duration"]) - vdur) <= 1 / FPS, f"{v['duration']} vs {vdur}")
        aend = stream_end(out, a, "audio")
        check(f"{name}: audio duration", abs(aend - adur) <= 1152 / rate, f"{aend} vs {adur}")
        rc, errors = decode_errors(out)
        check(f"{name}: decodes without a word", rc == 0 and not errors, errors[:300])
        mi = mediainfo(out)
        general, audio_track = mi["General"], mi["Audio"]
        check(f"{name}: mediainfo AVI", general.get("Format") == "AVI", general.get("Format"))
        check(f"{name}: mediainfo OpenDML {odml}", (general.get("Format_Profile") == "OpenDML") == odml,
              general.get("Format_Profile"))
        if vbr:
            check(f"{name}: mediainfo VBR audio", audio_track.get("BitRate_Mode") == "VBR", audio_track.get("BitRate_Mode"))


def side_file_tests(tmp):
    # Each MPEG version and mode: the Xing tag lies where that header puts it, so ffprobe takes
    # the stream's length from it rather than guessing from the first frame's bit rate.
    for rate, channels in ((44100, 2), (48000, 1), (22050, 2), (24000, 1), (11025, 2)):
        name = f"side file {rate} Hz, {channels} channel(s)"
        audio = mp3_frames(tmp, rate, channels, 6, True)
        apath = os.path.join(tmp, "audio.pk")
        write_packets(apath, audio)
        out = os.path.join(tmp, f"only-{rate}-{channels}.avi")
        rc, counts, text = probe("mux", win(out), "--mp3", win(apath), str(rate), str(channels), "0", "--vbr", "--mp3only")
        mp3 = out[:-4] + ".mp3"
        if not check(f"{name}: written", rc == 0 and os.path.exists(mp3), text):
            continue
        check(f"{name}: no AVI in MP3-only mode", not os.path.exists(out))
        fmt = ffprobe("-show_format", "-show_streams", mp3)
        spf = 1152 if rate >= 32000 else 576
        expected = len(audio) * spf / rate
        duration = float(fmt["format"]["duration"])
        check(f"{name}: duration from the Xing tag", abs(duration - expected) <= spf / rate * 1.5,
              f"{duration} vs {expected}")
        rc, errors = decode_errors(mp3)
        check(f"{name}: decodes without a word", rc == 0 and not errors, errors[:300])

    # Beside an AVI, constant rate: the frames as they are, no tag.
    audio = mp3_frames(tmp, 44100, 2, 2, False)
    apath = os.path.join(tmp, "audio.pk")
    write_packets(apath, audio)
    out = os.path.join(tmp, "beside.avi")
    rc, _, text = probe("mux", win(out), "--mp3", win(apath), "44100", "2", "128", "--side")
    mp3 = out[:-4] + ".mp3"
    check("side file beside the AVI", rc == 0 and os.path.exists(out) and
          open(mp3, "rb").read() == b"".join(d for d, _ in audio), text)


def segments_of(path):
    """(form type, RIFF size) of every top-level segment."""
    out = []
    with open(path, "rb") as f:
        pos, end = 0, os.path.getsize(path)
        while pos + 12 <= end:
            f.seek(pos)
            tag, size, form = struct.unpack("<4sI4s", f.read(12))
            if tag != b"RIFF":
                break
            out.append((form, size))
            pos += 8 + size + (size & 1)
    return out, pos == os.path.getsize(path)


def big_file_test(tmp):
    # Three gigabytes of zero frames through the sparse test file: the real segment limit.
    out = os.path.join(tmp, "big.avi")
    rc, counts, text = probe("big", win(out), "3", timeout=600)
    if not check("3 GiB: written", rc == 0, text):
        return
    check("3 GiB: sparse", os.stat(out).st_blocks * 512 < 64 << 20, f"{os.stat(out).st_blocks * 512} bytes on disk")
    segments, whole = segments_of(out)
    check("3 GiB: RIFF AVI, then AVIX segments to the end", whole and segments[0][0] == b"AVI " and
          all(form == b"AVIX" for form, _ in segments[1:]) and len(segments) >= 3, str(segments))
    check("3 GiB: segments within 1 GiB", all(size <= 1 << 30 for _, size in segments), str(segments))
    info = ffprobe("-v", "quiet", "-count_packets", "-show_streams", out)
    got = [int(s.get("nb_read_packets", -1)) for s in info["streams"]]
    check("3 GiB: every chunk read", got == [counts["video"], counts["audio"]], f"{got} of {counts}")
    general = mediainfo(out)["General"]
    check("3 GiB: mediainfo OpenDML", general.get("Format_Profile") == "OpenDML", general.get("Format_Profile"))


def main():
    with tempfile.TemporaryDirectory(prefix="zc-avi-") as tmp:
        avi_tests(tmp)
        side_file_tests(tmp)
        big_file_test(tmp)
    return checks.result()


if __name__ == "__main__":
    sys.exit(main())
