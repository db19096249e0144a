#!/usr/bin/env python3
"""The socket library and the HTTP client against Python peers on 127.0.0.1.

Each case starts one scripted peer (tests/servers/net_peer.py), runs one case of
net_peer_tests.exe with the peer's port in ZC_NET_PEER_PORT, and checks the program's result and
what the peer received: the raw request heads byte for byte, and the multipart body through
Python's email parser.
"""
import email.parser
import email.policy
import os
import socket
import subprocess
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zctest import SERVERS_DIR, Checks, gtest_passed, program, wine_command, wine_run  # noqa: E402

sys.path.insert(0, SERVERS_DIR)
import net_peer  # noqa: E402

EXE = program("net_peer_tests.exe")
RUN_TIMEOUT = 90
BOUNDARY = "AaBbCc-HttpClient-Boundary"


def pattern(n):
    return bytes(((i * 7 + (i >> 8) * 13) & 0xFF) for i in range(n))


def run_case(name, env=None, peer=None):
    """Runs one gtest case; returns (ok, output)."""
    full_env = dict(os.environ)
    if peer is not None:
        full_env["ZC_NET_PEER_PORT"] = str(peer.port)
    full_env.update(env or {})
    run = wine_run(EXE, f"--gtest_filter=PeerTest.{name}", env=full_env, text=True,
                   timeout=RUN_TIMEOUT)
    ok = gtest_passed(run, 1)
    return ok, run.stdout + run.stderr


def head_and_body(raw):
    head, body = net_peer.split_request(raw)
    if head is None:
        raise AssertionError(f"no complete request head in {raw[:200]!r}")
    return head, body


def check(cond, text):
    if not cond:
        raise AssertionError(text)


# --- cases -----------------------------------------------------------------------------------

def case_tcp_echo():
    with net_peer.Peer(net_peer.echo()) as peer:
        ok, out = run_case("TcpEcho", peer=peer)
        check(ok, out)
        peer.wait()
    check(peer.error is None, peer.error)
    check(peer.received == pattern(100000), f"peer got {len(peer.received)} bytes, not the pattern")


def case_tcp_peer_closes():
    data = pattern(50000)
    with net_peer.Peer(net_peer.send_close(data)) as peer:
        ok, out = run_case("TcpPeerSendsAndCloses", {"ZC_NET_PEER_BYTES": str(len(data))}, peer)
        check(ok, out)


def case_tcp_serves_a_client():
    env = dict(os.environ)
    env["ZC_NET_PEER_PORT"] = "1"      # only enables the case: the program listens itself
    proc = subprocess.Popen(wine_command() + [EXE, "--gtest_filter=PeerTest.TcpServesAClient"],
                            env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    lines = []
    timer = threading.Timer(RUN_TIMEOUT, proc.kill)
    timer.start()
    try:
        port = None
        for line in proc.stdout:
            lines.append(line)
            if line.startswith("PORT "):
                port = int(line.split()[1])
                break
        check(port, "".join(lines))
        data = pattern(30000)
        with socket.create_connection(("127.0.0.1", port), timeout=20) as conn:
            conn.sendall(data)
            echoed = b""
            while len(echoed) < len(data):
                piece = conn.recv(65536)
                if not piece:
                    break
                echoed += piece
        lines.extend(proc.stdout)
        proc.wait(RUN_TIMEOUT)
    finally:
        timer.cancel()
    out = "".join(lines)
    check(echoed == data, f"echo of {len(echoed)} bytes differs\n{out}")
    check(proc.returncode == 0 and f"ECHOED {len(data)}" in out, out)


# Requests whose head the peer must receive byte for byte:
# (name, gtest case, the peer's reply, what the peer must receive)
EXACT_REQUESTS = [
    ("http post head", "HttpPostHead", [],
     b"POST /live/CAST HTTP/1.1\r\n"
     b"User-Agent: ZEVCAST/1.0\r\n"
     b"Connection: close\r\n"
     b"Host: 127.0.0.1\r\n"
     b"Cache-Control: no-cache\r\n"
     b"Content-Type: application/x-www-form-urlencoded\r\n"
     b"Cookie: HeaderLen=5;CastID=7\r\n"
     b"\r\n"
     b"HELLOPAGEEND "),
    # The extra header goes out followed by CRLF, which stands for the line feed it ended with;
    # then the head's own CRLF.
    ("http post head with length", "HttpPostHeadWithLength",
     [b"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"],
     b"POST /form?x=1 HTTP/1.1\r\n"
     b"User-Agent: HttpClient/1.0\r\n"
     b"Connection: close\r\n"
     b"Host: 127.0.0.1\r\n"
     b"Cache-Control: no-cache\r\n"
     b"Content-Type: text/plain\r\n"
     b"Content-Length: 0\r\n"
     b"X-A: 1\r\n"
     b"\r\n"),
]


def exact_request_case(test, reply, expected):
    def case():
        with net_peer.Peer(net_peer.http(reply)) as peer:
            ok, out = run_case(test, peer=peer)
            check(ok, out)
            peer.wait()
        check(peer.received == expected, f"request differs:\n{peer.received!r}\n{expected!r}")
    return case


def case_http_multipart():
    data = pattern(20000)
    reply = [b"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"]
    with net_peer.Peer(net_peer.http(reply)) as peer:
        ok, out = run_case("HttpMultipartUpload", {"ZC_NET_PEER_BYTES": str(len(data))}, peer)
        check(ok, out)
        peer.wait()
    check(peer.error is None, peer.error)
    head, body = head_and_body(peer.received)
    check(head.startswith("POST /thumb/upload HTTP/1.1\r\n"), head)
    length = net_peer.content_length(head)
    check(length == len(body), f"Content-Length {length}, body {len(body)} bytes")
    check(f"Content-Type: multipart/form-data; boundary={BOUNDARY}\r\n" in head, head)
    message = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(
        f"Content-Type: multipart/form-data; boundary={BOUNDARY}\r\n\r\n".encode() + body)
    check(message.is_multipart(), "body is not multipart")
    parts = list(message.iter_parts())
    check(len(parts) == 1, f"{len(parts)} parts")
    part = parts[0]
    check(part.get_param("name", header="content-disposition") == "THUMBNAIL",
          part.get("Content-Disposition"))
    check(part.get_filename() == "snap 1.jpg", part.get("Content-Disposition"))
    check(part.get_content_type() == "application/octet-stream", part.get_content_type())
    check(part.get_payload(decode=True) == data, "payload differs")
    check(not message.defects and not part.defects, f"defects {message.defects} {part.defects}")


# Answers to an upload and what the client must make of them:
# (name, script, expected ok, expected status, extra env)
RESPONSES = [
    ("no content on HTTP/1.0", net_peer.http([b"HTTP/1.0 204 No Content\r\n\r\n"]), 1, 204, {}),
    ("not found", net_peer.http([b"HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found"]),
     0, 404, {}),
    ("header split across reads",
     net_peer.http([b"HTTP/1.1 201 Cre", b"ated\r\nX-Spl", b"it: yes\r\nServer: net_peer\r",
                    b"\n\r\n"], gap=0.3),
     1, 201, {"ZC_NET_EXPECT_HEADER": "x-split=yes"}),
    ("bare line feeds", net_peer.http([b"HTTP/1.1 200 OK\nX-Lf: 1\n\n"]), 1, 200,
     {"ZC_NET_EXPECT_HEADER": "X-Lf=1"}),
    # Half a header, then silence: the response wait ends it, long before the peer's own wait would.
    ("half a header then nothing", net_peer.stall(b"HTTP/1.1 200 OK\r\nX-Half: "), 0, 0,
     {"ZC_NET_RESPONSE_WAIT": "1000"}),
    # A head that keeps coming, a byte well within each silence wait: the deadline ends it (the
    # peer itself would go on for a minute).
    ("a head that trickles past the deadline", net_peer.trickle_answer(0.2), 0, 0,
     {"ZC_NET_RESPONSE_WAIT": "1000", "ZC_NET_RESPONSE_DEADLINE": "2000"}),
    ("garbage", net_peer.http([b"garbage\r\n\r\n"]), 0, 0, {}),
    # The close ends it: a client that waited for an answer instead would outwait the peer.
    ("closed inside the header", net_peer.http([b"HTTP/1.1 200 OK\r\nX-Cut: 1\r\n"]), 0, 0,
     {"ZC_NET_RESPONSE_WAIT": "600000", "ZC_NET_RESPONSE_DEADLINE": "600000"}),
    ("a header line longer than 1023 bytes",
     net_peer.http([b"HTTP/1.1 200 OK\r\nX-Long: " + b"y" * 1100 + b"\r\n\r\n"]), 0, 200, {}),
]


def response_case(script, expect_ok, expect_status, extra):
    def case():
        env = {"ZC_NET_EXPECT_OK": str(expect_ok), "ZC_NET_EXPECT_STATUS": str(expect_status)}
        env.update(extra)
        with net_peer.Peer(script) as peer:
            ok, out = run_case("HttpResponse", env, peer)
            check(ok, out)
            peer.wait()
        # What ended the answer was the client's: the peer was still there, waiting or sending.
        check(peer.client_closed, f"the peer's own wait or lifetime ran out first ({peer.error})")
    return case


def case_async_session():
    count = 20000
    line = b"SetCastInfo,2," + b"x" * (count - 16) + b"\r\n"
    script = net_peer.session(b"Hello,0,err_ok\r\n", b"StopCast,0,err_ok\r\n", len(line))
    with net_peer.Peer(script) as peer:
        ok, out = run_case("AsyncSession", {"ZC_NET_PEER_BYTES": str(count)}, peer)
        check(ok, out)
        peer.wait()
    check(peer.error is None, peer.error)
    check(peer.received == line, f"server got {len(peer.received)} bytes")


def case_send_all_waits():
    count = 256 << 10
    with net_peer.Peer(net_peer.slow_reader(3.0), receive_buffer=4096) as peer:
        ok, out = run_case("SendAllWaitsForASlowReader", {"ZC_NET_PEER_BYTES": str(count)}, peer)
        check(ok, out)
        peer.wait()
    check(peer.error is None, peer.error)
    check(peer.count > count + 5, f"the peer got {peer.count} bytes")


def case_response_wait():
    with net_peer.Peer(net_peer.trickle(1024, 0.05), receive_buffer=4096) as peer:
        ok, out = run_case("ResponseWaitIsNotExtendedBySending", peer=peer)
        check(ok, out)
        peer.wait()
    # A wait that sending kept going would have lasted until the peer's lifetime ran out.
    check(peer.client_closed, f"the client outwaited the peer ({peer.error})")


def flood_case(reads):
    def case():
        count = 50 << 20
        with net_peer.Peer(net_peer.flood(count)) as peer:
            ok, out = run_case("AsyncFloodLeavesTheWindowAnswering",
                               {"ZC_NET_PEER_BYTES": str(count), "ZC_NET_FLOOD_READS": str(int(reads))}, peer)
            check(ok, out)
    return case


CASES = [
    ("tcp echo", case_tcp_echo),
    ("tcp peer sends and closes", case_tcp_peer_closes),
    ("tcp listener serves a Python client", case_tcp_serves_a_client),
] + [(name, exact_request_case(test, reply, expected))
     for name, test, reply, expected in EXACT_REQUESTS] + [
    ("http multipart upload", case_http_multipart),
] + [(f"http response: {name}", response_case(script, ok, status, extra))
     for name, script, ok, status, extra in RESPONSES] + [
    ("async socket session", case_async_session),
    ("SendAll waits while the peer reads nothing", case_send_all_waits),
    ("the answer's wait is not extended by sending", case_response_wait),
    ("async socket flooded, the owner reading", flood_case(True)),
    ("async socket flooded, the owner not reading", flood_case(False)),
]


def main():
    checks = Checks()
    if not os.path.exists(EXE):
        checks.check("net_peer_tests.exe is built", False, EXE)
        return checks.result()
    for name, case in CASES:
        if checks.wanted(name):
            checks.case(name, case)
    return checks.result()


if __name__ == "__main__":
    sys.exit(main())
