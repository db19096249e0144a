"""The audio capture filter's output as outside tools hear it: a tone recorded through the filter
into our test sink and written as WAV must read as 16-bit stereo PCM at 44,100 Hz, last as long as
its time stamps say, and be loud (the recorder's tone, not silence)."""
import json
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "integration"))
import zctest  # noqa: E402


def main():
    checks = zctest.Checks()
    with tempfile.TemporaryDirectory() as tmp:
        wav = os.path.join(tmp, "tone.wav")
        run = zctest.wine_run(zctest.program("zcf_audio_probe.exe"), zctest.windows_path(wav), timeout=120, text=True)
        print(run.stdout.rstrip())
        if not checks.check("the probe recorded", run.returncode == 0, f"exit {run.returncode} {run.stderr[-300:]}"):
            return checks.result()
        span = float(re.search(r"span ([0-9.]+)", run.stdout).group(1))
        probe = json.loads(subprocess.run(
            ["ffprobe", "-v", "error", "-show_entries", "stream=codec_name,sample_rate,channels:format=duration",
             "-of", "json", wav], capture_output=True, text=True, timeout=60).stdout)
        stream = probe["streams"][0]
        checks.check("pcm_s16le", stream["codec_name"] == "pcm_s16le", stream)
        checks.check("44,100 Hz", stream["sample_rate"] == "44100", stream)
        checks.check("2 channels", stream["channels"] == 2, stream)
        duration = float(probe["format"]["duration"])
        checks.check(f"lasts what its stamps say ({duration:.3f} s, stamps {span:.3f} s)", abs(duration - span) <= 0.1)
        volume = subprocess.run(["ffmpeg", "-hide_banner", "-nostats", "-i", wav, "-af", "volumedetect", "-f", "null",
                                 "-"], capture_output=True, text=True, timeout=60).stderr
        mean = re.search(r"mean_volume: (-?[0-9.]+) dB", volume)
        checks.check("the tone is heard", mean and float(mean.group(1)) > -20, volume[-400:])
    return checks.result()


if __name__ == "__main__":
    sys.exit(main())
