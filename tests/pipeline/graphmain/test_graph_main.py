"""A broadcast graph of the player's file source, video and audio filters and the Ogg writer, run
through the filter graph base from Init to destruction: one pass and two passes over a selection
(no end after the first pass), the file read back by ffprobe, the audio filter given the source's
rate only when neither the setting nor the filter has one, and every stand-in free to unload."""
import json
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.environ.get("ZC_SOURCE_DIR", "."), "tests", "integration"))
import zctest  # noqa: E402

PROBE = zctest.program("graph_main_probe.exe")


def probe(*args):
    run = zctest.wine_run(PROBE, *args, timeout=300)
    lines = run.stdout.decode("utf-8", "replace").splitlines()
    return run.returncode, lines


def make_clip(path, seconds=3):
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", f"testsrc=size=160x120:rate=25:duration={seconds}",
                    "-f", "lavfi", "-i", f"sine=frequency=440:sample_rate=22050:duration={seconds}",
                    "-c:v", "mpeg4", "-c:a", "mp2", path], check=True, timeout=60)


def duration(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-of", "json", "-show_format", "-show_streams", path],
                         capture_output=True, text=True, timeout=60, check=True).stdout
    info = json.loads(out)
    kinds = sorted(s["codec_type"] for s in info["streams"])
    return float(info["format"].get("duration", 0)), kinds


def main():
    checks = zctest.Checks()
    with tempfile.TemporaryDirectory(prefix="zc-graph-main-") as folder:
        clip = os.path.join(folder, "clip.avi")
        make_clip(clip)
        unloads = ["UNLOAD ZSF.ax S_OK", "UNLOAD ZVF.ax S_OK", "UNLOAD ZAF.ax S_OK", "UNLOAD zwriter.dll S_OK"]

        def one_pass():
            out = os.path.join(folder, "one.ogg")
            code, lines = probe("encode", zctest.windows_path(clip), zctest.windows_path(out), 1, 0, -1)
            print("\n".join(lines))
            assert code == 0, code
            assert "BUILD 0" in lines and "PASSES 1" in lines, lines
            ends = [line for line in lines if line.startswith("EOF") or line == "TIMEOUT"]
            assert ends == ["EOF 0x0"], ends
            assert lines.index("STATE 2") < lines.index("READY") < lines.index("STATE 4"), lines
            for line in unloads:
                assert line in lines, line
            length, kinds = duration(out)
            assert kinds == ["audio", "video"], kinds
            assert abs(length - 3.0) < 0.2, length

        def two_passes():
            out = os.path.join(folder, "two.ogg")
            code, lines = probe("encode", zctest.windows_path(clip), zctest.windows_path(out), 2, 1000, 2000)
            print("\n".join(lines))
            assert code == 0, code
            assert "PASSES 2" in lines and "SELECTION 00000000" in lines, lines
            ends = [line for line in lines if line.startswith("EOF") or line == "TIMEOUT"]
            # Only the end of the second pass is reported.
            assert ends == ["EOF 0x0"], ends
            second = [line for line in lines if line.startswith("PASS 2")]
            assert second and lines.index(second[0]) < lines.index("EOF 0x0"), lines
            for line in unloads:
                assert line in lines, line
            length, kinds = duration(out)
            assert "video" in kinds, kinds
            assert abs(length - 1.0) < 0.2, length

        def sample_rate():
            for setting, expected in (("0", ["AUDIO 12 GetSampleRate", "AUDIO 11 SetSampleRate 22050"]),
                                      ("44100", ["AUDIO 12 GetSampleRate"])):
                code, lines = probe("rate", zctest.windows_path(clip), setting)
                print("\n".join(lines))
                assert code == 0 and "BUILD 0" in lines, lines
                log = [line for line in lines if line.startswith("AUDIO")]
                after = log[log.index("AUDIO 35 SetAudioMode 0") + 1:]
                assert after == expected, (setting, after)

        checks.case("one pass: EOF 0 once, the whole file, the modules unload", one_pass)
        checks.case("two passes over 1-2 s: no end after pass 1, one second written", two_passes)
        checks.case("the connected rate reaches the audio filter only when no rate is set", sample_rate)
    return checks.result()


if __name__ == "__main__":
    sys.exit(main())
