#!/usr/bin/env python3
"""The HTTP GET streaming server under load, on loopback: 500 clients that connect at once are all
admitted; 200 clients read a live stream of a fixed bit rate for 10 s while one more client never
reads. None of the readers may starve (each
gets the stream's rate over the last seconds) and the server's memory must stay flat once every
client is in. The figures are printed.

pipeline_output_tool.exe generate KBPS WINDOW runs the server fed by a stream made on the fly and
prints its memory every second ("pages N mem SECONDS WORKINGSET COMMITTED").
"""
import os
import re
import selectors
import socket
import statistics
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zctest import Checks  # noqa: E402
from test_pipeline_outputs import Tool  # noqa: E402

KBPS = 128
WINDOW = 4              # seconds of stream the server keeps: a short one is full early
READERS = 200
PENDING = READERS       # clients on their way in at a time: all at once
CONNECT_LIMIT = 40.0    # all readers served within this, or the case fails
CROWD = 500             # clients that connect at once; every one must be admitted
RUN_SECONDS = 10.0      # from the moment every reader has had bytes
MEASURE_SECONDS = 5.0   # the last seconds, where every reader must get the stream's rate
REQUEST = b"GET /live HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"


def connect(port):
    """A client on its way in: connected without waiting, so that a connection the full listen
    queue delays (the kernel retries it) holds up nobody."""
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setblocking(False)
    s.connect_ex(("127.0.0.1", port))
    return s


def step(sel, key, events, what):
    """One ready client: once connected it sends its request ("connected"); after that, what it
    reads (None while nothing has come)."""
    s, i = key.fileobj, key.data
    if events & selectors.EVENT_WRITE:
        error = s.getsockopt(socket.SOL_SOCKET, socket.SO_ERROR)
        if error:
            raise AssertionError(f"{what} {i} could not connect: {os.strerror(error)}")
        s.sendall(REQUEST)
        sel.modify(s, selectors.EVENT_READ, i)
        return "connected"
    try:
        chunk = s.recv(65536)
    except BlockingIOError:
        return None
    if not chunk:
        raise AssertionError(f"the server closed {what} {i}")
    return chunk


def case_load(c):
    tool = Tool("generate", KBPS, WINDOW)
    memory = []
    try:
        port = int(tool.expect(r"port (\d+) frame \d+").group(1))
        stalled = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        stalled.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        stalled.settimeout(10)
        stalled.connect(("127.0.0.1", port))
        stalled.sendall(REQUEST)

        sel = selectors.DefaultSelector()
        got = []
        start = time.monotonic()
        running = None  # when every reader had bytes
        mark = None
        while running is None or time.monotonic() - running < RUN_SECONDS:
            now = time.monotonic()
            if running is None and now - start > CONNECT_LIMIT:
                raise AssertionError(f"{sum(1 for g in got if g <= 0)} of {READERS} readers not served "
                                     f"after {CONNECT_LIMIT} s")
            while len(got) < READERS and sum(1 for g in got if g <= 0) < PENDING:
                sel.register(connect(port), selectors.EVENT_WRITE, len(got))
                got.append(-1)
            for key, events in sel.select(0.05):
                got_now = step(sel, key, events, "reader")
                if got_now == "connected":
                    got[key.data] = 0
                elif got_now:
                    got[key.data] += len(got_now)
            now = time.monotonic()
            if running is None and len(got) == READERS and min(got) > 0:
                running = now
                print(f"figures: all {READERS} readers served {running - start:.1f} s after the first connect")
            if running is not None and mark is None and now - running >= RUN_SECONDS - MEASURE_SECONDS:
                mark = (now, list(got))
        elapsed = time.monotonic() - mark[0]
        late = [g - m for g, m in zip(got, mark[1])]
        tool.send("stop")
        tool.expect("stopped")
        for key in list(sel.get_map().values()):
            key.fileobj.close()
        stalled.close()
    finally:
        tool.finish()
    for line in tool.lines:
        m = re.fullmatch(r"pages (\d+) mem (\d+) (\d+) (\d+)", line)
        if m:
            pages, second, working, private = (int(v) for v in m.groups())
            memory.append((second, working, private, pages))

    rate = KBPS * 1000 / 8
    rates = sorted(max(0, b) / elapsed for b in late)
    print(f"figures: {READERS} readers + 1 that never reads, {KBPS} kbit/s, last {elapsed:.1f} s: "
          f"per reader min {rates[0]:.0f} B/s, median {statistics.median(rates):.0f} B/s, max {rates[-1]:.0f} B/s "
          f"(stream {rate:.0f} B/s); total served {sum(got) / 1e6:.1f} MB")
    for second, working, private, pages in memory:
        print(f"figures: t={second:2d} s working set {working / 1e6:6.1f} MB committed {private / 1e6:6.1f} MB "
              f"buffer pages {pages}")
    c.check("no reader starves", rates[0] > 0.6 * rate, f"slowest {rates[0]:.0f} B/s of {rate:.0f}")
    # Memory once every client is in (their send rings have grown to their size) against the end.
    settled = [m for m in memory if m[0] >= memory[-1][0] - RUN_SECONDS + 2]
    c.check("memory figures came", len(settled) >= 4, f"{memory}")
    if len(settled) >= 4:
        first, last = settled[0][2], settled[-1][2]
        c.check("memory stays flat", last - first < max(4e6, 0.1 * first),
                f"committed {first / 1e6:.1f} MB -> {last / 1e6:.1f} MB")


def case_crowd(c):
    """CROWD clients connect at the same moment: every one is admitted and gets the stream's first
    bytes (how fast is the benchmark's to measure; here only a generous bound)."""
    tool = Tool("generate", KBPS, WINDOW)
    sockets = []
    try:
        port = int(tool.expect(r"port (\d+) frame \d+").group(1))
        sel = selectors.DefaultSelector()
        for i in range(CROWD):
            s = connect(port)
            sockets.append(s)
            sel.register(s, selectors.EVENT_WRITE, i)
        served = set()
        start = time.monotonic()
        while len(served) < CROWD and time.monotonic() - start < CONNECT_LIMIT:
            for key, events in sel.select(0.1):
                if step(sel, key, events, "client") not in (None, "connected"):
                    served.add(key.data)
                    sel.unregister(key.fileobj)
        print(f"figures: {len(served)} of {CROWD} clients that connected at once had bytes "
              f"{time.monotonic() - start:.1f} s after the first connect")
        c.check("every client of the crowd is admitted", len(served) == CROWD, f"{len(served)} of {CROWD}")
        tool.send("stop")
        tool.expect("stopped")
    finally:
        for s in sockets:
            s.close()
        tool.finish()


def main():
    c = Checks()
    for case in (case_crowd, case_load):
        try:
            case(c)
        except Exception as e:  # noqa: BLE001 - reported as a failed check
            c.check(case.__name__, False, f"{type(e).__name__}: {e}")
    return c.result()


if __name__ == "__main__":
    sys.exit(main())
