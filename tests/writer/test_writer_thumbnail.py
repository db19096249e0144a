"""The video encoder's thumbnail checked by ImageMagick: a 160 x 120 baseline JPEG of the frame,
colours in their places (a bitmap keeps blue first, a JPEG red). A thumbnail that cannot be
written leaves no file and no writer error: the recording goes on."""
import os
import resource
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "integration"))
import zctest  # noqa: E402


# Where the thumbnail cannot go, beside a recording: (name, how the place is made, what must be
# there afterwards, or None). Writing to /dev/full fails as on a full volume; Wine cannot remove a
# link to a device, so what the link leaves is not judged there (the next case is).
UNWRITABLE = [
    ("a folder of that name", os.mkdir, "folder"),
    ("a file on a full volume", lambda path: os.symlink("/dev/full", path), None),
]


def check_unwritable(checks, tmp):
    for name, make, left in UNWRITABLE:
        folder = os.path.join(tmp, name.replace(" ", "-"))
        os.mkdir(folder)
        recording = os.path.join(folder, "cast.ogm")
        thumbnail = os.path.join(folder, "cast.jpg")
        make(thumbnail)
        run = zctest.wine_run(zctest.program("zwriter_ogm_probe.exe"), 2.0, 320, 240, "yuy2",
                              zctest.windows_path(recording), "jpg", timeout=120, text=True)
        print(run.stdout.rstrip())
        checks.check(f"{name}: the recording completes without a writer error", run.returncode == 0,
                     f"exit {run.returncode}")
        streams = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "stream=codec_name", "-of", "csv=p=0",
                                  recording], capture_output=True, text=True, timeout=60).stdout.split()
        checks.check(f"{name}: the recording holds its video and audio", sorted(streams) == ["mpeg4", "vorbis"],
                     streams)
        if left:
            found = "folder" if os.path.isdir(thumbnail) else "file" if os.path.lexists(thumbnail) else "nothing"
            checks.check(f"{name}: {left} left where the thumbnail would go", found == left and
                         (left != "folder" or not os.listdir(thumbnail)), found)


def limit_file_size():
    """Files of the program may not grow past 512 bytes: a write beyond fails (EFBIG), as on a
    volume that fills up while the thumbnail is written."""
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    resource.setrlimit(resource.RLIMIT_FSIZE, (512, 512))


def check_cut_short(checks, tmp):
    out = os.path.join(tmp, "cut-short.jpg")
    run = subprocess.run(zctest.wine_command() + [zctest.program("zwriter_thumbnail_probe.exe"),
                                                  zctest.windows_path(out), "640", "480", "e02010"],
                         preexec_fn=limit_file_size, capture_output=True, text=True, timeout=60)
    checks.check("a thumbnail cut short: the encoder goes on", run.returncode == 0,
                 f"exit {run.returncode} {run.stderr[-200:]}")
    checks.check("a thumbnail cut short: no half-written file is left", not os.path.lexists(out))


def main():
    checks = zctest.Checks()
    with tempfile.TemporaryDirectory() as tmp:
        check_unwritable(checks, tmp)
        check_cut_short(checks, tmp)
        for width, height, colour in ((640, 480, "e02010"), (322, 242, "1040d0")):
            out = os.path.join(tmp, f"thumb-{width}.jpg")
            run = zctest.wine_run(zctest.program("zwriter_thumbnail_probe.exe"), zctest.windows_path(out),
                                  width, height, colour)
            if not checks.check(f"probe {width}x{height} wrote the thumbnail", run.returncode == 0 and
                                os.path.exists(out), f"exit {run.returncode}"):
                continue
            info = subprocess.run(["identify", "-format", "%m %w %h %[jpeg:sampling-factor]", out],
                                  capture_output=True, text=True, timeout=30).stdout.split()
            checks.check(f"{width}x{height}: JPEG 160x120", info[:3] == ["JPEG", "160", "120"], info)
            mean = subprocess.run(["convert", out, "-resize", "1x1!", "-format", "%[fx:int(255*r)] %[fx:int(255*g)] "
                                   "%[fx:int(255*b)]", "info:"], capture_output=True, text=True, timeout=30).stdout
            got = [int(v) for v in mean.split()]
            want = [int(colour[i:i + 2], 16) for i in (0, 2, 4)]
            checks.check(f"{width}x{height}: colour {want} kept", all(abs(g - w) <= 12 for g, w in zip(got, want)),
                         f"got {got}")
    return checks.result()


if __name__ == "__main__":
    sys.exit(main())
