"""Seeds the harness cannot make itself: made by the tests' own generators into
FOLDER/<parser>/, which the harness reads through ZC_FUZZ_SEEDS."""
import glob
import os
import shutil
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tests", "fixtures", "vobsub"))
import gen_vobsub  # noqa: E402

# The harness splits a VobSub input here: the index before, the picture file after.
VOBSUB_SPLIT = b"\n#ZC-FUZZ-SUB#\n"


def vobsub_descriptions():
    small = gen_vobsub.Picture(100, 380, 219, 419).fill(100, 380, 200, 400, 1).glyph(120, 382, 4, gen_vobsub.GLYPH_A, 2)
    wide = gen_vobsub.Picture(60, 40, 259, 79).fill(60, 40, 260, 60, 3).glyph(70, 45, 3, gen_vobsub.GLYPH_Z, 1)
    return [
        {"size": (720, 480), "streams": [
            {"index": 0, "lang": "en", "entries": [dict(time=1000, picture=small, stop=1500),
                                                   dict(time=3000, picture=wide, stop=800, forced=True)]},
            {"index": 1, "lang": "ko", "entries": [dict(time=2000, picture=wide, stop=None,
                                                        colors=(0, 3, 4, 5), contrast=(0, 15, 15, 15))]}]},
        {"size": (720, 576), "streams": [
            {"index": 0, "lang": "de", "entries": [dict(time=500, picture=small, stop=700,
                                                        pts_in_continuation=True)]}]},
    ]


def write(folder):
    """Writes every generated seed under folder; returns folder. The skin kit the skin documents
    are built against goes to folder/skinkit (ZC_FUZZ_SKIN_KIT names it)."""
    kit = os.path.join(folder, "skinkit")
    subprocess.run([sys.executable, os.path.join(ROOT, "tests", "skin", "kit", "make_kit.py"), kit], check=True,
                   stdout=subprocess.DEVNULL)
    documents = os.path.join(folder, "skinxml")
    os.makedirs(documents, exist_ok=True)
    for path in sorted(glob.glob(os.path.join(kit, "folder", "*.xml"))):
        shutil.copy(path, documents)
    out = os.path.join(folder, "vobsub")
    os.makedirs(out, exist_ok=True)
    for n, desc in enumerate(vobsub_descriptions()):
        base = os.path.join(folder, f"pair{n}")
        sub = gen_vobsub.write_vobsub(base, desc)
        with open(base + ".idx", "rb") as f:
            idx = f.read()
        with open(os.path.join(out, f"pair{n}.bin"), "wb") as f:
            f.write(idx + VOBSUB_SPLIT + sub)
    return folder
