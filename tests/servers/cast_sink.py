#!/usr/bin/env python3
"""The cast source server's side of the stream push, for tests: raw TCP on 127.0.0.1.

The push is one open-ended HTTP POST (no Content-Length): the stream header, the data pages and
"END " when the broadcast stops; the studio never reads a reply. The sink takes one connection,
checks the request head, keeps the body and splits off the final "END ".

From Python:  sys.path.insert(0, <tests/servers>); import cast_sink
              with cast_sink.Sink(mode="take") as sink: ... sink.port ...; sink.wait(); sink.stream
Modes:
  take       read until the client closes (the default)
  refuse     no listener on the port: connecting is refused
  close:N    close the connection after N body bytes (a relay that goes away)
  stall      read the head, then nothing more until released or the lifetime ends
  talk:N     as take, while sending N bytes back (a relay that talks back); `talked` counts them
  relay      as take, while serving the stream to players by HTTP GET on 127.0.0.1 (`get_port`):
             each gets the stream header (the HeaderLen cookie's bytes), then the pages from the
             newest page on which a video key frame begins (a player that joins mid-picture shows
             damage), less the rest of any packet begun before it, as they come, until the push
             ends; at most MAX_PLAYERS at once (more get 503), `players` counts those served and
             `behind` says how many bytes the slowest one has yet to take
The body grows in place (a bytearray): the relay keeps up with any rate the studio pushes.
Run:   python3 cast_sink.py [--mode MODE] [--out FILE] [--lifetime SECONDS] [--get-port N]
       prints "PORT <n>" (and "GET <n>" in relay mode), then at the end one JSON line with the
       head, the checks and the sizes; --out gets the body without "END ".
Every wait has a time-out and the sink a lifetime (default 60 s).
"""
import argparse
import json
import re
import socket
import sys
import threading
import time

LIFETIME = 60.0
IO_TIMEOUT = 20.0
END_MARKER = b"END "
REQUEST_LINE = "POST /CAST HTTP/1.1"
USER_AGENT = "ZEVCAST/1.0"
COOKIE = re.compile(r"^HeaderLen=(\d+)(?:;CastID=(.*))?$")
MAX_PLAYERS = 8
PAGE = b"OggS"


class Sink:
    def __init__(self, mode="take", lifetime=LIFETIME, request_line=REQUEST_LINE, get_port=0):
        self.mode, _, count = mode.partition(":")
        self.close_after = int(count) if count else None
        self.request_line = request_line
        self.deadline = time.monotonic() + lifetime
        self.head = None          # the request head as text (latin-1), without the empty line
        self.raw_head = b""
        self.body = bytearray()   # everything after the head, grown in place
        self.problems = []        # what the head got wrong
        self.header_len = None    # the HeaderLen cookie
        self.cast_id = None
        self.error = None
        self.talked = 0           # bytes sent back in talk mode
        self.done = threading.Event()
        self._released = threading.Event()
        self._listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        if self.mode == "stall":
            # A small window (the accepted socket inherits it), so that the pusher soon finds the
            # connection full.
            self._listener.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        self._listener.bind(("127.0.0.1", 0))
        self.port = self._listener.getsockname()[1]
        if self.mode != "refuse":
            self._listener.listen(1)
            # A relay waits for a studio the member starts by hand as long as it lives.
            self._listener.settimeout(lifetime if self.mode == "relay" else IO_TIMEOUT)
        self._thread = threading.Thread(target=self._run, daemon=True)
        self.players = 0          # players served in relay mode
        self.playing = 0          # of them, those connected now
        self._players_lock = threading.Lock()
        self._behind = {}         # player -> bytes of the body it has yet to take
        # The data pages the push has brought, for players to join at: (offset, end, serial,
        # continued, key frame begins), and how far the body has been read for them.
        self.pages = []
        self._scanned = None
        self._video = None
        self._get = None
        if self.mode == "relay":
            self._get = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            self._get.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            self._get.bind(("127.0.0.1", get_port))
            self._get.listen(MAX_PLAYERS)
            self._get.settimeout(0.5)
            self.get_port = self._get.getsockname()[1]

    # The body as the studio meant it: without the final "END ".
    @property
    def ended(self):
        return self.body.endswith(END_MARKER)

    @property
    def stream(self):
        return bytes(self.body[:-len(END_MARKER)] if self.ended else self.body)

    @property
    def behind(self):
        """Bytes the slowest player now connected has yet to take (0 without players)."""
        with self._players_lock:
            return max(self._behind.values(), default=0)

    def __enter__(self):
        self._thread.start()
        if self._get is not None:
            threading.Thread(target=self._accept_players, daemon=True).start()
        return self

    def __exit__(self, *exc):
        self.stop()

    def wait(self, timeout=IO_TIMEOUT):
        return self.done.wait(timeout)

    def release(self):
        """Lets a stalled sink go on reading."""
        self._released.set()

    def stop(self):
        self._released.set()
        self._thread.join(IO_TIMEOUT)
        self._listener.close()
        if self._get is not None:
            self._get.close()

    def _left(self):
        return max(0.0, self.deadline - time.monotonic())

    def _run(self):
        try:
            if self.mode == "refuse":
                self._released.wait(self._left())
                return
            conn, _ = self._listener.accept()
            with conn:
                conn.settimeout(IO_TIMEOUT)
                self._serve(conn)
        except OSError as e:
            self.error = f"{type(e).__name__}: {e}"
        finally:
            self.done.set()

    def _take(self, conn):
        if time.monotonic() > self.deadline:
            raise TimeoutError("sink lifetime over")
        conn.settimeout(min(IO_TIMEOUT, self._left() + 0.1))
        return conn.recv(65536)

    def _serve(self, conn):
        data = b""
        while b"\r\n\r\n" not in data:
            chunk = self._take(conn)
            if not chunk:
                self.problems.append("closed before the end of the head")
                return
            data += chunk
        end = data.index(b"\r\n\r\n")
        self.raw_head = data[:end]
        self.head = self.raw_head.decode("latin-1")
        self.body = bytearray(data[end + 4:])
        self._check_head()
        if self.mode == "relay":
            self._scan()
        if self.mode == "talk":
            threading.Thread(target=self._talk, args=(conn, self.close_after), daemon=True).start()
            self.close_after = None
        if self.mode == "stall":
            self._released.wait(self._left())
        while True:
            if self.close_after is not None and len(self.body) >= self.close_after:
                return  # leaving the block closes the connection under the pusher
            chunk = self._take(conn)
            if not chunk:
                return
            self.body.extend(chunk)
            if self.mode == "relay":
                self._scan()

    def _scan(self):
        """Notes the data pages the body holds whole by now (header pages name the video stream)."""
        if self.header_len is None:
            return
        if self._scanned is None:
            at = 0
            while at + 27 <= min(len(self.body), self.header_len):
                segments = self.body[at + 26]
                size = 27 + segments + sum(self.body[at + 27:at + 27 + segments])
                first = self.body[at + 27 + segments:at + 27 + segments + 6]
                if self.body[at + 5] & 2 and first == b"\x01video":
                    self._video = bytes(self.body[at + 14:at + 18])
                at += size
            if len(self.body) < self.header_len:
                return
            self._scanned = self.header_len
        body, at = self.body, self._scanned
        while at + 27 <= len(body) and body[at:at + 4] == PAGE:
            segments = body[at + 26]
            if at + 27 + segments > len(body):
                break
            end = at + 27 + segments + sum(body[at + 27:at + 27 + segments])
            if end > len(body):
                break
            serial = bytes(body[at + 14:at + 18])
            continued = bool(body[at + 5] & 1)
            key = (serial == self._video and not continued and end > at + 27 + segments and
                   body[at + 27 + segments] & 0x09 == 0x08)
            self.pages.append((at, end, serial, continued, key))
            at = end
        self._scanned = at

    def _talk(self, conn, count):
        chunk = b"t" * 65536
        try:
            while self.talked < count and time.monotonic() < self.deadline:
                conn.sendall(chunk[:count - self.talked])
                self.talked += min(len(chunk), count - self.talked)
        except OSError:
            pass

    def _accept_players(self):
        while time.monotonic() < self.deadline and not self._released.is_set():
            try:
                conn, _ = self._get.accept()
            except socket.timeout:
                continue
            except OSError:
                return
            with self._players_lock:
                full = self.playing >= MAX_PLAYERS
                if not full:
                    self.playing += 1
                    self.players += 1
            if full:
                with conn:
                    conn.sendall(b"HTTP/1.0 503 Service Unavailable\r\nContent-Length: 0\r\n\r\n")
                continue
            threading.Thread(target=self._play, args=(conn,), daemon=True).start()

    def _play(self, conn):
        try:
            with conn:
                conn.settimeout(IO_TIMEOUT)
                request = b""
                while b"\r\n\r\n" not in request and len(request) < 8192:
                    chunk = conn.recv(4096)
                    if not chunk:
                        return
                    request += chunk
                if not request.startswith(b"GET "):
                    conn.sendall(b"HTTP/1.0 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n")
                    return
                # A player needs the stream header first: wait for the push to bring it whole.
                while not self._relay_over() and (self.header_len is None or len(self.body) < self.header_len):
                    time.sleep(0.05)
                if self.header_len is None or len(self.body) < self.header_len:
                    conn.sendall(b"HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n")
                    return
                conn.sendall(b"HTTP/1.0 200 OK\r\nContent-Type: application/ogg\r\nCache-Control: no-cache\r\n\r\n")
                conn.sendall(bytes(self.body[:self.header_len]))
                # The data joins at the newest page on which a video key frame begins (any page of
                # a stream without video); then each stream from its first page that begins a
                # packet.
                index = None
                while index is None and not self._relay_over():
                    pages = len(self.pages)
                    keys = [i for i in range(pages) if self.pages[i][4]] if self._video else range(pages)
                    index = keys[-1] if keys else None
                    if index is None:
                        time.sleep(0.05)
                fresh = set()
                while index is not None:
                    known = len(self.pages)
                    if index < known:
                        start = index
                        while index < known:
                            _, _, serial, continued, _ = self.pages[index]
                            if serial not in fresh and continued:
                                break
                            fresh.add(serial)
                            index += 1
                        if index > start:
                            at, end = self.pages[start][0], self.pages[index - 1][1]
                            with self._players_lock:
                                self._behind[conn] = self.pages[known - 1][1] - at
                            conn.sendall(self.body[at:end])
                        else:
                            index += 1  # the rest of a packet this player has no start of
                    elif self._relay_over():
                        return
                    else:
                        with self._players_lock:
                            self._behind[conn] = 0
                        time.sleep(0.05)
        except OSError:
            pass
        finally:
            with self._players_lock:
                self.playing -= 1
                self._behind.pop(conn, None)

    def _relay_over(self):
        return self.done.is_set() or time.monotonic() > self.deadline

    def _check_head(self):
        lines = self.head.split("\r\n")
        if lines[0] != self.request_line:
            self.problems.append(f"request line {lines[0]!r}")
        fields = {}
        for line in lines[1:]:
            name, colon, value = line.partition(": ")
            if not colon:
                self.problems.append(f"header line {line!r}")
            fields[name.lower()] = value
        if fields.get("user-agent") != USER_AGENT:
            self.problems.append(f"User-Agent {fields.get('user-agent')!r}")
        if "content-length" in fields:
            self.problems.append("a Content-Length on an open-ended push")
        match = COOKIE.match(fields.get("cookie", ""))
        if not match:
            self.problems.append(f"Cookie {fields.get('cookie')!r}")
        else:
            self.header_len = int(match.group(1))
            self.cast_id = match.group(2)

    def report(self):
        return {"head": self.head, "problems": self.problems, "header_len": self.header_len,
                "cast_id": self.cast_id, "body_bytes": len(self.body), "ended": self.ended,
                "error": self.error, "players": self.players}


def main(argv=None):
    parser = argparse.ArgumentParser(description="cast source sink for tests (127.0.0.1 only)")
    parser.add_argument("--mode", default="take")
    parser.add_argument("--out")
    parser.add_argument("--lifetime", type=float, default=LIFETIME)
    parser.add_argument("--get-port", type=int, default=0)
    args = parser.parse_args(argv)
    with Sink(args.mode, args.lifetime, get_port=args.get_port) as sink:
        print(f"PORT {sink.port}", flush=True)
        if args.mode == "relay":
            print(f"GET {sink.get_port}", flush=True)
        sink.wait(args.lifetime + 1)
    if args.out:
        with open(args.out, "wb") as f:
            f.write(sink.stream)
    print(json.dumps(sink.report()), flush=True)
    return 0 if not sink.problems and sink.error is None else 1


if __name__ == "__main__":
    sys.exit(main())
