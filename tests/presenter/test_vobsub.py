"""The VobSub provider on pairs written by tests/fixtures/vobsub/gen_vobsub.py: times and pictures
against FFmpeg's vobsub demuxer and dvdsub decoder, the index file's keys, the timing rules,
settings that place pictures, streams, RAR archives through the stand-in unrar.dll (a tar reader),
hostile files and a stream change under a rendering thread."""
import json
import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile

SOURCE = os.environ.get("ZC_SOURCE_DIR", "")
sys.path.insert(0, os.path.join(SOURCE, "tests", "integration"))
sys.path.insert(0, os.path.join(SOURCE, "tests", "fixtures", "vobsub"))
import zctest  # noqa: E402
from gen_vobsub import (BROKEN, GLYPH_A, GLYPH_Z, Picture, DEFAULT_PALETTE, default_lines, ifo_rgb,  # noqa: E402
                        stop_ms, write_vobsub)

BUILD = os.environ.get("ZC_BUILD_DIR", "")
E_FAIL = -2147467259
E_INVALIDARG = -2147024809
S_FALSE = 1
FPS = 25


def probe(*args, exe=None, cwd=None, timeout=120):
    run = zctest.wine_run(exe or zctest.program("vobsub_probe.exe"), *args, timeout=timeout, cwd=cwd)
    if run.returncode != 0:
        raise AssertionError(f"vobsub_probe {args[0]} exit {run.returncode}: {run.stderr.decode(errors='replace')}")
    return [json.loads(line) for line in run.stdout.decode("utf-8").splitlines() if line.strip()]


def win(path):
    return zctest.windows_path(path)


def open_files(*paths, **options):
    lines = probe("open", *[win(p) for p in paths], **options)
    return [dict(lines[i], **lines[i + 1]) for i in range(0, len(lines), 2)]


def expect(what, found, wanted):
    if found != wanted:
        raise AssertionError(f"{what}: {found}, wanted {wanted}")


# --- pictures -----------------------------------------------------------------------------------

def lower_third():
    """Three solid regions of the three visible pixel values, and a glyph."""
    return (Picture(100, 380, 499, 449).fill(100, 380, 300, 412, 1).fill(300, 380, 500, 450, 2)
            .fill(120, 418, 220, 446, 3).glyph(230, 420, 5, GLYPH_A, 1))


def banner():
    """A picture that needs several sectors: fine stripes under a solid block and two glyphs."""
    pic = Picture(40, 20, 679, 139)
    for x in range(40, 680, 2):
        pic.fill(x, 20, x + 1, 140, 1 + (x // 2) % 3)
    return pic.fill(60, 40, 260, 120, 1).glyph(300, 45, 12, GLYPH_Z, 3).glyph(400, 45, 12, GLYPH_A, 2)


# Solid regions (frame coordinates, right and bottom exclusive) and the pixel value they hold.
LOWER_THIRD_REGIONS = [((100, 380, 300, 412), 1), ((300, 380, 500, 450), 2), ((120, 418, 220, 446), 3)]
BANNER_REGIONS = [((60, 40, 260, 120), 1)]

FFMPEG_ENTRIES = [
    dict(time=1000, picture=lower_third(), stop=1500),
    dict(time=3000, picture=banner(), stop=800, pts_in_continuation=False),
    dict(time=6000, picture=banner(), stop=2000, pts_in_continuation=True,
         colors=(0, 3, 4, 5), contrast=(0, 15, 15, 15)),
    dict(time=9500, picture=lower_third(), stop=1200, colors=(0, 6, 7, 8)),
]
REGIONS = [LOWER_THIRD_REGIONS, BANNER_REGIONS, BANNER_REGIONS, LOWER_THIRD_REGIONS]


def read_ppm(path):
    data = open(path, "rb").read()
    m = re.match(rb"P6\s+(\d+)\s+(\d+)\s+255\s", data)
    return int(m.group(1)), int(m.group(2)), data[m.end():]


def pixel(image, x, y):
    w, _, data = image
    i = 3 * (y * w + x)
    return data[i], data[i + 1], data[i + 2]


def bounds(image):
    """The smallest rectangle around the pixels that are not black."""
    w, h, data = image
    xs, ys = [], []
    for y in range(h):
        row = data[3 * w * y:3 * w * (y + 1)]
        if any(row):
            ys.append(y)
            nz = [i // 3 for i, b in enumerate(row) if b]
            xs += [nz[0], nz[-1]]
    return (min(xs), min(ys), max(xs) + 1, max(ys) + 1) if xs else None


def ffmpeg_frames(idx, entries, folder, size=(720, 480)):
    """FFmpeg's picture of each entry at its middle, overlaid on black."""
    frames = [round((e["time"] + stop_ms(e) / 2) * FPS / 1000) for e in entries]
    duration = max(frames) / FPS + 1
    select = "+".join(f"eq(n\\,{n})" for n in frames)
    out = os.path.join(folder, "ff%d.ppm")
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                    f"color=black:s={size[0]}x{size[1]}:d={duration}:r={FPS}", "-i", idx, "-filter_complex",
                    f"[0:v][1:s]overlay,select='{select}'", "-vsync", "0", "-f", "image2", "-c:v", "ppm", out],
                   check=True, timeout=120)
    return [read_ppm(os.path.join(folder, f"ff{i + 1}.ppm")) for i in range(len(entries))]


def make_pair(folder, name, entries, **desc):
    base = os.path.join(folder, name)
    desc.setdefault("streams", [dict(index=0, lang="en", entries=entries)])
    write_vobsub(base, desc)
    return base


# --- against FFmpeg -----------------------------------------------------------------------------

def case_times_against_ffprobe(folder):
    base = make_pair(folder, "ff", FFMPEG_ENTRIES)
    frames = zctest.ffprobe("-show_frames", base + ".idx")["frames"]
    theirs = [[round(float(f["pts_time"]) * 1000) + int(f["start_display_time"]),
               int(f["end_display_time"]) - int(f["start_display_time"])] for f in frames]
    ours = open_files(base + ".idx")[0]
    expect("entries against ffprobe's frames", ours["entries"], theirs)
    expect("the loader's provider", (ours["loader"], ours["kind"], ours["substreams"]), (0, 2, 1))


def case_pictures_against_ffmpeg(folder):
    base = make_pair(folder, "ffpic", FFMPEG_ENTRIES)
    theirs = ffmpeg_frames(base + ".idx", FFMPEG_ENTRIES, folder)
    lines = probe("render", win(base + ".idx"), "720", "480", win(os.path.join(folder, "ours")))
    for n, (entry, regions, their) in enumerate(zip(FFMPEG_ENTRIES, REGIONS, theirs), 1):
        expect(f"entry {n} renders", lines[n]["hr"], 0)
        ours = read_ppm(os.path.join(folder, f"ours{n}.ppm"))
        colors = entry.get("colors", (0, 1, 2, 3))
        for (left, top, right, bottom), value in regions:
            want = DEFAULT_PALETTE[colors[value]]
            want = (want >> 16, (want >> 8) & 255, want & 255)
            # FFmpeg overlays in 4:2:0: colour bleeds one pixel over each edge.
            for y in range(top + 2, bottom - 2, 3):
                for x in range(left + 2, right - 2, 3):
                    a, b = pixel(ours, x, y), pixel(their, x, y)
                    if any(abs(p - q) > 2 for p, q in zip(a, b)) or any(abs(p - q) > 2 for p, q in zip(a, want)):
                        raise AssertionError(f"entry {n} at ({x}, {y}): ours {a}, ffmpeg {b}, palette {want}")
        ob, tb = bounds(ours), bounds(their)
        if not ob or not tb or any(abs(p - q) > 1 for p, q in zip(ob, tb)):
            raise AssertionError(f"entry {n} bounds: ours {ob}, ffmpeg {tb}")
        # The drawn rectangle is the picture with its one-pixel border.
        rect = lines[n]["rect"]
        if not (rect[0] <= ob[0] and rect[1] <= ob[1] and rect[2] >= ob[2] and rect[3] >= ob[3]):
            raise AssertionError(f"entry {n}: drawn {rect} does not hold {ob}")
    expect("position 0 and the refused targets", (lines[0]["hr"], lines[0]["rect"], lines[-1]["refused"]),
           (S_FALSE, [0, 0, 0, 0], [E_FAIL, E_FAIL, E_FAIL, E_INVALIDARG]))


# --- the index file -----------------------------------------------------------------------------

SIMPLE = [dict(time=1000, picture=Picture(10, 10, 49, 29).fill(10, 10, 50, 30, 1), stop=500)]

# (index line, opens, field, value)
INDEX_ROWS = [
    ("size: 640x360", True, "size", [640, 360]),
    ("size: 640", False, None, None),
    ("size: 0x480", False, None, None),
    ("org: 10, 20", True, "org", [10, 20]),
    ("org: 10", False, None, None),
    ("scale: 50%, 75%", True, "scale", [50, 75]),
    ("scale: 50%", False, None, None),
    ("scale: 0%, 100%", False, None, None),
    ("alpha: 80%", True, "alpha", 80),
    ("alpha: most", False, None, None),
    ("smooth: OLD", True, "smooth", 2),
    ("smooth: ON", True, "smooth", 1),
    ("smooth: 0", True, "smooth", 0),
    ("smooth: maybe", False, None, None),
    ("fadein/out: 10, 20", True, "fade", [10, 20]),
    ("fadein/out: 10", False, None, None),
    ("align: ON at RIGHT BOTTOM", True, "align", [1, 2, 2]),
    ("align: on center", True, "align", [1, 1, 0]),
    ("align: OFF at LEFT TOP", True, "align", [0, 0, 0]),
    ("align: sideways", False, None, None),
    ("align: ON at UP", False, None, None),
    ("time offset: -00:00:01:500", True, "offset", -1500),
    ("time offset: 250", True, "offset", 250),
    ("time offset: +100", True, "offset", 100),
    ("time offset: soon", False, None, None),
    ("forced subs: ON", True, "forced", 1),
    ("forced subs: 0", True, "forced", 0),
    ("forced subs: maybe", False, None, None),
    ("langidx: first", False, None, None),
    ("custom colors: ON, tridx: 1000, colors: 000000, ff0000, 00ff00, 0000ff", True, "cuspal",
     [0x00000000, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF]),
    ("custom colors: OFF, tridx: 0110, colors: 111111, 222222, 333333, 444444", True, "tridx", 6),
    ("custom colors: ON, colors: 000000, ff0000, 00ff00, 0000ff", False, None, None),
    ("custom colors: maybe, tridx: 0000, colors: 000000, 000000, 000000, 000000", False, None, None),
    ("palette: 000000, ffffff", False, None, None),
    ("# comment: with a colon", True, "size", [720, 480]),
    ("a line without a key", True, "size", [720, 480]),
    ("colour: red", False, None, None),
    ("alt: before any id", False, None, None),
    ("delay: 00:00:01:000", False, None, None),
    ("timestamp: 00:00:01:000, filepos: 000000000", False, None, None),
]


def case_index_table(folder):
    paths = []
    for n, (line, _, _, _) in enumerate(INDEX_ROWS):
        # The custom colours have a line of their own after the palette.
        if line.startswith("custom colors"):
            paths.append(make_pair(folder, f"key{n}", SIMPLE, custom=line) + ".idx")
        else:
            paths.append(make_pair(folder, f"key{n}", SIMPLE, lines=default_lines({}) + [line]) + ".idx")
    results = open_files(*paths)
    failures = []
    for (line, opens, field, value), got in zip(INDEX_ROWS, results):
        if got["ok"] != opens or (field and got[field] != value):
            failures.append(f"{line!r}: ok {got['ok']}, {field} {got.get(field)}")
        # A refused index leaves the file to the other readers, which do not take it either.
        if not opens and got["kind"] == 2:
            failures.append(f"{line!r}: the loader still gave a bitmap provider")
    if failures:
        raise AssertionError("; ".join(failures))


def case_index_versions(folder):
    v8 = make_pair(folder, "v8", SIMPLE, version=8)
    ycrcb = [(16 + 10 * k, 128 + 5 * k - 40, 200 - 9 * k) for k in range(16)]
    v4 = make_pair(folder, "v4", SIMPLE, version=4, ifo_palette=ycrcb,
                   lines=[line if not line.startswith("scale") else "scale: 50%" for line in default_lines({})])
    v5_missing = make_pair(folder, "v5missing", SIMPLE, version=5, ifo_palette=ycrcb)
    os.remove(v5_missing + ".ifo")
    v5_short = make_pair(folder, "v5short", SIMPLE, version=5, ifo_palette=ycrcb)
    with open(v5_short + ".ifo", "r+b") as f:
        f.truncate(2048 + 0x100)  # the palette lies past the end
    r8, r4, rmissing, rshort = open_files(v8 + ".idx", v4 + ".sub", v5_missing + ".idx", v5_short + ".idx")
    expect("version 8", r8["ok"], False)
    expect("version 4 opens through any of its names", r4["ok"], True)
    expect("version 4 scale reads one value for both", r4["scale"], [50, 50])
    expect("the .ifo palette", r4["palette"], [ifo_rgb(*e) for e in ycrcb])
    expect("version 5 without its .ifo", rmissing["ok"], False)
    expect("version 5 with an .ifo cut short", rshort["ok"], False)


# --- timing -------------------------------------------------------------------------------------

def square(stop=None, **extra):
    return dict(picture=Picture(10, 10, 49, 29).fill(10, 10, 50, 30, 1), stop=stop, **extra)


def case_timing(folder):
    rows = [
        ("a stop shorter than the gap, and none", [dict(time=1000, **square(400)), dict(time=3000, **square()),
                                                   dict(time=5500, **square())],
         [], [[1000, stop_ms(dict(stop=400))], [3000, 2500], [5500, 3000]]),
        ("a stop past the next start ends there", [dict(time=1000, **square(5000)), dict(time=3000, **square(300))],
         [], [[1000, 2000], [3000, stop_ms(dict(stop=300))]]),
        ("delays add up", [dict(time=1000, **square()), dict(time=2000, **square())],
         ["delay: 00:00:01:000", "delay: 00:00:00:500"], [[2500, 1000], [3500, 3000]]),
        # The cell's clock restarts after 6 s: the negative delay keeps the entries in order.
        ("a negative delay keeps restarted stamps in order",
         [dict(time=3000, **square(), timestamp="00:00:05:000"), dict(time=4000, **square(), timestamp="00:00:06:000"),
          dict(time=4100, **square(), timestamp="00:00:01:000"), dict(time=5000, **square(), timestamp="00:00:02:000")],
         ["delay: -00:00:02:000"], [[3000, 1000], [4000, 0], [4000, 1000], [5000, 3000]]),
    ]
    paths = [make_pair(folder, f"time{n}", entries, streams=[dict(index=0, lang="en", lines=lines, entries=entries)])
             + ".idx" for n, (_, entries, lines, _) in enumerate(rows)]
    failures = []
    for (what, _, _, wanted), got in zip(rows, open_files(*paths)):
        if got["entries"] != wanted:
            failures.append(f"{what}: {got['entries']}, wanted {wanted}")
    if failures:
        raise AssertionError("; ".join(failures))
    found = probe("findat", win(paths[0]), "0", "500", "1000", "1300", "1450", "2999", "3000", "8499", "8500")
    # The first entry lasts 409 ms; nothing is shown between it and the second.
    expect("FindAt", found[0]["found"], [0, 1, 1, 0, 0, 2, 3, 0])
    # A hint past the entry: the second pass from the head finds it.
    found = probe("findat", win(paths[0]), "3", "1000", "6000", "9000")
    expect("FindAt from a hint", found[0]["found"], [1, 3, 0])


# --- settings that change the pictures ------------------------------------------------------------

def rendered(folder, name, entries, out="-", size=(720, 480), **desc):
    base = make_pair(folder, name, entries, **desc)
    out = os.path.join(folder, out) if out != "-" else "-"
    return probe("render", win(base + ".idx"), str(size[0]), str(size[1]), win(out) if out != "-" else "-")


def case_forced_only(folder):
    entries = [dict(time=1000, **square(500, forced=True)), dict(time=2000, **square(500))]
    lines = default_lines({})
    lines[lines.index("forced subs: OFF")] = "forced subs: ON"
    forced = rendered(folder, "forced", entries, lines=lines)
    every = rendered(folder, "unforced", entries)
    expect("forced only", [forced[1]["hr"], forced[2]["hr"]], [0, E_FAIL])
    expect("all shown without it", [every[1]["hr"], every[2]["hr"]], [0, 0])


def case_custom_colors(folder):
    pic = Picture(100, 100, 299, 159).fill(110, 110, 150, 150, 1).fill(160, 110, 200, 150, 2).fill(210, 110, 250, 150, 3)
    entries = [dict(time=1000, picture=pic, stop=500, contrast=(15, 15, 15, 15))]
    lines = rendered(folder, "custom", entries, out="custom",
                     custom="custom colors: ON, tridx: 1000, colors: 123456, ff0000, 00ff00, 0000ff")
    expect("renders", lines[1]["hr"], 0)
    image = read_ppm(os.path.join(folder, "custom1.ppm"))
    # Pixel value 0 covers the area but is transparent; the others are opaque in their colours.
    found = [pixel(image, 105, 105), pixel(image, 130, 130), pixel(image, 180, 130), pixel(image, 230, 130)]
    wanted = [(0, 0, 0), (254, 0, 0), (0, 254, 0), (0, 0, 254)]
    if any(abs(p - q) > 1 for a, b in zip(found, wanted) for p, q in zip(a, b)):
        raise AssertionError(f"pixels {found}, wanted {wanted}")
    # The transparent background is trimmed away: the drawn part starts at the first opaque column.
    expect("drawn rectangle", lines[1]["rect"], [109, 109, 251, 151])


# The picture 100..199 x 400..449 of one pixel value; trimmed it is (99, 399) - (201, 451).
PLACED = [dict(time=1000, picture=Picture(100, 400, 199, 449).fill(100, 400, 200, 450, 1), stop=500)]

# (settings, drawn rectangle in a 1280x720 target)
PLACEMENT_ROWS = [
    ([], [176, 599, 357, 677]),
    (["align: ON at CENTER BOTTOM", "org: 360, 470"], [549, 627, 731, 705]),
    (["align: ON at LEFT TOP"], [0, 0, 181, 78]),
    (["align: ON at RIGHT CENTER", "org: 720, 240"], [1099, 321, 1280, 399]),
    (["scale: 50%, 50%"], [89, 300, 180, 339]),
]


def case_placement(folder):
    failures = []
    for n, (settings, wanted) in enumerate(PLACEMENT_ROWS):
        lines = default_lines({}) + settings
        got = rendered(folder, f"place{n}", PLACED, out=f"place{n}-", size=(1280, 720), lines=lines)
        if got[1]["hr"] != 0 or got[1]["rect"] != wanted:
            failures.append(f"{settings}: {got[1]}, wanted {wanted}")
            continue
        image = read_ppm(os.path.join(folder, f"place{n}-1.ppm"))
        cx, cy = (wanted[0] + wanted[2]) // 2, (wanted[1] + wanted[3]) // 2
        if min(pixel(image, cx, cy)) < 250 or bounds(image) is None:
            failures.append(f"{settings}: centre {pixel(image, cx, cy)}")
    if failures:
        raise AssertionError("; ".join(failures))


def case_full_frame_picture(folder):
    full = [dict(time=1000, picture=Picture(0, 0, 719, 479, background=1), stop=500),
            dict(time=2000, picture=Picture(0, 0, 719, 479).fill(0, 0, 720, 470, 1), stop=500)]
    got = rendered(folder, "full", full)
    expect("a picture over the frame is not drawn; one short of it is", [got[1]["hr"], got[2]["hr"]], [E_FAIL, 0])


# --- streams ------------------------------------------------------------------------------------

def case_streams(folder):
    one = [dict(time=1000, **square(500))]
    two = [dict(time=1000, **square(500)), dict(time=2000, **square(500))]
    streams = [dict(index=0, lang="en", entries=one), dict(index=3, lang="de", alt="Deutsch, forced", entries=two),
               dict(index=5, lang="aa", entries=one), dict(index=6, lang="xq", entries=one),
               dict(index=7, lang="fr", entries=[])]
    base = make_pair(folder, "streams", None, streams=streams, langidx=3)
    got = open_files(base + ".idx")[0]
    names = [s["name"] for s in got["streams"]]
    expect("names", names, ["English", "Deutsch, forced", "(Not detected)", "(Not detected)"])
    expect("lcid and result", {(s["hr"], s["lcid"]) for s in got["streams"]}, {(0, 0)})
    expect("stream ids", [i[:2] for i in got["ids"]], [[0, 0x656E], [3, 0x6465], [5, 0x6161], [6, 0x7871]])
    expect("langidx selects", (got["selected"], got["stream"], len(got["entries"])), (3, 1, 2))
    for ordinal, wanted in ((2, (0, 2, 5, 1)), (-1, (0, 0, 0, 1)), (4, (E_FAIL, 1, 3, 2))):
        r = probe("stream", win(base + ".idx"), str(ordinal))[0]
        expect(f"SetStream({ordinal})", (r["hr"], r["stream"], r["selected"], len(r["entries"])), wanted)
    # Without a usable langidx the first stream with entries is shown.
    rows = [("none", None), ("empty stream", 7), ("outside", 40)]
    paths = [make_pair(folder, f"nolang{n}", None, streams=streams[1:], langidx=langidx) + ".idx"
             for n, (_, langidx) in enumerate(rows)]
    for (what, _), r in zip(rows, open_files(*paths)):
        expect(f"langidx {what}", (r["ok"], r["selected"], len(r["entries"])), (True, 3, 2))


# --- archives -----------------------------------------------------------------------------------

def probe_folder(folder, name, variant):
    """A folder with the probe and, unless variant is None, the stand-in unrar.dll of that build."""
    where = os.path.join(folder, name)
    os.makedirs(where, exist_ok=True)
    shutil.copy(zctest.program("vobsub_probe.exe"), where)
    if variant is not None:
        shutil.copy(os.path.join(BUILD, "unrar-standin" + variant, "unrar.dll"), where)
    return os.path.join(where, "vobsub_probe.exe")


def make_archive(path, members):
    with tarfile.open(path, "w", format=tarfile.PAX_FORMAT) as tar:
        for name, data in members:
            info = tarfile.TarInfo(name)
            info.size = len(data)
            tar.addfile(info, __import__("io").BytesIO(data))


def case_archives(folder):
    base = make_pair(folder, "plain", FFMPEG_ENTRIES)
    sub = open(base + ".sub", "rb").read()
    good = probe_folder(folder, "with", "")
    plain = probe("render", win(base + ".idx"), "720", "480", "-", exe=good)

    def pair_in_archive(name, members):
        arc = os.path.join(folder, name)
        shutil.copy(base + ".idx", arc + ".idx")
        make_archive(arc + ".rar", members)
        return arc

    named = pair_in_archive("arc", [("readme.txt", b"notes"), ("Filme/Ünter.SUB", sub)])
    archived = probe("render", win(named + ".rar"), "720", "480", "-", exe=good)
    expect("the archive's pictures are the .sub file's", archived, plain)

    rows = [
        ("no library", None, [("a.sub", sub)], False),
        ("a library without RARSetPassword", "-incomplete", [("a.sub", sub)], False),
        ("an archive that does not open", "", [("FAIL_OPEN", b"x"), ("a.sub", sub)], False),
        ("an entry that fails", "", [("fail-entry.sub", sub)], False),
        ("an entry delivering more than announced", "", [("oversize.sub", sub)], False),
        ("an entry announcing 300 MiB", "", [("huge.sub", sub)], False),
    ]
    for n, (what, variant, members, opens) in enumerate(rows):
        exe = probe_folder(folder, f"variant{n}", variant)
        arc = pair_in_archive(f"arc{n}", members)
        got = open_files(arc + ".idx", exe=exe)[0]
        expect(what, (got["ok"], got["kind"] == 2), (opens, False))

    empty = pair_in_archive("empty", [("readme.txt", b"no pictures")])
    got = open_files(empty + ".idx", exe=good)[0]
    expect("an archive without .sub opens with its entries", (got["ok"], len(got["entries"])), (True, 4))
    drawn = probe("render", win(empty + ".idx"), "720", "480", "-", exe=good)
    expect("and renders nothing", [line["hr"] for line in drawn[1:5]], [E_FAIL] * 4)

    # The library in the current folder is not the program's: it is never loaded.
    bare = probe_folder(folder, "bare", None)
    planted = os.path.join(folder, "planted")
    os.makedirs(planted)
    shutil.copy(os.path.join(BUILD, "unrar-standin", "unrar.dll"), planted)
    got = open_files(named + ".idx", exe=bare, cwd=planted)[0]
    expect("a library in the current folder", got["ok"], False)


# --- hostile files and threads --------------------------------------------------------------------

def case_broken_variants(folder):
    paths = []
    for fault in BROKEN:
        entries = [dict(time=1000, **square(500)), dict(time=2000, picture=lower_third(), stop=500, broken=fault),
                   dict(time=3000, **square(500))]
        paths.append(make_pair(folder, f"broken-{fault}", entries) + ".idx")
    failures = []
    for fault, path in zip(BROKEN, paths):
        got = probe("render", win(path), "720", "480", "-")
        hrs = [line["hr"] for line in got[1:4]] if got[0].get("ok", True) else None
        if hrs != [0, E_FAIL, 0]:
            failures.append(f"{fault}: {hrs}")
    if failures:
        raise AssertionError("; ".join(failures))


def case_sector_index(folder):
    # Every entry starts a packet that promises more bytes than its stream holds, behind a long run
    # of another stream's sectors: each entry's search must not read that run again.
    def sector(substream, first, payload):
        head = b"\0\0\1\xba" + bytes(10) + b"\0\0\1\xbd" + b"\x07\xec" + b"\x81"
        if first:
            head += b"\x80\x05\x21\0\1\0\1"  # a time stamp
        else:
            head += b"\0\0"
        body = head + bytes([substream]) + payload
        return body + bytes(2048 - len(body))
    entries, foreign = 200, 1000
    data = sector(0x20, True, b"\xff\xff\0\4") + b"".join(sector(0x21, False, b"") for _ in range(foreign))
    base = os.path.join(folder, "sector-index")
    with open(base + ".sub", "wb") as f:
        f.write(data)
    with open(base + ".idx", "w", newline="\n") as f:
        f.write("# VobSub index file, v7 (do not modify this line!)\nsize: 720x480\nid: en, index: 0\n")
        for i in range(entries):
            f.write(f"timestamp: 00:00:{i // 10:02d}:{i % 10 * 100:03d}, filepos: 000000000\n")
    found = open_files(base + ".idx")[0]
    expect("opens", found["ok"], True)
    expect("entries", len(found["entries"]), entries)
    # Once over the data for the index, then one sector per entry (the old search read
    # entries x foreign sectors).
    if found["sectors"] > foreign + 1 + 2 * entries:
        raise AssertionError(f"{found['sectors']} sectors read for {entries} entries over {foreign + 1}")


def case_byte_flips(folder):
    streams = [dict(index=0, lang="en", entries=FFMPEG_ENTRIES),
               dict(index=1, lang="de", entries=[dict(time=2000, **square(500)), dict(time=4000, picture=banner())])]
    base = make_pair(folder, "fuzz", None, streams=streams)
    got = probe("fuzz", win(base), "20261213", "3000", "55", timeout=120)[0]
    if not got["ok"] or got["runs"] < 500 or got["opened"] == 0:
        raise AssertionError(f"fuzz run: {got}")
    print(f"     {got['runs']} runs, {got['opened']} opened, {got['drawn']} pictures drawn")


def case_threads(folder):
    streams = [dict(index=0, lang="en", entries=FFMPEG_ENTRIES),
               dict(index=2, lang="de", entries=[dict(time=1000, picture=banner(), stop=900)])]
    base = make_pair(folder, "threads", None, streams=streams)
    got = probe("threads", win(base + ".idx"), "3000")[0]
    if not got["ok"] or got["renders"] == 0 or got["drawn"] == 0 or got["switches"] == 0:
        raise AssertionError(f"threads: {got}")


def main():
    cases = [
        ("times against ffprobe", case_times_against_ffprobe),
        ("pictures against ffmpeg's overlay", case_pictures_against_ffmpeg),
        ("index keys, good and bad values", case_index_table),
        ("index versions and the .ifo palette", case_index_versions),
        ("timing rules and FindAt", case_timing),
        ("forced subtitles only", case_forced_only),
        ("custom colours with tridx 1000", case_custom_colors),
        ("alignment, origin and scale into 1280x720", case_placement),
        ("a picture over the whole frame", case_full_frame_picture),
        ("streams and their names", case_streams),
        ("RAR archives through the stand-in library", case_archives),
        ("broken packets refused one by one", case_broken_variants),
        ("packets found through each stream's sectors, once", case_sector_index),
        ("seeded byte flips", case_byte_flips),
        ("a stream change while rendering", case_threads),
    ]
    checks = zctest.Checks()
    with tempfile.TemporaryDirectory(prefix="zc-vobsub-") as folder:
        for name, case in cases:
            if checks.wanted(name):
                sub = os.path.join(folder, re.sub(r"\W+", "-", name))
                os.makedirs(sub)
                checks.case(name, lambda case=case, sub=sub: case(sub))
    return checks.result()


if __name__ == "__main__":
    sys.exit(main())
