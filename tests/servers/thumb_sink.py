#!/usr/bin/env python3
"""The thumbnail upload page's side, for tests: raw TCP on 127.0.0.1, one multipart POST at a time.

The sink takes the request raw, checks its head line by line (request line, User-Agent, Cookie,
Content-Type with its boundary, Content-Length), reads the body up to the announced length, and
parses a whole body with Python's email parser into its form fields. Each upload becomes a dict in
`uploads`: head lines, header dict, problems, body bytes, `complete` (the announced length came and
the body ends with the closing boundary), `closed_early` (the client went before that), and the
parsed `fields` {name: (filename, bytes)} of a complete body.

From Python:  sys.path.insert(0, <tests/servers>); import thumb_sink
              with thumb_sink.Sink(cookie="CastID=4711;") as sink: ... sink.url ...; sink.wait(1)
Modes:
  ok         answer 200 (the default)
  missing    answer 404
  stall      read the head, then nothing until released (a small receive window fills soon)
  close:N    close the connection after N body bytes
Every wait has a time-out and the sink a lifetime (default 60 s).
"""
import email.parser
import email.policy
import re
import socket
import threading
import time

LIFETIME = 60.0
IO_TIMEOUT = 20.0
PATH = "/upload/thumb.php"
USER_AGENT = "ZEVCAST/1.0"


class Sink:
    def __init__(self, mode="ok", cookie=None, lifetime=LIFETIME):
        self.mode, _, count = mode.partition(":")
        self.close_after = int(count) if count else None
        self.cookie = cookie
        self.deadline = time.monotonic() + lifetime
        self.uploads = []
        self.connections = 0
        self._released = threading.Event()
        self._changed = threading.Condition()
        self._stop = False
        self._listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        if self.mode == "stall":
            self._listener.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        self._listener.bind(("127.0.0.1", 0))
        self._listener.listen(4)
        self._listener.settimeout(0.2)
        self.port = self._listener.getsockname()[1]
        self.url = f"http://127.0.0.1:{self.port}{PATH}"
        self._thread = threading.Thread(target=self._run, daemon=True)

    def __enter__(self):
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self.stop()

    def stop(self):
        self._stop = True
        self._released.set()
        self._thread.join(IO_TIMEOUT + 5)
        self._listener.close()

    def release(self):
        """Lets a stalled upload go on."""
        self._released.set()

    def wait(self, count, timeout=IO_TIMEOUT):
        """Waits until `count` uploads ended (whole or not); True when they did."""
        end = time.monotonic() + timeout
        with self._changed:
            while len([u for u in self.uploads if u.get("done")]) < count:
                left = end - time.monotonic()
                if left <= 0:
                    return False
                self._changed.wait(left)
        return True

    def wait_head(self, timeout=IO_TIMEOUT):
        """Waits until an upload's head has come in whole (in stall mode: the upload is under way and
        stalls from now on); True when it did."""
        end = time.monotonic() + timeout
        with self._changed:
            while not any("raw_head" in u for u in self.uploads):
                left = end - time.monotonic()
                if left <= 0:
                    return False
                self._changed.wait(min(left, 0.1))
        return True

    def wait_connected(self, timeout=IO_TIMEOUT):
        end = time.monotonic() + timeout
        with self._changed:
            while not self.uploads and time.monotonic() < end:
                self._changed.wait(0.1)
        return bool(self.uploads)

    # --- the server's side

    def _run(self):
        while not self._stop and time.monotonic() < self.deadline:
            try:
                conn, _ = self._listener.accept()
            except socket.timeout:
                continue
            except OSError:
                return
            self.connections += 1
            upload = {"done": False, "problems": [], "body": b"", "complete": False, "closed_early": False}
            with self._changed:
                self.uploads.append(upload)
                self._changed.notify_all()
            try:
                conn.settimeout(IO_TIMEOUT)
                self._serve(conn, upload)
            except OSError as e:
                upload["problems"].append(f"{type(e).__name__}: {e}")
            finally:
                conn.close()
                with self._changed:
                    upload["done"] = True
                    self._changed.notify_all()

    def _serve(self, conn, upload):
        data = b""
        while b"\r\n\r\n" not in data:
            chunk = conn.recv(4096)
            if not chunk:
                upload["problems"].append("the head did not end")
                upload["closed_early"] = True
                return
            data += chunk
        raw_head, body = data.split(b"\r\n\r\n", 1)
        upload["raw_head"] = raw_head
        self._check_head(raw_head.decode("latin-1").split("\r\n"), upload)
        length = upload.get("length")
        if self.mode == "stall":
            while not self._released.wait(0.1):
                if self._stop or time.monotonic() > self.deadline:
                    return
        while length is not None and len(body) < length:
            if self.close_after is not None and len(body) >= self.close_after:
                upload["body"] = body
                return
            chunk = conn.recv(65536)
            if not chunk:
                upload["closed_early"] = True
                break
            body += chunk
        upload["body"] = body
        boundary = upload.get("boundary")
        upload["complete"] = (length is not None and len(body) == length and boundary is not None
                              and body.endswith(b"--" + boundary.encode() + b"--\r\n\r\n"))
        if upload["complete"]:
            upload["fields"] = self._parse(upload["headers"]["content-type"], body)
        status = "404 Not Found" if self.mode == "missing" else "200 OK"
        conn.sendall(f"HTTP/1.1 {status}\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok".encode())

    def _check_head(self, lines, upload):
        problems = upload["problems"]
        if lines[0] != f"POST {PATH} HTTP/1.1":
            problems.append(f"request line {lines[0]!r}")
        headers = {}
        for line in lines[1:]:
            name, colon, value = line.partition(":")
            if not colon or not name or name != name.strip():
                problems.append(f"header line {line!r}")
                continue
            if name.lower() in headers:
                problems.append(f"header {name} twice")
            headers[name.lower()] = value.strip()
        upload["headers"] = headers
        if headers.get("user-agent") != USER_AGENT:
            problems.append(f"user agent {headers.get('user-agent')!r}")
        if self.cookie is not None and headers.get("cookie") != self.cookie:
            problems.append(f"cookie {headers.get('cookie')!r}")
        match = re.fullmatch(r"multipart/form-data; boundary=(\S+)", headers.get("content-type", ""))
        if not match:
            problems.append(f"content type {headers.get('content-type')!r}")
        else:
            upload["boundary"] = match.group(1)
        if not re.fullmatch(r"\d+", headers.get("content-length", "")):
            problems.append(f"content length {headers.get('content-length')!r}")
        else:
            upload["length"] = int(headers["content-length"])

    @staticmethod
    def _parse(content_type, body):
        message = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(
            b"Content-Type: " + content_type.encode() + b"\r\n\r\n" + body)
        fields = {}
        for part in message.iter_parts():
            name = part.get_param("name", header="content-disposition")
            fields[name] = (part.get_filename(), part.get_payload(decode=True))
        return fields
