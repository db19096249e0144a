#!/usr/bin/env python3
"""The encoding, preview and live re-broadcast graphs, end to end.

Makes an AVI (MPEG-4 video of one flat colour, a PCM tone) with ffmpeg, runs graphs_tests.exe's file and screen
cases (they leave the broadcast streams the graphs wrote in the folder), checks those with
oggz-validate and ffprobe, then serves the encoded file, paced, as a live stream of the service
(content type "xzm/application") and as a plain Ogg body, and the screen's stream (no sound) for the
rounds, and runs the live cases against them: what the live graph re-broadcasts must show the
served colour in the captured window and carry the line-in's tone.
"""
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "integration"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "servers"))
import http_fixture  # noqa: E402
import test_pipeline_outputs as outputs  # noqa: E402
import zctest  # noqa: E402

W, H, FPS, RATE, SECONDS = 160, 120, 25, 22050, 8
COLOUR = (48, 112, 208)


def ffmpeg(*args):
    return subprocess.run(["ffmpeg", "-v", "info", "-y", *args], capture_output=True, text=True, timeout=120,
                          check=True)


def make_clips(folder):
    picture = ["-f", "lavfi", "-i", f"color=c=0x%02X%02X%02X:size={W}x{H}:rate={FPS}:duration={SECONDS}" % COLOUR]
    video = ["-c:v", "mpeg4", "-q:v", "2"]
    ffmpeg(*picture, "-f", "lavfi", "-i", f"sine=frequency=440:sample_rate={RATE}:duration={SECONDS}",
           "-ac", "2", *video, "-c:a", "pcm_s16le", os.path.join(folder, "clip.avi"))
    ffmpeg(*picture, *video, os.path.join(folder, "video.avi"))


def run_tests(checks, gtest_filter, env, timeout=900):
    r = zctest.wine_run(zctest.program("graphs_tests.exe"), f"--gtest_filter={gtest_filter}", timeout=timeout,
                        env=env)
    out = (r.stdout + r.stderr).decode("utf-8", "replace")
    print(out)
    result = zctest.GTestRun(r)
    result.list_skips(checks)
    assert result.ok(), f"graphs_tests {gtest_filter}: exit {r.returncode}, {len(result.passed)} passed, " \
                        f"GoogleTest's count: {result.log.summary}"


def streams(path):
    info = zctest.ffprobe("-show_streams", "-show_format", path)
    return {s["codec_type"]: s for s in info["streams"]}


def validate(path):
    # A broadcast's stream never ends its streams: each is checked as the start of a stream.
    outputs.validate(path, prefix=True)


def check_encoded_file(path):
    validate(path)
    found = streams(path)
    assert found["video"]["codec_name"] == "mpeg4", found["video"]
    assert found["video"]["codec_tag_string"].upper() == "XVID", found["video"]
    assert found["audio"]["codec_name"] == "vorbis", found["audio"]
    video_end, frames = zctest.stream_end(path, "v:0")
    audio_end, _ = zctest.stream_end(path, "a:0")
    assert abs(video_end - SECONDS) <= 1.0 / FPS + 1e-3, f"video ends at {video_end}, {frames} frames"
    assert abs(audio_end - SECONDS) <= 0.05, f"audio ends at {audio_end}"


def check_video_only(path):
    validate(path)
    found = streams(path)
    assert "video" in found and found["video"]["codec_name"] == "mpeg4", found
    _, frames = zctest.stream_end(path, "v:0")
    assert frames > 5, frames


def mean_colour(path, at):
    """The mean colour of the picture at the time, as (r, g, b)."""
    raw = subprocess.run(["ffmpeg", "-v", "error", "-ss", str(at), "-i", path, "-frames:v", "1",
                          "-vf", "scale=1:1:flags=area", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
                         capture_output=True, timeout=60, check=True).stdout
    assert len(raw) == 3, len(raw)
    return tuple(raw)


def mean_volume(path):
    out = ffmpeg("-i", path, "-vn", "-af", "volumedetect", "-f", "null", "-").stderr
    for line in out.splitlines():
        if "mean_volume:" in line:
            return float(line.split("mean_volume:")[1].split()[0])
    raise AssertionError("no volume in: " + out[-400:])


def main():
    checks = zctest.Checks()
    tmp = tempfile.mkdtemp(prefix="zc-graphs-")
    try:
        make_clips(tmp)
        env = dict(os.environ, ZC_GRAPH_FIXTURES=zctest.windows_path(tmp))

        checks.case("file, screen and preview cases", lambda: run_tests(checks, "GraphsTest.*", env))
        checks.case("the file's broadcast stream: XVID and Vorbis, as long as the file",
                    lambda: check_encoded_file(os.path.join(tmp, "encode_avi.ogg")))
        checks.case("without a preview the video still reaches the stream",
                    lambda: check_encoded_file(os.path.join(tmp, "encode_nopreview.ogg")))
        checks.case("the screen's broadcast stream", lambda: check_video_only(os.path.join(tmp, "encode_screen.ogg")))

        # Paced at about the stream's own rate, as the service sends a live cast.
        def live_url(server, name, ctype):
            chunk = max(256, os.path.getsize(os.path.join(tmp, name)) // (SECONDS * 10))
            return server.url(f"/files/{name}?ctype={ctype}&length=none&chunk={chunk}&delay_ms=100")

        if os.path.exists(os.path.join(tmp, "encode_avi.ogg")) and os.path.exists(os.path.join(tmp, "encode_screen.ogg")):
            with http_fixture.Fixture(root=tmp, lifetime=900) as server:
                live_env = dict(env, ZC_GRAPH_LIVE_URL=live_url(server, "encode_avi.ogg", "xzm/application"),
                                ZC_GRAPH_LIVE_OGG_URL=live_url(server, "encode_avi.ogg", "application/octet-stream"),
                                ZC_GRAPH_LIVE_VIDEO_URL=live_url(server, "encode_screen.ogg", "xzm/application"))
                checks.case("live cases", lambda: run_tests(checks, "LiveGraphTest.*", live_env))

            live = os.path.join(tmp, "live.ogg")

            def live_stream():
                validate(live)
                found = streams(live)
                assert "video" in found and "audio" in found, found
                width, height = found["video"]["width"], found["video"]["height"]
                assert (width, height) == (320, 240), (width, height)

            def live_picture():
                got = mean_colour(live, 3.0)
                assert all(abs(a - b) <= 30 for a, b in zip(got, COLOUR)), f"{got} is not {COLOUR}"

            def live_sound():
                volume = mean_volume(live)
                assert volume > -40, f"mean volume {volume} dB"

            checks.case("the re-broadcast stream: video and audio at the capture size", live_stream)
            checks.case("the re-broadcast shows the served picture", live_picture)
            checks.case("the re-broadcast carries the line-in's tone", live_sound)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    return checks.result()


if __name__ == "__main__":
    sys.exit(main())
