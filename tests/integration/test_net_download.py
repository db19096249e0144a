#!/usr/bin/env python3
"""Downloads and the HTTP range reader against the HTTP fixture server.

Starts tests/servers/http_fixture.py on a free loopback port, checks the fixture's own replies
that the Windows tests rely on, then runs net_http_tests.exe under Wine with the port in
ZC_HTTP_PORT.
"""
import http.client
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zctest import SERVERS_DIR, Checks, gtest_checks, loopback_env, program, wine_run  # noqa: E402

sys.path.insert(0, SERVERS_DIR)
import http_fixture  # noqa: E402


def fixture_checks(server):
    """The replies the Windows tests read; a wrong fixture would make them prove nothing."""
    def get(path, headers=None):
        conn = http.client.HTTPConnection("127.0.0.1", server.port, timeout=10)
        conn.request("GET", path, headers=headers or {})
        reply = conn.getresponse()
        result = (reply.status, reply.version, dict(reply.getheaders()), reply.read())
        conn.close()
        return result

    cases = []
    status, _, headers, body = get("/gen/1000", {"Range": "bytes=900-"})
    cases.append(("206 with the tail", status == 206 and body == http_fixture.pattern(1000)[900:]
                  and headers.get("Content-Range") == "bytes 900-999/1000"))
    status, _, headers, body = get("/gen/1000", {"Range": "bytes=1000-"})
    cases.append(("416 past the end", status == 416 and headers.get("Content-Range") == "bytes */1000"))
    status, _, _, body = get("/gen/1000?range=ignore", {"Range": "bytes=10-"})
    cases.append(("range ignored", status == 200 and len(body) == 1000))
    status, version, headers, body = get("/reply?status=404&body=gone&version=1.0&length=none")
    cases.append(("chosen reply", status == 404 and version == 10 and body == b"gone"
                  and "Content-Length" not in headers))
    status, _, _, body = get("/files/with%20space.txt")
    cases.append(("file", status == 200 and body == b"spaced\n"))
    status, _, _, _ = get("/files/../http_fixture.py")
    cases.append(("no way out of the root", status == 404))
    return cases


def main():
    checks = Checks()
    with tempfile.TemporaryDirectory(prefix="zc-net-") as folder:
        root = os.path.join(folder, "root")
        os.mkdir(root)
        with open(os.path.join(root, "with space.txt"), "wb") as f:
            f.write(b"spaced\n")
        log = os.path.join(folder, "requests.log")
        with http_fixture.Fixture(root=root, log=log, lifetime=280) as server:
            for name, ok in fixture_checks(server):
                checks.check("fixture: " + name, ok)

            run = wine_run(program("net_http_tests.exe"), "--gtest_color=no",
                           env=loopback_env(ZC_HTTP_PORT=str(server.port)), text=True, errors="replace",
                           timeout=240)
    gtest_checks(checks, "net_http_tests.exe", run)
    return checks.result()


if __name__ == "__main__":
    sys.exit(main())
