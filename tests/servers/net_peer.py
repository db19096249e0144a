#!/usr/bin/env python3
"""Scripted TCP peers for the socket tests, on 127.0.0.1 only.

From Python:  sys.path.insert(0, <tests/servers>); import net_peer
              with net_peer.Peer(script) as peer: ... peer.port ... ; peer.received, peer.error
  (receive_buffer=N gives the connection a receive buffer of N bytes: a small window)
A Peer listens on a port the system chooses, serves one connection with its script on a thread
of its own and stops by itself: every wait has a time-out and the whole peer a lifetime.

Scripts (functions of one connected socket and the peer, below):
  echo()                        send back what comes, until the other side closes
  send_close(data)              send data at once, then close
  session(greeting, final, n)   send greeting, take n bytes, then send final and close
  http(pieces, gap)             take a request (head, then a Content-Length body or everything
                                until the client closes), answer with the pieces, waiting gap
                                seconds between them, then take what else comes until the close
  stall(data)                   send data (half a response), then nothing until the client closes
  slow_reader(pause)            read nothing for pause seconds, then everything until the close
  flood(n)                      send n bytes as fast as the other side takes them, then close
  trickle(size, gap)            read size bytes every gap seconds until the close; never answer
  trickle_answer(gap)           take a request head, answer with a status line and then one
                                byte of a header line every gap seconds, never ending the head
Everything received is kept in peer.received (bytes), except what slow_reader, flood and trickle
only count in peer.count; peer.error says what went wrong, if anything; peer.client_closed says
that the client ended the connection while the peer still waited for it or still sent (what a
client's own time-out shows: a peer whose lifetime or wait ran out first leaves it False).
Run as a program, it serves one echo connection and prints "PORT <n>" (a quick manual check).
"""
import socket
import sys
import threading
import time

LIFETIME = 60.0     # a peer never outlives this many seconds
IO_TIMEOUT = 20.0   # longest wait for one read or write


class Peer:
    def __init__(self, script, accept_timeout=30.0, receive_buffer=None):
        self.script = script
        self.received = b""
        self.count = 0
        self.error = None
        self.client_closed = False
        self.done = threading.Event()
        self.deadline = time.monotonic() + LIFETIME
        self._listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        if receive_buffer:
            # Set before listening, so that the connection starts with this small a window.
            self._listener.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_buffer)
        self._listener.bind(("127.0.0.1", 0))
        self._listener.listen(1)
        self._listener.settimeout(accept_timeout)
        self.port = self._listener.getsockname()[1]
        self._thread = threading.Thread(target=self._run, daemon=True)

    def __enter__(self):
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self.stop()

    def stop(self, timeout=IO_TIMEOUT):
        self._thread.join(timeout)
        self._listener.close()

    def wait(self, timeout=IO_TIMEOUT):
        return self.done.wait(timeout)

    def _run(self):
        try:
            conn, _ = self._listener.accept()
        except OSError as e:
            self.error = f"no connection: {e}"
            self.done.set()
            return
        with conn:
            conn.settimeout(IO_TIMEOUT)
            try:
                self.script(conn, self)
            except OSError as e:
                self.error = f"{type(e).__name__}: {e}"
        self.done.set()

    # Helpers for scripts -------------------------------------------------------------------
    def take(self, conn, size=65536):
        """One read; b"" when the other side closed."""
        if time.monotonic() > self.deadline:
            raise TimeoutError("peer lifetime over")
        try:
            data = conn.recv(size)
        except ConnectionResetError:
            self.client_closed = True
            raise
        self.received += data
        if not data:
            self.client_closed = True
        return data

    def take_until_closed(self, conn):
        while self.take(conn):
            pass


def echo():
    def script(conn, peer):
        while True:
            data = peer.take(conn)
            if not data:
                return
            conn.sendall(data)
    return script


def send_close(data):
    def script(conn, peer):
        conn.sendall(data)
    return script


def session(greeting, final, count):
    def script(conn, peer):
        conn.sendall(greeting)
        while len(peer.received) < count:
            if not peer.take(conn):
                raise ConnectionError(f"closed after {len(peer.received)} of {count} bytes")
        conn.sendall(final)
    return script


def split_request(raw):
    """(head text, body bytes) of a raw request; head None when it is not complete."""
    end = raw.find(b"\r\n\r\n")
    if end < 0:
        return None, b""
    return raw[:end + 4].decode("latin-1"), raw[end + 4:]


def content_length(head):
    for line in head.split("\r\n")[1:]:
        name, _, value = line.partition(":")
        if name.strip().lower() == "content-length":
            return int(value.strip())
    return None


def http(pieces, gap=0.0):
    def script(conn, peer):
        head = None
        while head is None:
            if not peer.take(conn):
                break
            head, body = split_request(peer.received)
        if head is not None:
            length = content_length(head)
            if length is None:
                # An open-ended body: the client's close ends the request; nobody reads an answer.
                peer.take_until_closed(conn)
                return
            else:
                while len(split_request(peer.received)[1]) < length:
                    if not peer.take(conn):
                        break
        for i, piece in enumerate(pieces):
            if i and gap:
                time.sleep(gap)     # makes the client see the answer in separate reads
            conn.sendall(piece)
        conn.shutdown(socket.SHUT_WR)
        peer.take_until_closed(conn)
    return script


def stall(data):
    def script(conn, peer):
        peer.take(conn)
        conn.sendall(data)
        peer.take_until_closed(conn)
    return script


def trickle_answer(gap):
    def script(conn, peer):
        while split_request(peer.received)[0] is None:
            if not peer.take(conn):
                return
        conn.sendall(b"HTTP/1.1 200 OK\r\nX-Trickle: ")
        while time.monotonic() < peer.deadline:
            time.sleep(gap)     # the pace of the answer this script stands for
            try:
                conn.sendall(b"x")
            except (BrokenPipeError, ConnectionResetError):
                peer.client_closed = True
                return
            peer.count += 1
    return script


def slow_reader(pause):
    def script(conn, peer):
        time.sleep(pause)   # the slow reader this script stands for
        while True:
            data = conn.recv(1 << 20)
            if not data:
                return
            peer.count += len(data)
    return script


def trickle(size, gap):
    def script(conn, peer):
        while time.monotonic() < peer.deadline:
            try:
                data = conn.recv(size)
            except ConnectionResetError:
                data = b""
            if not data:
                peer.client_closed = True
                return
            peer.count += len(data)
            time.sleep(gap)     # the slow, steady reader this script stands for
    return script


def flood(n):
    def script(conn, peer):
        block = bytes(range(256)) * 256
        while peer.count < n:
            piece = block[:min(len(block), n - peer.count)]
            conn.sendall(piece)
            peer.count += len(piece)
    return script


if __name__ == "__main__":
    with Peer(echo()) as p:
        print(f"PORT {p.port}", flush=True)
        p.wait(LIFETIME)
    sys.exit(0)
