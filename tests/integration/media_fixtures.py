"""Media files for the media-kind and file-source tests, written into a folder the test owns.

make_all(folder) writes every fixture and returns {name: path}. Container files come from Debian's
ffmpeg (short synthetic clips); the rest are built here byte by byte: files ffmpeg cannot write
(AVI without or with a cut index, OpenDML with an extension RIFF, CD tracks, the own formats) and
hostile sizes. hostile_files(folder) adds the files whose sizes try to make a walk loop or wrap.
"""
import os
import shutil
import struct
import subprocess

CLIP = ["-f", "lavfi", "-i", "testsrc=size=96x64:rate=25:duration=1"]
TONE = ["-f", "lavfi", "-i", "sine=frequency=440:sample_rate=22050:duration=1"]

# name: ffmpeg output arguments (inputs are the clip and, where audio is wanted, the tone).
FFMPEG = {
    "clip.avi": (True, ["-c:v", "mpeg4", "-c:a", "mp2"]),
    "clip.asf": (True, ["-c:v", "wmv2", "-c:a", "wmav2"]),
    "clip.mp4": (False, ["-c:v", "mpeg4"]),
    "clip.3gp": (False, ["-c:v", "h263", "-s", "176x144", "-f", "3gp"]),
    "clip.mov": (False, ["-c:v", "mpeg4", "-f", "mov"]),
    "clip.mkv": (False, ["-c:v", "mpeg4"]),
    "clip.flv": (False, ["-c:v", "flv"]),
    "clip.mpg": (True, ["-c:v", "mpeg2video", "-c:a", "mp2", "-f", "vob"]),
    "clip.ts": (True, ["-c:v", "mpeg2video", "-c:a", "mp2", "-f", "mpegts"]),
    "clip.m2ts": (True, ["-c:v", "mpeg2video", "-c:a", "mp2", "-f", "mpegts", "-mpegts_m2ts_mode", "1"]),
    "clip.ogg": (True, ["-vn", "-c:a", "libvorbis"]),
    "clip.rm": (True, ["-c:v", "rv10", "-c:a", "ac3", "-ar", "44100", "-f", "rm"]),
}


def chunk(fourcc, data):
    pad = b"\0" if len(data) % 2 else b""
    return fourcc + struct.pack("<I", len(data)) + data + pad


def riff(form, body, size=None):
    return b"RIFF" + struct.pack("<I", len(body) + 4 if size is None else size) + form + body


def avi_parts(index=True):
    """A minimal AVI: header list, a movie list with one frame and, when asked, an old index."""
    hdrl = chunk(b"LIST", b"hdrl" + chunk(b"avih", b"\0" * 56))
    movi = chunk(b"LIST", b"movi" + chunk(b"00dc", b"frame!"))
    idx1 = chunk(b"idx1", struct.pack("<4sIII", b"00dc", 0x10, 4, 6)) if index else b""
    return hdrl, movi, idx1


def hand_made():
    hdrl, movi, idx1 = avi_parts()
    cut = riff(b"AVI ", hdrl + movi + idx1)
    odml_main = riff(b"AVI ", hdrl + chunk(b"LIST", b"movi" + chunk(b"ix00", b"\0" * 24)))
    avix = riff(b"AVIX", chunk(b"LIST", b"movi" + chunk(b"00dc", b"more frames")))
    files = {
        "hand.avi": riff(b"AVI ", hdrl + movi + idx1),
        "noindex.avi": riff(b"AVI ", hdrl + movi),
        # The index claims more entries than the file holds (a recording cut off).
        "cutindex.avi": riff(b"AVI ", hdrl + movi + b"idx1" + struct.pack("<I", 160) + idx1[8:]),
        # A truncated file whose RIFF still claims its full size.
        "truncated.avi": cut[:len(cut) - 20],
        "odml.avi": riff(b"AVI ", hdrl + movi) + avix,
        "odml-ix00.avi": odml_main + avix + b"JUNK",
        "odml-short.avi": riff(b"AVI ", hdrl + movi) + avix[:-4],
        "movie.swf": b"FWS\x06" + struct.pack("<I", 40) + b"\0" * 32,
        "compressed.swf": b"CWS\x06" + struct.pack("<I", 40) + b"\x78\x9c" + b"\0" * 30,
        "track.dat": riff(b"CDXA", chunk(b"fmt ", b"\0" * 16) + chunk(b"data", b"\0" * 2352)),
        "track01.cda": riff(b"CDDA", chunk(b"fmt ", b"\0" * 24)),
        "tune.vgm": b"VGM2" + b"\x10" * 60,
        "own.zev": b"ZEV " + struct.pack("<i", 12) + b"\0" * 56,
        "indexed.zev": b"ZEV " + struct.pack("<i", 0) + b"\0" * 56,
        "indexed.idx": b"index",
        "negative.zev": b"ZEV " + struct.pack("<i", -5) + b"\0" * 56,
        "VIDEO_TS.IFO": b"DVDVIDEO-VMG" + b"\0" * 500,
        "notdvd.ifo": b"XYZVIDEO-VMG" + b"\0" * 500,
        "bundle.rar": b"Rar!\x1a\x07\x00" + b"\x11" * 40,
        "bundle.7z": b"7z\xbc\xaf\x27\x1c" + b"\x11" * 40,
        "unknown.bin": b"\x11" * 600,
        "empty.avi": b"",
    }
    return files


def make_all(folder):
    """Writes every fixture into folder; {name: path}."""
    paths = {}
    for name, (audio, args) in FFMPEG.items():
        path = os.path.join(folder, name)
        inputs = CLIP + (TONE if audio else [])
        subprocess.run(["ffmpeg", "-v", "error", "-y"] + inputs + args + ["-shortest", path],
                       check=True, stdin=subprocess.DEVNULL, timeout=120)
        paths[name] = path
    for name, data in hand_made().items():
        path = os.path.join(folder, name)
        with open(path, "wb") as f:
            f.write(data)
        paths[name] = path
    # ASF without its index: the header and data objects only, as a recording cut before its end.
    with open(paths["clip.asf"], "rb") as f:
        asf = f.read()
    end = 0
    for _ in range(2):
        end += struct.unpack("<Q", asf[end + 16:end + 24])[0]
    paths["stream.asf"] = os.path.join(folder, "stream.asf")
    with open(paths["stream.asf"], "wb") as f:
        f.write(asf[:end])
    # The same bytes under names that decide nothing or decide otherwise.
    for source, copy in [("clip.ogg", "ogg-named.zip"), ("clip.ts", "clip.dmb"), ("clip.ts", "clip.DMB"),
                         ("clip.asf", "recorded.dvr-ms"), ("stream.asf", "stream.dvr-ms"),
                         ("stream.asf", "growing.asf"), ("clip.mp4", "ftyp.MOV")]:
        paths[copy] = os.path.join(folder, copy)
        shutil.copyfile(paths[source], paths[copy])
    return paths


ASF_HEADER = bytes.fromhex("3026B2758E66CF11A6D900AA0062CE6C")
ASF_DATA = bytes.fromhex("3626B2758E66CF11A6D900AA0062CE6C")
ASF_INDEX = bytes.fromhex("90080033B1E5CF1189F400A0C90349CB")


def asf_object(guid, size, body_length=0):
    return guid + struct.pack("<Q", size) + b"\0" * body_length


def hostile_files(folder):
    """{name: (path, expected kind or None for any answer)}: sizes that would loop or wrap."""
    hdrl, movi, idx1 = avi_parts(index=False)
    files = {}
    for size in (0, 1, 23):
        files[f"asf-size-{size}.asf"] = (asf_object(ASF_HEADER, 30, 6) + asf_object(ASF_DATA, size, 40), 514)
    files["asf-first-size-0.asf"] = (asf_object(ASF_HEADER, 0, 40), -1)
    files["asf-size-2^63.asf"] = (asf_object(ASF_HEADER, 30, 6) + asf_object(ASF_DATA, 1 << 63, 40), 514)
    # The size that wraps the position back by one object header.
    files["asf-size-wraps.asf"] = (asf_object(ASF_HEADER, 30, 6) + asf_object(ASF_DATA, (1 << 64) - 24, 40), 514)
    files["asf-index-past-end.asf"] = (asf_object(ASF_HEADER, 30, 6) + asf_object(ASF_INDEX, 4000, 10), 514)
    files["asf-indexed.asf"] = (asf_object(ASF_HEADER, 30, 6) + asf_object(ASF_INDEX, 34, 10), 513)
    files["avi-riff-size-ffffffff.avi"] = (riff(b"AVI ", hdrl + movi, size=0xFFFFFFFF), 258)
    files["avi-chunk-size-ffffffff.avi"] = (riff(b"AVI ", hdrl + b"JUNK" + struct.pack("<I", 0xFFFFFFFF) + movi), 258)
    # An odd size in the last chunk: its pad byte is missing, so the sums never meet the RIFF's end.
    files["avi-odd-at-end.avi"] = (riff(b"AVI ", hdrl + b"JUNK" + struct.pack("<I", 3) + b"abc"), 258)
    avix = riff(b"AVIX", chunk(b"LIST", b"movi" + chunk(b"00dc", b"x")))
    files["avi-avix-chain.avi"] = (riff(b"AVI ", hdrl + movi) + avix * 200, 257)
    files["avi-avix-too-long.avi"] = (riff(b"AVI ", hdrl + movi) + avix * 3 + riff(b"AVIX", b"", size=0xFFFFFFFF), 258)
    files["avi-avix-size-0.avi"] = (riff(b"AVI ", hdrl + movi) + riff(b"AVIX", b"", size=0) * 50 + b"JUNK", 258)
    files["avi-zero-chunks.avi"] = (riff(b"AVI ", b"\0" * 65536, size=0xFFFFFFFF), 258)
    result = {}
    for name, (data, kind) in files.items():
        path = os.path.join(folder, name)
        with open(path, "wb") as f:
            f.write(data)
        result[name] = (path, kind)
    return result
