"""MP3 and AAC from the writer's stream encoders over lame_enc.dll and libfaac.dll (stand-ins over
LAME and libavcodec), a 1 kHz tone at half of full scale fed as a writer feeds it: ffprobe reads
the rates, channels and bit rates asked for; ffmpeg decodes them without an error; the tone comes
back at its level and frequency, lasting what was sent within a frame (the end of the stream
included)."""
import array
import json
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "integration"))
import zctest  # noqa: E402

SECONDS = 1.0
LEVEL = 0.5 / 2 ** 0.5  # RMS of the tone, of full scale


def ffprobe(*args):
    out = subprocess.run(["ffprobe", "-v", "error", "-of", "json", *args], capture_output=True, text=True,
                         timeout=60, check=True).stdout
    return json.loads(out)


def frame_rates(path):
    """The bit rate (kbps) in each Layer III frame header of the file."""
    mpeg1 = [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320]
    mpeg2 = [0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160]
    rates = {3: [44100, 48000, 32000], 2: [22050, 24000, 16000], 0: [11025, 12000, 8000]}
    data = open(path, "rb").read()
    at, found = 0, []
    while at + 4 <= len(data) and data[at] == 0xFF:
        version, index, sr = (data[at + 1] >> 3) & 3, data[at + 2] >> 4, (data[at + 2] >> 2) & 3
        kbps = (mpeg1 if version == 3 else mpeg2)[index]
        found.append(kbps)
        at += (144 if version == 3 else 72) * kbps * 1000 // rates[version][sr] + ((data[at + 2] >> 1) & 1)
    return found, at == len(data)


def tone_of(path, rate):
    """Decodes the first channel: (errors, start s, end s, RMS of full scale, frequency Hz) of the tone."""
    run = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-af", "pan=mono|c0=c0", "-f", "s16le", "-"],
                         capture_output=True, timeout=60)
    samples = array.array("h", run.stdout[:len(run.stdout) // 2 * 2])
    loud = [i for i, s in enumerate(samples) if abs(s) > 3000]
    if not loud:
        return run.stderr.decode(errors="replace"), 0, 0, 0, 0
    start, end = loud[0], loud[-1]
    middle = samples[start + (end - start) // 4:end - (end - start) // 4]
    rms = (sum(s * s for s in middle) / len(middle)) ** 0.5 / 32768
    crossings = sum(1 for a, b in zip(middle, middle[1:]) if a < 0 <= b)
    return run.stderr.decode(errors="replace"), start / rate, end / rate, rms, crossings * rate / len(middle)


def check_tone(checks, what, path, rate, frame):
    errors, start, end, rms, frequency = tone_of(path, rate)
    checks.check(f"{what}: ffmpeg decodes it without an error", not errors.strip(), errors[-300:])
    checks.check(f"{what}: the tone lasts {SECONDS} s within a frame", abs((end - start) - SECONDS) <= frame,
                 f"from {start:.4f} s to {end:.4f} s")
    checks.check(f"{what}: the tone's level within 1 dB", abs(rms / LEVEL - 1) < 0.12, f"RMS {rms:.3f}")
    checks.check(f"{what}: 1 kHz", abs(frequency - 1000) < 20, f"{frequency:.1f} Hz")
    return start


def run_probe(checks, what, *args):
    run = zctest.wine_run(zctest.program("zwriter_codec_probe.exe"), *args, timeout=120, text=True)
    print(what, run.stdout.strip())
    return checks.check(f"{what}: the encoder took the tone", run.returncode == 0, f"exit {run.returncode} {run.stderr[-300:]}")


def check_mp3(checks, tmp):
    # rate, channels, bits, kbps asked, average-rate flag, kbps expected (None: average), channels out
    cases = [
        (44100, 2, 16, 128, 0, 128),
        (44100, 2, 16, 24, 0, 32),   # below the MPEG-1 rates
        (22050, 1, 16, 24, 0, 24),
        (22050, 1, 8, 64, 0, 64),
        (48000, 2, 24, 192, 0, 192),
        (44100, 2, 16, 128, 1, None),
    ]
    for rate, channels, bits, kbps, vbr, expected in cases:
        what = f"MP3 {rate} Hz {channels} ch {bits}-bit {kbps} kbps{' ABR' if vbr else ''}"
        path = os.path.join(tmp, f"tone-{rate}-{channels}-{bits}-{kbps}-{vbr}.mp3")
        if not run_probe(checks, what, "mp3", rate, channels, bits, kbps, vbr, SECONDS, zctest.windows_path(path)):
            continue
        stream = ffprobe("-show_streams", path)["streams"][0]
        checks.check(f"{what}: mp3 at {rate} Hz, {channels} channels",
                     stream["codec_name"] == "mp3" and stream["sample_rate"] == str(rate) and
                     stream["channels"] == channels, stream)
        rates, whole = frame_rates(path)
        checks.check(f"{what}: the file is whole frames", whole and rates, f"{len(rates)} frames")
        if expected:
            checks.check(f"{what}: every frame at {expected} kbps", set(rates) == {expected}, sorted(set(rates)))
        else:
            checks.check(f"{what}: frames of several rates", len(set(rates)) > 1, sorted(set(rates)))
        frame = (1152 if rate >= 32000 else 576) / rate
        start = check_tone(checks, what, path, rate, frame)
        # The encoder's own delay (576 + 529 samples) comes before the tone; a priming frame
        # handed out would add one more frame of silence.
        checks.check(f"{what}: no priming frame before the tone", start <= 1105 / rate + frame,
                     f"tone starts at {start:.4f} s")


def check_aac(checks, tmp):
    for bits in (8, 16, 24):
        what = f"AAC 44100 Hz stereo {bits}-bit"
        path = os.path.join(tmp, f"tone-{bits}.aac")
        if not run_probe(checks, what, "aac", 44100, 2, bits, 64000, SECONDS, zctest.windows_path(path)):
            continue
        stream = ffprobe("-show_streams", path)["streams"][0]
        checks.check(f"{what}: AAC LC, 44100 Hz, 2 channels",
                     stream["codec_name"] == "aac" and stream.get("profile") == "LC" and
                     stream["sample_rate"] == "44100" and stream["channels"] == 2, stream)
        check_tone(checks, what, path, 44100, 1024 / 44100)


def main():
    checks = zctest.Checks()
    with tempfile.TemporaryDirectory() as tmp:
        check_mp3(checks, tmp)
        check_aac(checks, tmp)
    return checks.result()


if __name__ == "__main__":
    sys.exit(main())
