#!/usr/bin/env python3
"""The main window's cast flow (studio_flow_tests.exe) against the servers it talks to.

Starts the description fixture, one session server per answer the tests need (accepting, refusing
the key, silent on Auth, refusing the cast with err_tooManyCast, silent on StartCast), a closed
port and the thumbnail sink, then runs every test of the program in a process of its own with
their addresses in the environment. The sink must have taken a whole thumbnail with the cast's id.
"""
import contextlib
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zctest import SERVERS_DIR, Checks, closed_port, gtest_each, loopback_env  # noqa: E402

sys.path.insert(0, SERVERS_DIR)
import castinfo  # noqa: E402
import http_fixture  # noqa: E402
import session_server  # noqa: E402
import thumb_sink  # noqa: E402

SESSIONS = {
    "AUTO": [],
    "BADKEY": ["--refuse", "Auth=err_invalidKey"],
    "SILENT": ["--silent", "Auth"],
    "TOOMANY": ["--refuse", "StartCast=err_tooManyCast"],
    "SILENTCAST": ["--silent", "StartCast"],
}


def main():
    checks = Checks()
    env = loopback_env()
    os.environ.clear()
    os.environ.update(env)
    with tempfile.TemporaryDirectory(prefix="zc-flow-") as root:
        castinfo.write_all(root)
        with contextlib.ExitStack() as stack:
            servers = {name: stack.enter_context(session_server.Server(["--auto", "--lifetime", "550"] + args))
                       for name, args in SESSIONS.items()}
            fixture = stack.enter_context(http_fixture.Fixture(root=root, lifetime=550))
            sink = stack.enter_context(thumb_sink.Sink(cookie="CastID=1001;", lifetime=550))
            for name, server in servers.items():
                os.environ["ZC_FLOW_SESSION_" + name] = str(server.port)
            os.environ["ZC_FLOW_SESSION_CLOSED"] = str(closed_port())
            os.environ["ZC_FLOW_INFO_URL"] = fixture.url("/files/base.xml")
            os.environ["ZC_FLOW_THUMB_URL"] = sink.url
            # The whole cast has a script of its own (test_studio_flow_cast.py).
            os.environ["GTEST_FILTER"] = "StudioFlow.*"
            gtest_each(checks, "studio_flow_tests.exe")
            auto = [e["fields"][0] for e in servers["AUTO"].requests() if e.get("fields")]
            for command in ("Auth", "StartCast", "StopCast"):
                checks.check("the accepting server heard " + command, command in auto, str(auto[:20]))
            whole = [u for u in sink.uploads if u["complete"] and "THUMBNAIL" in u["fields"]]
            checks.check("a whole thumbnail reached the sink", whole,
                         str([(u["problems"], u["complete"]) for u in sink.uploads]))
    return checks.result()


if __name__ == "__main__":
    sys.exit(main())
