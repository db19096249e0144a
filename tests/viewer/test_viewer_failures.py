#!/usr/bin/env python3
"""The viewer's failures as a host sees them, over fake filter modules beside a copy of the module:
one table of what is missing or failing and the errors the sink must get, nothing more; the URL
gate for local and UNC paths and for hosts off the allow-list; and the module's registration
through Wine's regsvr32."""
import os
import shutil
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "integration"))
sys.path.insert(0, os.path.join(HERE, "..", "servers"))
sys.path.insert(0, HERE)
import http_fixture  # noqa: E402
import zctest  # noqa: E402
from viewer_support import host, sink_calls, viewer_folder  # noqa: E402

NO_PINS = "0xFFFFFFFE"


def main():
    checks = zctest.Checks()
    tmp = tempfile.mkdtemp(prefix="zc-viewer-")
    try:
        # Enough of each kind for the probe: an Ogg page start, an AVI header.
        with open(os.path.join(tmp, "cast.ogg"), "wb") as f:
            f.write(b"OggS\x00\x02" + bytes(4096))
        with open(os.path.join(tmp, "clip.avi"), "wb") as f:
            f.write(b"RIFF\x00\x10\x00\x00AVI LIST" + bytes(4096))
        with http_fixture.Fixture(root=tmp, lifetime=600) as server:
            ogg = f"http://127.0.0.1:{server.port}/files/cast.ogg"
            service = f"ogms://127.0.0.1:{server.port}/files/cast.ogg?ctype=xzm/application"
            avi = f"http://127.0.0.1:{server.port}/files/clip.avi"
            local = zctest.windows_path(os.path.join(tmp, "cast.ogg"))
            # name, modules left out, behaviours, URL, the sink's calls after Open
            cases = [
                ("no video filter anywhere", ("ZVF.ax",), {}, ogg, ["error 0x80000003"]),
                ("audio filter cannot be made", (), {"ZAF": "nocreate"}, ogg, ["error 0x80000004"]),
                ("network source cannot be made", (), {"ZNF": "nocreate"}, ogg,
                 ["error 0x80000008", "error 0x80000009"]),
                ("a source without output pins", (), {}, ogg, [f"error {NO_PINS}"]),
                ("the service's content type, no pins", (), {}, service, [f"error {NO_PINS}"]),
                ("the source cannot load the URL", (), {"ZNF": "loadfail"}, ogg, ["error 0x80000054"]),
                ("an AVI over HTTP", (), {}, avi, ["error 0x80000009"]),
                ("a local path to an Ogg file", (), {}, local, ["error 0x80000009"]),
                ("a UNC path", (), {}, "\\\\127.0.0.1\\share\\cast.ogg", ["error 0x80000009"]),
            ]
            for index, (name, leave_out, behaviour, url, want) in enumerate(cases):
                def run(index=index, leave_out=leave_out, behaviour=behaviour, url=url, want=want):
                    dll = viewer_folder(os.path.join(tmp, f"case{index}"), behaviour=behaviour, leave_out=leave_out)
                    lines = host(dll, "create", 320, 240, "sink", "open", url, "pump", 1500, unregistered=True)
                    assert "open 0x00000000" in lines, lines
                    calls = sink_calls(lines)
                    assert calls == want, f"the sink got {calls}"

                checks.case(f"{name}: {' '.join(want)} and nothing more", run)

            def off_the_service_hosts():
                # This same server under a name the allow-list does not hold: no probe and no source
                # may ask it anything.
                dll = viewer_folder(os.path.join(tmp, "offhosts"))
                for form in (f"http://localhost:{server.port}/files/cast.ogg?tag=offhost",
                             f"ogms://localhost:{server.port}/files/cast.ogg?ctype=xzm/application&tag=offhost"):
                    lines = host(dll, "create", 320, 240, "sink", "open", form, "pump", 1500)
                    assert "open 0x00000000" in lines, lines
                    assert sink_calls(lines) == ["error 0x80000009"], f"{form}: the sink got {sink_calls(lines)}"
                assert not server.requests_with("tag=offhost"), server.requests_with("tag=offhost")

            checks.case("a URL off the service hosts: error 0x80000009, the server never asked", off_the_service_hosts)

        def close_on_closed_graph():
            dll = viewer_folder(os.path.join(tmp, "closed"))
            lines = host(dll, "create", 320, 240, "sink", "close", "pump", 500, "close", "pump", 500)
            assert sink_calls(lines) == [], lines

        checks.case("Close on a closed graph tells the sink nothing", close_on_closed_graph)

        def registration():
            # A folder name outside every ANSI code page: the registered path must keep it.
            folder = os.path.join(tmp, "Zuschauer-\u00fc-\u65e5\u672c")
            dll = viewer_folder(folder)
            r = zctest.wine_run("regsvr32", "/s", zctest.windows_path(dll))
            assert r.returncode == 0, f"regsvr32 exit {r.returncode}"
            lines = host(dll, "regread")
            assert f"registered path {zctest.windows_path(dll)}" in lines, lines
            assert "registered model Both" in lines, lines
            r = zctest.wine_run("regsvr32", "/u", "/s", zctest.windows_path(dll))
            assert r.returncode == 0, f"regsvr32 /u exit {r.returncode}"
            assert "registered no" in host(dll, "regread")

        checks.case("regsvr32 writes the UTF-16 path and \"Both\", and removes them", registration)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    return checks.result()


if __name__ == "__main__":
    sys.exit(main())
