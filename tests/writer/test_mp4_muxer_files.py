"""The MP4 box writer past 4 GiB, through the sparse test file: AtomicParsley shows a 64-bit mdat
and co64 tables, ffprobe finds every packet where the writer put it (beyond 4 GiB too), and
mediainfo reads the file."""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "integration"))
import zctest  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from avi_fixtures import mediainfo  # noqa: E402


def atom_tree(path):
    r = subprocess.run(["AtomicParsley", path, "-T"], capture_output=True, text=True, timeout=120)
    return r.stdout


def packet_positions(path):
    """{(stream index, packet number): byte position} as ffprobe reads them."""
    out = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "packet=stream_index,pos", "-of", "csv=p=0",
                          path], capture_output=True, text=True, check=True, timeout=600).stdout
    counts, positions = {}, {}
    for line in out.split():
        stream, pos = (int(v) for v in line.split(",")[:2])
        n = counts.get(stream, 0)
        positions[(stream, n)] = pos
        counts[stream] = n + 1
    return counts, positions


def main():
    checks = zctest.Checks()
    with tempfile.TemporaryDirectory(prefix="zc-mp4-") as tmp:
        out = os.path.join(tmp, "big.mp4")
        r = zctest.wine_run(zctest.program("zwriter_mp4_probe.exe"), zctest.windows_path(out), "4.5", timeout=900,
                            text=True)
        lines = r.stdout.splitlines()
        if not checks.check("4.5 GiB: written", r.returncode == 0, r.stdout[-2000:]):
            return checks.result()
        checks.check("4.5 GiB: sparse", os.stat(out).st_blocks * 512 < 64 << 20, os.stat(out).st_blocks * 512)
        size = os.path.getsize(out)
        tree = atom_tree(out)
        print(tree)
        mdat = next((line for line in tree.splitlines() if line.startswith("Atom mdat")), "")
        checks.check("AtomicParsley: a 64-bit mdat right after ftyp, up to moov",
                     "Atom mdat @ 20 of size: " in mdat and int(mdat.split("size: ")[1].split()[0]) > 1 << 32 and
                     "wide" not in tree, mdat)
        checks.check("AtomicParsley: co64 in both tracks, no stco",
                     tree.count("Atom co64") == 2 and "Atom stco" not in tree, tree[-1500:])
        written = {}
        for line in lines:
            if line.startswith("pos "):
                _, kind, n, pos = line.split()
                written[(0 if kind == "video" else 1, int(n))] = int(pos)
        counts, read = packet_positions(out)
        frames = int(next(line.split()[1] for line in lines if line.startswith("video ")))
        checks.check("ffprobe: every packet", counts == {0: frames, 1: frames}, f"{counts} of {frames}")
        wrong = {k: (v, read.get(k)) for k, v in written.items() if read.get(k) != v}
        checks.check("ffprobe: packets where they were written, beyond 4 GiB too",
                     not wrong and max(written.values()) > 1 << 32, list(wrong.items())[:5])
        tracks = mediainfo(out)
        checks.check("mediainfo: an MPEG-4 file of the whole size with both tracks",
                     tracks["General"].get("Format") == "MPEG-4" and int(tracks["General"].get("FileSize", 0)) == size
                     and "Video" in tracks and "Audio" in tracks, tracks["General"])
    return checks.result()


if __name__ == "__main__":
    sys.exit(main())
