"""The text subtitle providers against FFmpeg: one cue script written as SubRip and as MicroDVD
(with and without a frame-rate line) and turned into ASS by ffmpeg; every cue's start and end
entry must lie where ffprobe puts the packet's pts and pts + duration. The same script as SAMI:
our entries start where ffprobe's packets do, the clearing cues included, and in a file with two
languages every start of the merged entries is a packet's."""
import json
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.environ.get("ZC_SOURCE_DIR", ""), "tests", "integration"))
import zctest  # noqa: E402

# (start ms, end ms, text); gaps of a second or more, so no end entry gives way to the next cue.
CUES = [
    (1230, 2500, "First cue"),
    (4000, 6780, "Second <b>bold</b> cue"),
    (8100, 9990, "Two\nlines"),
    (61000, 63450, "A minute in"),
]


def srt_time(ms):
    return "%02d:%02d:%02d,%03d" % (ms // 3600000, ms // 60000 % 60, ms // 1000 % 60, ms % 1000)


def write_srt(path):
    with open(path, "w", encoding="utf-8", newline="\r\n") as f:
        for i, (start, end, text) in enumerate(CUES, 1):
            f.write(f"{i}\n{srt_time(start)} --> {srt_time(end)}\n{text}\n\n")


def write_microdvd(path, fps, rate_line):
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        if rate_line:
            f.write("{1}{1}%g\n" % fps)
        for start, end, text in CUES:
            f.write("{%d}{%d}%s\n" % (round(start * fps / 1000), round(end * fps / 1000),
                                     text.replace("\n", "|").replace("<b>", "").replace("</b>", "")))


SAMI_HEAD = ("<SAMI>\n<HEAD>\n<TITLE>cues</TITLE>\n<STYLE TYPE=\"text/css\">\n<!--\n"
             "P { margin-left: 8pt; margin-right: 8pt; }\n{rules}-->\n</STYLE>\n</HEAD>\n<BODY>\n")


def write_sami(path, tracks):
    """tracks: (class, language name, cues); every cue is followed by a clearing one at its end."""
    rules = "".join(f".{cls} {{ Name: {name}; }}\n" for cls, name, _ in tracks)
    syncs = []
    for cls, _, cues in tracks:
        for start, end, text in cues:
            syncs.append((start, cls, text.replace("\n", "<br>")))
            syncs.append((end, cls, "&nbsp;"))
    with open(path, "w", encoding="utf-8", newline="\r\n") as f:
        f.write(SAMI_HEAD.replace("{rules}", rules))
        for start, cls, text in sorted(syncs, key=lambda s: s[0]):
            f.write(f"<SYNC Start={start}><P Class={cls}>{text}\n")
        f.write("</BODY>\n</SAMI>\n")


def compare_sami_starts(path, every=True):
    pts = [int(round(float(p["pts_time"]) * 1000)) for p in zctest.ffprobe("-show_packets", path)["packets"]]
    starts = [e["start"] for e in our_entries(path)]
    if every and starts != pts:
        raise AssertionError(f"ours {starts}, ffprobe {pts}")
    if not starts or not set(starts) <= set(pts):
        raise AssertionError(f"ours {starts} not all among ffprobe's {pts}")


def probe_packets(path):
    packets = zctest.ffprobe("-show_packets", path)["packets"]
    out = []
    for p in packets:
        start = float(p["pts_time"]) * 1000
        out.append((start, start + float(p["duration_time"]) * 1000))
    return out


def our_entries(path):
    run = zctest.wine_run(zctest.program("subtitle_probe.exe"), zctest.windows_path(path), timeout=120)
    if run.returncode != 0:
        raise AssertionError(f"subtitle_probe failed: {run.stderr.decode(errors='replace')}")
    return [json.loads(line) for line in run.stdout.decode("utf-8").splitlines() if line.strip()]


def compare(path, tolerance, skip_rate_line=False):
    packets = probe_packets(path)
    entries = our_entries(path)
    if skip_rate_line:
        # The frame-rate line is an entry of ours (frame 1) and no packet of FFmpeg's.
        entries = [e for e in entries if e["start"] > 100]
    if len(packets) != len(CUES):
        raise AssertionError(f"ffprobe found {len(packets)} packets")
    if len(entries) != 2 * len(packets):
        raise AssertionError(f"{len(entries)} entries for {len(packets)} cues: {entries}")
    for i, (start, end) in enumerate(packets):
        cue, gap = entries[2 * i], entries[2 * i + 1]
        if not cue["text"] or gap["text"]:
            raise AssertionError(f"cue {i}: {cue} then {gap}")
        if abs(cue["start"] - start) > tolerance or abs(gap["start"] - end) > tolerance:
            raise AssertionError(f"cue {i}: ours {cue['start']}..{gap['start']}, ffprobe {start}..{end}")
    return entries


def main():
    checks = zctest.Checks()
    with tempfile.TemporaryDirectory(prefix="zc-subtitles-") as folder:
        srt = os.path.join(folder, "cues.srt")
        ass = os.path.join(folder, "cues.ass")
        write_srt(srt)
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-i", srt, ass], check=True, timeout=60)

        checks.case("SubRip cues where ffprobe has them", lambda: compare(srt, 0))

        def ass_case():
            entries = compare(ass, 0)
            # FFmpeg writes the bold run as an override block, which becomes our markup.
            if "@@<bold@@>" not in entries[2]["text"]:
                raise AssertionError(f"bold cue reads {entries[2]['text']!r}")
        checks.case("ASS made by ffmpeg", ass_case)

        for fps, rate_line, name in ((23.976, False, "default rate"), (25, True, "frame-rate line")):
            sub = os.path.join(folder, f"cues-{fps}.sub")
            write_microdvd(sub, fps, rate_line)
            checks.case(f"MicroDVD, {name}",
                        lambda sub=sub, rate_line=rate_line: compare(sub, 1, skip_rate_line=rate_line))

        smi = os.path.join(folder, "cues.smi")
        write_sami(smi, [("ENCC", "English", CUES)])
        checks.case("SAMI, one language: every start is a packet's", lambda: compare_sami_starts(smi))

        korean = [(1230, 2000, "첫 줄"), (4000, 5000, "둘째"), (30000, 31000, "혼자")]
        two = os.path.join(folder, "two.smi")
        write_sami(two, [("KRCC", "Korean", korean), ("ENCC", "English", CUES)])
        checks.case("SAMI, two languages merged: starts among the packets'",
                    lambda: compare_sami_starts(two, every=False))
    return checks.result()


if __name__ == "__main__":
    sys.exit(main())
