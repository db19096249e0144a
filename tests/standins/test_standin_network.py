#!/usr/bin/env python3
"""The player's network source against the HTTP fixture server on 127.0.0.1.

A live Ogg stream (no length, paced, under the player's own content type) must play to its end
with every picture; a missing file, a closed port and a redirect (never followed) must fail Load
at once; a body cut short of its length and a stream that stalls must end the graph with
EC_ERRORABORT within the shortened time-outs, never hang.
"""
import os
import shutil
import sys
import tempfile
import time
import urllib.parse
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "integration"))
sys.path.insert(0, os.path.join(HERE, "..", "servers"))
sys.path.insert(0, HERE)
import http_fixture  # noqa: E402
import zctest  # noqa: E402
from test_standin_sources import make, probe_frames, run_probe  # noqa: E402

EC_ERRORABORT = "0x3"


def main():
    checks = zctest.Checks()
    tmp = tempfile.mkdtemp(prefix="zc-network-")
    try:
        stream = os.path.join(tmp, "live.ogg")
        make(stream, "libtheora", "libvorbis")
        size = os.path.getsize(stream)
        # Long enough that the stream is still coming when Load has read its headers.
        make(os.path.join(tmp, "long.ogg"), "libtheora", "libvorbis", seconds=6)
        with http_fixture.Fixture(root=tmp, lifetime=300) as server:
            base = f"127.0.0.1:{server.port}/files/live.ogg"

            def plays():
                done, samples, lines = run_probe(
                    "net", f"ogms://{base}?length=none&chunk=8192&delay_ms=5&ctype=xzm/application")
                assert done == "0x00000000", " | ".join(lines[-8:])
                want = len(probe_frames(stream, "v:0", "best_effort_timestamp_time"))
                assert len(samples["video"]) == want, f"{len(samples['video'])} pictures of {want}"
                assert samples["audio"], "no sound"

            checks.case("a live stream with no length, paced, plays to its end", plays)

            def fails_at_once(url):
                def case():
                    start = time.monotonic()
                    done, _, lines = run_probe("net", url, "--load-timeout", "20000")
                    loaded = next((line.split()[1] for line in lines if line.startswith("loaded ")), None)
                    assert loaded and loaded != "0x00000000", " | ".join(lines[-5:])
                    load_ms = next(int(line.split()[1]) for line in lines if line.startswith("load_ms "))
                    assert load_ms < 5000, f"Load took {load_ms} ms"
                    assert time.monotonic() - start < 30
                return case

            checks.case("a missing file fails Load at once",
                        fails_at_once(f"http://127.0.0.1:{server.port}/files/missing.ogg"))
            checks.case("a closed port fails Load at once", fails_at_once(f"http://127.0.0.1:{zctest.closed_port()}/x.ogg"))

            def redirect_not_followed():
                # Whoever hands over the URL follows its redirects; the source follows none.
                target = server.url("/files/live.ogg?length=none&tag=source-redirect")
                fails_at_once(server.url("/reply?location=" + urllib.parse.quote(target, safe="")))()
                asked = urllib.request.urlopen(server.url("/_log?contains=tag=source-redirect"), timeout=10).read()
                assert not asked, asked[:400]

            checks.case("a URL answered with a redirect fails Load at once; the target is never asked",
                        redirect_not_followed)

            def aborts(query, *timeouts, name="live.ogg"):
                def case():
                    start = time.monotonic()
                    url = f"http://127.0.0.1:{server.port}/files/{name}?{query}"
                    done, _, lines = run_probe("net", url, *timeouts)
                    assert any(line.startswith("event " + EC_ERRORABORT + " ") for line in lines), \
                        "no EC_ERRORABORT: " + " | ".join(lines[-6:])
                    assert done != "0x00000000"
                    assert time.monotonic() - start < 40
                return case

            checks.case("a body cut short of its length ends with EC_ERRORABORT",
                        aborts(f"truncate={size // 2}&chunk=8192&delay_ms=5"))
            checks.case("a stream that stalls ends with EC_ERRORABORT within the stall time-out",
                        aborts("length=none&chunk=40000&delay_ms=3000", "--load-timeout", "8000",
                               "--stall-timeout", "1500", name="long.ogg"))
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    return checks.result()


if __name__ == "__main__":
    sys.exit(main())
