"""Seeds the harness cannot make itself: made by the tests' own generators and Debian's ffmpeg
into FOLDER/<parser>/, which the harness reads through ZC_FUZZ_SEEDS."""
import glob
import io
import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tests", "fixtures", "vobsub"))
sys.path.insert(0, os.path.join(ROOT, "tests", "skin"))
import gen_vobsub  # noqa: E402
import hostile_pictures as hostile  # noqa: E402

# The harness splits a VobSub input here: the index before, the picture file after.
VOBSUB_SPLIT = b"\n#ZC-FUZZ-SUB#\n"
# ... and an archived pair here: the index before, the archive (a tar, as the stand-in reads) after.
VOBSUB_RAR_SPLIT = b"\n#ZC-FUZZ-RAR#\n"
# A skin document's pictures follow it, each after this mark, its name and a line feed.
SKIN_PICTURE_MARK = b"\n#ZC-FUZZ-PICTURE# "
# Pictures go with a document up to this size in all: inputs stay small.
SKIN_PICTURES_MOST = 24 * 1024

# The containers of the player's file sources: small, one encoding thread, bit-exact, so that a
# machine makes the same seeds every time. (name, video encoder, audio encoder, extra options)
MEDIA = {
    "avi": [("mpeg4-mp3.avi", "mpeg4", "libmp3lame", ()), ("mpeg4-pcm.avi", "mpeg4", "pcm_s16le", ()),
            ("h264.avi", "libx264", "libmp3lame", ("-bf", "0"))],
    "ogg": [("theora-vorbis.ogg", "libtheora", "libvorbis", ()), ("vorbis.ogg", None, "libvorbis", ()),
            ("flac.oga", None, "flac", ("-f", "ogg"))],
    "mp4": [("h264-aac.mp4", "libx264", "aac", ("-bf", "0")), ("faststart.mp4", "libx264", "aac", ("-movflags", "+faststart")),
            ("mpeg4-aac.mp4", "mpeg4", "aac", ())],
}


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


def tar(members, form=tarfile.PAX_FORMAT):
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode="w", format=form) as archive:
        for name, data in members:
            info = tarfile.TarInfo(name)
            info.size = len(data)
            archive.addfile(info, io.BytesIO(data))
    return out.getvalue()


def write_vobsub(folder):
    out, archived = os.path.join(folder, "vobsub"), os.path.join(folder, "vobsubrar")
    os.makedirs(out, exist_ok=True)
    os.makedirs(archived, exist_ok=True)
    for n, desc in enumerate(vobsub_descriptions()):
        base = os.path.join(folder, f"pair{n}")
        sub = gen_vobsub.write_vobsub(base, desc)
        with open(base + ".idx", "rb") as f:
            idx = f.read()
        with open(os.path.join(out, f"pair{n}.bin"), "wb") as f:
            f.write(idx + VOBSUB_SPLIT + sub)
        archives = [tar([("readme.txt", b"notes"), ("Filme/\u00dcnter.SUB", sub)]),
                    tar([(f"pair{n}.sub", sub), ("pair.idx", idx)], tarfile.USTAR_FORMAT)]
        for k, archive in enumerate(archives):
            with open(os.path.join(archived, f"pair{n}-{k}.bin"), "wb") as f:
                f.write(idx + VOBSUB_RAR_SPLIT + archive)


def write_skin(folder):
    """The skin kit the skin documents are built against (folder/skinkit), each of its documents
    with the kit's pictures it names, and its control-id files."""
    kit = os.path.join(folder, "skinkit")
    subprocess.run([sys.executable, os.path.join(ROOT, "tests", "skin", "kit", "make_kit.py"), kit], check=True,
                   stdout=subprocess.DEVNULL)
    skin = os.path.join(kit, "folder")
    pictures = {}
    for path in glob.glob(os.path.join(skin, "**", "*"), recursive=True):
        if path.lower().endswith((".bmp", ".png")):
            pictures[os.path.relpath(path, skin).replace(os.sep, "\\")] = open(path, "rb").read()
    documents = os.path.join(folder, "skinxml")
    os.makedirs(documents, exist_ok=True)
    for path in sorted(glob.glob(os.path.join(skin, "*.xml"))):
        document = open(path, "rb").read()
        text = document.decode("utf-8", "replace").lower().replace("/", "\\")
        named = sorted((data for name, data in pictures.items()
                        if re.search(r'["\\,]' + re.escape(name.lower()) + r'["\\,]', text)), key=len)
        # The pictures a document names travel with it, smallest first, as many as fit.
        parts, size = [document], 0
        for name, data in sorted(((n, d) for n, d in pictures.items() if d in named), key=lambda p: len(p[1])):
            if size + len(data) > SKIN_PICTURES_MOST:
                break
            parts.append(SKIN_PICTURE_MARK + name.encode("utf-8") + b"\n" + data)
            size += len(data)
        with open(os.path.join(documents, os.path.basename(path)), "wb") as f:
            f.write(b"".join(parts))
    ids = os.path.join(folder, "controlid")
    os.makedirs(ids, exist_ok=True)
    for path in glob.glob(os.path.join(kit, "ids", "*")):
        shutil.copy(path, ids)


def write_pictures(folder):
    """Pictures for the picture target whose headers declare more than a decoder should make: the
    skin tests' own, at sizes that keep inputs small."""
    out = os.path.join(folder, "bmp")
    os.makedirs(out, exist_ok=True)
    arrow = hostile.icon(2, "bmp", 32, 32)
    pictures = {
        "junk.jpg": hostile.jpeg(16000, 16000, "junk"),
        "stuffed.jpg": hostile.jpeg(9000, 9000, "stuffed"),
        "second-frame.jpg": hostile.jpeg(16000, 16000, "second-frame"),
        "dnl.jpg": hostile.jpeg(9000, 9000, "dnl"),
        "later-frame.gif": hostile.gif((8, 8), [(0, 0, 8, 8), (0, 0, 20000, 2)]),
        "frames.gif": hostile.gif((300, 300), [(0, 0, 300, 300)] * 3),
        "bitmap-entry.ico": hostile.icon(1, "bmp", 20000, 2),
        "png-entry.ico": hostile.icon(1, "png", 16000, 16000),
        "png-entry.cur": hostile.icon(2, "png", 16000, 16000),
        "arrow.cur": arrow,
        "png-frame.ani": hostile.animated_cursor([arrow, hostile.icon(2, "png", 16000, 16000)]),
        "far-deltas.bmp": hostile.rle8_far_deltas(16, 4, 3000),
        # Behind the headers the system's loader skips, metafiles, and JPEGs that pass the pixels a
        # byte but not what decoding them holds.
        "stored-junk.jpg": hostile.stored(hostile.jpeg(16000, 16000, "junk")),
        "stored-twice-junk.jpg": hostile.stored(hostile.jpeg(9000, 9000, "junk"), 2),
        "stored-later-frame.gif": hostile.stored(hostile.gif((8, 8), [(0, 0, 8, 8), (0, 0, 20000, 2)])),
        "unknown-junk.jpg": hostile.stored(hostile.jpeg(16000, 16000, "junk"), magic=b"ZCpx"),
        "unknown-twice-junk.jpg": hostile.stored(hostile.jpeg(16000, 16000, "junk"), 2, b"ZCpx"),
        "stored-short.jpg": hostile.stored(hostile.jpeg(16000, 16000, "junk"), size=120),
        "frame.wmf": hostile.placeable_wmf(60000, 60000),
        "frame.emf": hostile.emf(60000, 60000),
        "wide.jpg": hostile.padded_jpeg(16384, 5460, 25088),
        "wide-progressive.jpg": hostile.padded_jpeg(16384, 5460, 25088, "progressive"),
    }
    for name, data in pictures.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


def write_media(folder):
    """Small files of each container the player's sources read, made by Debian's ffmpeg; the
    media-kind probes get them too, with an AVI cut before its index."""
    probes = os.path.join(folder, "mediafile")
    os.makedirs(probes, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="zc-fuzz-media-") as work:
        for container, files in MEDIA.items():
            out = os.path.join(folder, container)
            os.makedirs(out, exist_ok=True)
            for name, video, audio, extra in files:
                path = os.path.join(work, name)
                inputs, codecs = [], []
                if video:
                    inputs += ["-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=0.5"]
                    codecs += ["-c:v", video]
                inputs += ["-f", "lavfi", "-i", "sine=frequency=440:sample_rate=8000:duration=0.5"]
                codecs += ["-c:a", audio, "-ac", "1"]
                subprocess.run(["ffmpeg", "-v", "error", "-y", *inputs, *codecs, "-threads", "1",
                                "-fflags", "+bitexact", "-flags:v", "+bitexact", "-flags:a", "+bitexact",
                                *extra, path], check=True, timeout=120)
                data = open(path, "rb").read()
                for target in (out, probes):
                    with open(os.path.join(target, name), "wb") as f:
                        f.write(data)
                if name.endswith(".avi"):
                    with open(os.path.join(probes, "cut-" + name), "wb") as f:
                        f.write(data[:data.rfind(b"idx1")])


def write(folder, kit_only=False):
    """Writes every generated seed under folder; returns folder. The skin kit the skin documents
    are built against goes to folder/skinkit (ZC_FUZZ_SKIN_KIT names it); kit_only writes that
    alone, for a run of one file, which needs no seeds."""
    write_skin(folder)
    if not kit_only:
        write_pictures(folder)
        write_vobsub(folder)
        write_media(folder)
    return folder
