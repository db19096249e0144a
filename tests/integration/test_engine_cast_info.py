#!/usr/bin/env python3
"""The cast description against the HTTP fixture server.

Writes castinfo.py's variants into a folder that tests/servers/http_fixture.py serves on a free
loopback port (those whose live source the fixture redirects once it knows its port), then runs
cast_info_tests.exe under Wine with the port in ZC_HTTP_PORT. A redirect off the list must never
have been followed.
"""
import os
import sys
import tempfile
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zctest import SERVERS_DIR, Checks, gtest_checks, loopback_env, program, wine_run  # noqa: E402

sys.path.insert(0, SERVERS_DIR)
import castinfo  # noqa: E402
import http_fixture  # noqa: E402


def main():
    checks = Checks()
    with tempfile.TemporaryDirectory(prefix="zc-castinfo-") as root:
        castinfo.write_all(root)
        with http_fixture.Fixture(root=root, lifetime=380) as server:
            castinfo.write_live_redirects(root, server.port)
            run = wine_run(program("cast_info_tests.exe"), "--gtest_color=no",
                           env=loopback_env(ZC_HTTP_PORT=str(server.port)), text=True, errors="replace",
                           timeout=340)
            followed = urllib.request.urlopen(server.url("/_log?contains=tag=live-foreign"), timeout=10).read()
    gtest_checks(checks, "cast_info_tests.exe", run)
    checks.check("a live source redirected off the list is not followed", not followed, followed[:400])
    return checks.result()


if __name__ == "__main__":
    sys.exit(main())
