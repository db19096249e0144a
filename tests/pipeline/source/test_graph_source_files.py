#!/usr/bin/env python3
"""Files and streams into the studio's graph: makes a small file of each container with ffmpeg,
serves the folder over HTTP on 127.0.0.1 and runs graph_source_file_tests.exe against both.
"""
import os
import shutil
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "integration"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "servers"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "standins"))
import http_fixture  # noqa: E402
import test_standin_sources as sources  # noqa: E402
import zctest  # noqa: E402


def main():
    checks = zctest.Checks()
    tmp = tempfile.mkdtemp(prefix="zc-graph-source-")
    try:
        # Raw pictures and PCM with an index: the kind the own file reader takes.
        sources.make(os.path.join(tmp, "clip.avi"), "rawvideo", "pcm_s16le", extra=("-pix_fmt", "bgr24"))
        sources.make(os.path.join(tmp, "theora.ogg"), "libtheora", "libvorbis")
        sources.make(os.path.join(tmp, "h264.mkv"), "libx264", "libvorbis", extra=("-bf", "0"))
        sources.make(os.path.join(tmp, "h264.mp4"), "libx264", "aac", extra=("-bf", "0"))
        sources.make(os.path.join(tmp, "h264.ts"), "libx264", "aac", fmt="mpegts", extra=("-bf", "0"))
        sources.make(os.path.join(tmp, "mpeg2.mpg"), "mpeg2video", "mp2", fmt="vob", extra=("-q:v", "4"))
        sources.make(os.path.join(tmp, "wmv.asf"), "wmv2", "wmav2")
        open(os.path.join(tmp, "empty.avi"), "wb").close()
        with open(os.path.join(tmp, "notes.txt"), "w") as f:
            f.write("not a media file\n")

        with http_fixture.Fixture(root=tmp) as server:
            env = dict(os.environ, ZC_SOURCE_FIXTURES=zctest.windows_path(tmp),
                       ZC_SOURCE_HTTP=f"http://127.0.0.1:{server.port}/files")
            r = zctest.wine_run(zctest.program("graph_source_file_tests.exe"), timeout=900, env=env)
            zctest.gtest_checks(checks, "graph_source_file_tests.exe", r)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    return checks.result()


if __name__ == "__main__":
    sys.exit(main())
