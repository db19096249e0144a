#!/usr/bin/env python3
"""Media-kind detection and the file source's subtypes, over fixtures and over HTTP.

Makes the fixtures (media_fixtures.py: Debian's ffmpeg and hand-made bytes) in a folder of its
own, starts tests/servers/http_fixture.py on a loopback port, and asks media_kind_probe.exe under
Wine for the kind of each path or URL. Tables: local kinds, network kinds, hostile walks (each must
answer before a watchdog fires) and a bounded mutation run over the fixtures; those two run the
probe built to trap on undefined behaviour.
"""
import os
import random
import re
import shutil
import socket
import sys
import tempfile
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zctest import SERVERS_DIR, Checks, program, wine_run, windows_path  # noqa: E402
import media_fixtures  # noqa: E402

sys.path.insert(0, SERVERS_DIR)
import http_fixture  # noqa: E402

UNKNOWN = 0xFFFFFFFF
FOREIGN_TAG = "foreign-host"
WATCHDOG_S = 120

LOCAL = [
    ("clip.avi", 257), ("hand.avi", 257), ("noindex.avi", 258), ("cutindex.avi", 258),
    ("truncated.avi", 258), ("odml.avi", 257), ("odml-ix00.avi", 257), ("odml-short.avi", 258),
    ("clip.asf", 513), ("stream.asf", 514), ("recorded.dvr-ms", UNKNOWN), ("stream.dvr-ms", 514),
    ("clip.mp4", 785), ("clip.3gp", 785), ("clip.mov", UNKNOWN), ("ftyp.MOV", UNKNOWN),
    ("clip.mkv", 1537), ("clip.flv", 2305), ("clip.mpg", 769), ("clip.ts", 771), ("clip.m2ts", 771),
    ("clip.dmb", 772), ("clip.DMB", 771), ("clip.ogg", 1025), ("ogg-named.zip", 1025),
    ("clip.rm", 1281), ("movie.swf", 2306), ("compressed.swf", 2306), ("track.dat", 1794),
    ("track01.cda", 1793), ("tune.vgm", 2049), ("own.zev", 3), ("indexed.zev", 2),
    ("negative.zev", UNKNOWN), ("VIDEO_TS.IFO", 0x10000000), ("notdvd.ifo", UNKNOWN),
    ("bundle.rar", 0xB0000000), ("bundle.7z", 0xB0000000), ("unknown.bin", UNKNOWN),
    ("empty.avi", 0xF0000001), ("missing.avi", UNKNOWN), ("missing.zip", 0xB0000000),
]
# Names that are no files.
NAMES = [
    ("", UNKNOWN), ("(Default DVD Device)", 0x10000000), ("zevs://127.0.0.1/cast", 1),
    ("ZEVS://127.0.0.1/cast", 1), ("001a" + "k" * 22, 1), ("001b" + "k" * 22, UNKNOWN),
    ("mms://127.0.0.1/live", 515), ("MMS://127.0.0.1/live", UNKNOWN),
]
PROGRAM_STREAM_SUBTYPE = "{E06D8022-DB46-11CF-B4D1-00805F6CBBEA}"


def probe(paths, *options, env=None, checked=False):
    """The probe's answers, one per path, in order. checked: the build that traps on undefined
    behaviour (an overflowing position, a shift too far)."""
    name = "media_kind_probe_ubsan.exe" if checked else "media_kind_probe.exe"
    run = wine_run(program(name), *options, *paths, env=env, text=True,
                   errors="replace", timeout=WATCHDOG_S)
    kinds = {int(i): int(code, 16) for i, code in re.findall(r"^kind (\d+) 0x([0-9A-F]{8})$", run.stdout, re.M)}
    subtypes = dict((int(i), g) for i, g in re.findall(r"^subtype (\d+) (\S+)$", run.stdout, re.M))
    if run.returncode != 0 or len(kinds) != len(paths):
        raise RuntimeError(f"probe exit {run.returncode}, {len(kinds)} of {len(paths)} answers:\n"
                           f"{run.stdout}{run.stderr}")
    return [kinds[i] for i in range(len(paths))], subtypes


def check_table(checks, title, cases, answers):
    for (name, expected), got in zip(cases, answers):
        checks.check(f"{title}: {name!r} -> {expected:#x}", got == expected, f"got {got:#x}")


def closed_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def network_cases(server):
    base = f"127.0.0.1:{server.port}"
    icy = "ICY 200 OK\r\nicy-name: test\r\ncontent-type: audio/mpeg\r\n\r\n" + "\x55" * 300
    cases = [
        ("/files/unknown.bin?ctype=xzm/application", 1027),
        ("/files/unknown.bin?ctype=zox/application", 0xA0000001),
        ("/files/clip.avi", 259), ("/files/clip.asf", 515), ("/files/clip.ogg", 1026),
        ("/files/ogg-named.zip", 1026), ("/files/movie.swf", 2306), ("/files/clip.mp4", 786),
        ("/files/ftyp.MOV", UNKNOWN),
        # Wine's WinInet fails a request whose answer has no HTTP status line: no status, no body.
        ("/raw?body=" + urllib.request.quote(icy), UNKNOWN),
        # A relay that hands the ICY answer over as its body.
        ("/reply?body=" + urllib.request.quote(icy.lower()), 4097),
        ("/reply?body=0123456789%3CZoX%20version%3D1%3E", 0xA0000001),
        ("/reply?body=" + "x" * 20 + "%3Czox%3E", UNKNOWN),
        ("/nothing-here", 0xF0000404),
        ("/reply?body=asf%20data&agent=NSPlayer", 515),
    ]
    cases += [(f"/reply?status={s}&body=refused", 0xF0000000 + int(str(s), 16)) for s in (401, 403, 404, 406, 503)]
    # A listed URL whose server redirects to a host off the list (a name for this same server):
    # no probe follows it, so the kind is unknown, as for a URL that gives nothing.
    foreign = f"http://localhost:{server.port}/files/clip.ogg?tag={FOREIGN_TAG}"
    cases += [(f"/reply?status={s}&location=" + urllib.request.quote(foreign, safe=""), UNKNOWN) for s in (301, 302, 307)]
    cases += [("/reply?location=" + urllib.request.quote(foreign, safe="") + "&agent=NSPlayer", UNKNOWN)]
    urls = [(f"http://{base}{path}", kind) for path, kind in cases]
    urls += [(f"avis://{base}/files/clip.avi?tag=avis", 259), (f"OGMS://{base}/files/clip.ogg?tag=ogms", 1026),
             (f"http://127.0.0.1:{closed_port()}/files/clip.ogg", UNKNOWN),
             (f"ogms://{base}/reply?location=" + urllib.request.quote(foreign, safe=""), UNKNOWN)]
    return urls


def mutants(fixtures, folder, per_file=30, seed=1):
    """Copies of the structured fixtures with sizes and tags overwritten at random."""
    rng = random.Random(seed)
    os.makedirs(folder)
    paths = []
    for name in ("clip.avi", "hand.avi", "odml.avi", "clip.asf", "stream.asf", "clip.mkv", "clip.ogg",
                 "clip.mp4", "clip.ts"):
        data = open(fixtures[name], "rb").read()
        for n in range(per_file):
            mutated = bytearray(data[:rng.choice([len(data), rng.randrange(1, len(data) + 1)])])
            for _ in range(rng.randrange(1, 6)):
                at = rng.randrange(0, min(len(mutated), 4096))
                patch = rng.choice([b"\xff\xff\xff\xff", b"\0\0\0\0", b"\x17\0\0\0", bytes([rng.randrange(256)])])
                mutated[at:at + len(patch)] = patch
            path = os.path.join(folder, f"{n:02d}-{name}")
            with open(path, "wb") as f:
                f.write(bytes(mutated))
            paths.append(path)
    return paths


def main():
    checks = Checks()
    env = dict(os.environ)
    # WinInet follows a proxy from the environment; these probes speak to loopback only.
    for name in ("http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy"):
        env.pop(name, None)
    with tempfile.TemporaryDirectory(prefix="zc-mediakind-") as folder:
        media = os.path.join(folder, "media")
        os.mkdir(media)
        fixtures = media_fixtures.make_all(media)

        def local_kinds():
            cases = LOCAL + NAMES
            paths = [windows_path(os.path.join(media, n)) for n, _ in LOCAL] + [n for n, _ in NAMES]
            answers, _ = probe(paths, env=env)
            check_table(checks, "local", cases, answers)
        checks.case("local kinds", local_kinds)

        def growing_file():
            answers, _ = probe([windows_path(fixtures["growing.asf"])], "--hold-for-write",
                               windows_path(fixtures["growing.asf"]), env=env)
            checks.check("an incomplete ASF held open for writing -> 516", answers == [516], f"got {answers}")
        checks.case("file held for writing", growing_file)

        def subtypes():
            names = ["clip.mpg", "odd-digits.bin"]
            with open(os.path.join(media, "odd-digits.bin"), "wb") as f:
                f.write(b"\0" * 64)
            _, found = probe([windows_path(os.path.join(media, n)) for n in names], "--subtype", env=env)
            checks.check("the system's patterns: ffmpeg's program stream is MPEG-2 program",
                         found.get(0, "").upper() == PROGRAM_STREAM_SUBTYPE, f"got {found.get(0)}")
            checks.check("no pattern with an odd digit count matches zeros", found.get(1) == "{00000000-0000-0000-0000-000000000000}",
                         f"got {found.get(1)}")
        checks.case("subtypes from the system's check bytes", subtypes)

        root = os.path.join(folder, "root")
        os.mkdir(root)
        for name in ("clip.avi", "clip.asf", "clip.ogg", "ogg-named.zip", "movie.swf", "clip.mp4", "ftyp.MOV",
                     "unknown.bin"):
            shutil.copyfile(fixtures[name], os.path.join(root, name))
        log = os.path.join(folder, "requests.log")
        temp = os.path.join(folder, "probe-temp")
        os.mkdir(temp)
        with http_fixture.Fixture(root=root, log=log, lifetime=280) as server:
            def network_kinds():
                cases = network_cases(server)
                answers, _ = probe([url for url, _ in cases], "--temp", windows_path(temp), env=env)
                check_table(checks, "network", cases, answers)
                requests = open(log, encoding="latin-1").read()
                for tag in ("avis", "ogms"):
                    checks.check(f"{tag}:// is fetched over http", f"?tag={tag} HTTP/1.1" in requests)
                checks.check("a redirect's foreign target is never asked", f"?tag={FOREIGN_TAG} HTTP/1.1" not in requests,
                             "\n".join(line for line in requests.splitlines() if FOREIGN_TAG in line)[:400])
                checks.check("the temporary folder is left as it was", os.listdir(temp) == [], str(os.listdir(temp)))
            checks.case("network kinds", network_kinds)

        hostile = media_fixtures.hostile_files(media)

        def hostile_walks():
            names = sorted(hostile)
            answers, _ = probe([windows_path(hostile[n][0]) for n in names], env=env, checked=True)
            for name, got in zip(names, answers):
                expected = hostile[name][1] & 0xFFFFFFFF
                checks.check(f"hostile: {name} -> {expected:#x}", got == expected, f"got {got:#x}")
        checks.case("hostile walks answer", hostile_walks)

        def mutation_run():
            paths = mutants(fixtures, os.path.join(folder, "mutants"))
            probe([windows_path(p) for p in paths], env=env, checked=True)
        checks.case("every mutant of the fixtures answers", mutation_run)
    return checks.result()


if __name__ == "__main__":
    sys.exit(main())
