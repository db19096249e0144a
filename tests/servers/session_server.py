#!/usr/bin/env python3
"""A session server for tests and the demo: the studio's session protocol on 127.0.0.1 only.

Run:   python3 session_server.py (--auto | --script FILE) [--port 0] [--port-file FILE] [--log FILE]
                                 [--lifetime SECONDS] [--io-timeout SECONDS]
  --port        port to listen on; 0 (the default) lets the system choose one
  --port-file   write the chosen port there (written whole, then renamed into place)
  --log         append one JSON line per request line received and per connection opened or closed
  --lifetime    stop by itself after this many seconds (default 120); SIGTERM stops it too
  --io-timeout  longest wait for one read in script mode (default 20 s), for an idle connection in
                auto mode (default 150 s: a casting studio pings every 60 s)
The first line on stdout is "PORT <n>" once the server accepts connections; the last is
"DONE <json>" with {"ok", "failures", "connections", "requests"}. The exit code is 0 when every
expectation of the script held.

Lines: fields separated by commas, ending in CR LF, UTF-8. A field is written between double quotes
when it holds a comma, CR or LF or starts with a double quote; inside, backslash escapes stand for
a double quote, a backslash, LF (\\n) and CR (\\r). A request line is decoded as strict UTF-8 (a
CESU-8 surrogate is an error) and split by those rules; the log entry holds the raw bytes as
latin-1 text ("raw", terminator included), "fields" (command, sequence, payload) or null, and
"error" when the line did not decode or split.

--auto   answers as the service would, each connection on its own thread:
  Auth, SetCastInfo     "<cmd>,<seq>,err_ok"
  StartCast             "StartCast,<seq>,err_ok,<cast id>,<source host>,<source port>"
  Ping, StopCast, other no answer
  --cast-id TEXT (default 1001) --source-host HOST (default 127.0.0.1) --source-port N (default 8000)
  --refuse CMD=WORD     answer CMD with that result word instead (repeatable), e.g. Auth=err_invalidKey
  --silent CMD          never answer CMD (repeatable)
  --stop-after SECONDS  push "StopCast,0,<code>,<text>" this long after an accepted StartCast
  --stop-code N (default 1) --stop-text TEXT (default "stopped by the service")

--script FILE   one connection at a time through a JSON list of steps, each an object:
  {"expect": CMD, "seq": N, "fields": [...] or {"0": ...}}
                 the next request line must be CMD (and sequence N); "fields" checks the payload
                 fields after the sequence, all of them (a list) or some by index (an object).
                 Its sequence becomes "{seq}" in the steps that follow.
  {"reply": ITEM} or {"push": ITEM}     send one item
  {"lines": [ITEM, ...]}                send several items in one write
  {"split": ["text", ...], "pause": S}  send the pieces (raw text) as separate writes, S s apart
  {"raw": "text"} {"garbage": N} {"nul": [...]} {"huge": N}   send that item alone
  {"sleep": S}         pause
  {"drop": true}       close the connection now
  {"wait_close": true} read (and log) until the client closes
  {"accept": true}     close the connection if still open and wait for the next one
 ITEM is a list of fields (quoted where needed, "{seq}" replaced, ending CR LF), "text" (its
 characters U+0000-U+00FF sent as bytes, "{seq}" replaced), {"garbage": N} (N bytes of noise
 without CR, LF or NUL, then CR LF), {"nul": [fields]} (the line, a NUL and junk before its CR LF)
 or {"huge": N} (N bytes of "x" with no line end).
 After the last step the server waits for the client's close, then stops.

From Python:  sys.path.insert(0, <tests/servers>); import session_server
              with session_server.Server(["--script", path]) as s: ... s.port ...
              summary = s.finish(); entries = s.entries()
"""
import argparse
import json
import os
import select
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

LIFETIME = 120.0
IO_TIMEOUT = 20.0
AUTO_IDLE_TIMEOUT = 150.0
MAX_REQUEST = 1 << 20           # a longer request line is an error, not a reason to grow
ESCAPES = {'"': '"', "\\": "\\", "n": "\n", "r": "\r"}


class Malformed(ValueError):
    pass


def split_fields(line):
    """The fields of one line: commas separate them; a field that starts with a double quote runs
    to its closing quote, which must stand last or before a comma."""
    fields = []
    if line == "":
        return fields
    i, n = 0, len(line)
    while True:
        if i < n and line[i] == '"':
            i += 1
            text = []
            while True:
                if i >= n:
                    raise Malformed("a quoted field has no closing quote")
                c = line[i]
                if c == "\\" and i + 1 < n and line[i + 1] in ESCAPES:
                    text.append(ESCAPES[line[i + 1]])
                    i += 2
                elif c == '"':
                    i += 1
                    break
                else:
                    text.append(c)
                    i += 1
            if i < n and line[i] != ",":
                raise Malformed(f"text after a closing quote at {i}")
            fields.append("".join(text))
        else:
            end = line.find(",", i)
            end = n if end < 0 else end
            fields.append(line[i:end])
            i = end
        if i >= n:
            return fields
        i += 1      # the comma; one at the very end gives an empty last field


def quote_field(text):
    if not (text.startswith('"') or any(c in text for c in ",\r\n")):
        return text
    for plain, escaped in (("\\", "\\\\"), ('"', '\\"'), ("\n", "\\n"), ("\r", "\\r")):
        text = text.replace(plain, escaped)
    return f'"{text}"'


def encode_line(fields):
    return (",".join(quote_field(str(f)) for f in fields) + "\r\n").encode("utf-8")


def parse_request(raw):
    """(fields or None, error or None) of one raw request line (terminator included)."""
    body = raw[:-2] if raw.endswith(b"\r\n") else raw.rstrip(b"\r\n")
    try:
        text = body.decode("utf-8")
    except UnicodeDecodeError as e:
        return None, f"utf-8: {e}"
    try:
        return split_fields(text), None
    except Malformed as e:
        return None, f"csv: {e}"


class Log:
    """Entries in memory and, when a path is given, one JSON line each in the file."""

    def __init__(self, path):
        self.path = path
        self.lock = threading.Lock()
        self.requests = 0

    def write(self, entry):
        with self.lock:
            if "raw" in entry:
                self.requests += 1
            if self.path:
                with open(self.path, "a", encoding="utf-8") as f:
                    f.write(json.dumps(entry, ensure_ascii=True) + "\n")


class Connection:
    """One accepted client: line reading with time-outs, writing, and the log."""

    def __init__(self, sock, number, log, deadline, io_timeout):
        self.sock = sock
        self.number = number
        self.log = log
        self.deadline = deadline
        self.io_timeout = io_timeout
        self.pending = b""
        self.closed_by_client = False
        self.open = True
        log.write({"conn": number, "event": "open"})

    def read_line(self):
        """The next request line as a log entry; None when the client closed or the wait ran out
        (self.closed_by_client tells which)."""
        while b"\n" not in self.pending:
            if len(self.pending) > MAX_REQUEST:
                raise ConnectionError(f"a request line longer than {MAX_REQUEST} bytes")
            wait = min(self.io_timeout, self.deadline - time.monotonic())
            if wait <= 0:
                return None
            ready, _, _ = select.select([self.sock], [], [], wait)
            if not ready:
                return None
            data = self.sock.recv(65536)
            if not data:
                self.closed_by_client = True
                return None
            self.pending += data
        end = self.pending.index(b"\n") + 1
        raw, self.pending = self.pending[:end], self.pending[end:]
        fields, error = parse_request(raw)
        entry = {"conn": self.number, "raw": raw.decode("latin-1"), "fields": fields}
        if error:
            entry["error"] = error
        self.log.write(entry)
        return entry

    def send(self, data):
        self.sock.sendall(data)

    def close(self):
        if self.open:
            self.open = False
            try:
                self.sock.close()
            finally:
                self.log.write({"conn": self.number, "event": "closed",
                                "by": "client" if self.closed_by_client else "server"})


# --- items and steps of a script ----------------------------------------------------------------

def fill(text, seq):
    return text.replace("{seq}", str(seq))


def item_bytes(item, seq):
    if isinstance(item, list):
        return encode_line([fill(str(f), seq) for f in item])
    if isinstance(item, str):
        return fill(item, seq).encode("latin-1")
    if "garbage" in item:
        noise = bytes(b for b in range(1, 256) if b not in (10, 13))
        count = int(item["garbage"])
        return (noise * (count // len(noise) + 1))[:count] + b"\r\n"
    if "nul" in item:
        return item_bytes(item["nul"], seq)[:-2] + b"\x00 junk after the zero\r\n"
    if "huge" in item:
        return b"x" * int(item["huge"])
    raise ValueError(f"unknown item {item!r}")


def check_expect(step, entry):
    """What is wrong with the request against an expect step; None when it matches."""
    if entry is None:
        return f"expected {step['expect']}, got no request"
    fields = entry["fields"]
    if fields is None:
        return f"expected {step['expect']}, got a bad line ({entry.get('error')}): {entry['raw']!r}"
    if len(fields) < 2 or fields[0] != step["expect"]:
        return f"expected {step['expect']}, got {entry['raw']!r}"
    if "seq" in step and fields[1] != str(step["seq"]):
        return f"expected {step['expect']} number {step['seq']}, got {fields[1]}"
    wanted, payload = step.get("fields"), fields[2:]
    if isinstance(wanted, list) and payload != wanted:
        return f"{step['expect']} payload {payload!r}, expected {wanted!r}"
    if isinstance(wanted, dict):
        for index, value in wanted.items():
            i = int(index)
            if i >= len(payload) or payload[i] != value:
                got = payload[i] if i < len(payload) else None
                return f"{step['expect']} field {i} is {got!r}, expected {value!r}"
    return None


class ScriptServer:
    def __init__(self, listener, steps, log, deadline, io_timeout):
        self.listener = listener
        self.steps = steps
        self.log = log
        self.deadline = deadline
        self.io_timeout = io_timeout
        self.failures = []
        self.connections = 0
        self.conn = None
        self.seq = 0

    def accept(self):
        if self.conn:
            self.conn.close()
            self.conn = None
        wait = min(self.io_timeout, self.deadline - time.monotonic())
        ready, _, _ = select.select([self.listener], [], [], max(wait, 0))
        if not ready:
            self.failures.append("no connection came")
            return False
        sock, _ = self.listener.accept()
        self.connections += 1
        self.conn = Connection(sock, self.connections, self.log, self.deadline, self.io_timeout)
        return True

    def run(self):
        if self.steps and not self.accept():
            return
        for number, step in enumerate(self.steps, 1):
            try:
                if not self.step(step):
                    break
            except OSError as e:
                self.failures.append(f"step {number} {json.dumps(step)[:80]}: {type(e).__name__}: {e}")
                break
        if self.conn:
            if self.conn.open and not self.conn.closed_by_client:
                self.wait_close()
            self.conn.close()

    def wait_close(self):
        while self.conn.read_line() is not None:
            pass
        return self.conn.closed_by_client

    def need_conn(self, step):
        if self.conn is None or not self.conn.open:
            self.failures.append(f"no open connection for {json.dumps(step)[:80]}")
            return False
        return True

    def step(self, step):
        """Runs one step; False ends the script."""
        if "accept" in step:
            return self.accept()
        if "sleep" in step:
            time.sleep(float(step["sleep"]))   # a pause the script asks for
            return True
        if not self.need_conn(step):
            return False
        conn = self.conn
        if "expect" in step:
            entry = conn.read_line()
            problem = check_expect(step, entry)
            if problem:
                self.failures.append(problem)
                return entry is not None
            self.seq = int(entry["fields"][1]) if entry["fields"][1].lstrip("-").isdigit() else 0
        elif "reply" in step or "push" in step:
            conn.send(item_bytes(step.get("reply", step.get("push")), self.seq))
        elif "lines" in step:
            conn.send(b"".join(item_bytes(item, self.seq) for item in step["lines"]))
        elif "split" in step:
            for i, piece in enumerate(step["split"]):
                if i:
                    time.sleep(float(step.get("pause", 0.3)))   # makes the client read twice
                conn.send(item_bytes(piece, self.seq))
        elif any(k in step for k in ("raw", "garbage", "nul", "huge")):
            key = next(k for k in ("raw", "garbage", "nul", "huge") if k in step)
            conn.send(item_bytes(step[key] if key == "raw" else {key: step[key]}, self.seq))
        elif "drop" in step:
            conn.close()
        elif "wait_close" in step:
            if not self.wait_close():
                self.failures.append("the client did not close")
        else:
            self.failures.append(f"unknown step {json.dumps(step)[:80]}")
            return False
        return True


# --- auto mode -------------------------------------------------------------------------------------

class AutoServer:
    def __init__(self, listener, args, log, deadline):
        self.listener = listener
        self.args = args
        self.log = log
        self.deadline = deadline
        self.refuse = {k.lower(): v for k, v in (r.split("=", 1) for r in args.refuse)}
        self.silent = {s.lower() for s in args.silent}
        self.connections = 0
        self.stopping = threading.Event()

    def run(self):
        threads = []
        while not self.stopping.is_set() and time.monotonic() < self.deadline:
            ready, _, _ = select.select([self.listener], [], [], 0.2)
            if not ready:
                continue
            sock, _ = self.listener.accept()
            self.connections += 1
            conn = Connection(sock, self.connections, self.log, self.deadline, self.args.io_timeout)
            t = threading.Thread(target=self.serve, args=(conn,), daemon=True)
            t.start()
            threads.append(t)
        for t in threads:
            t.join(1.0)

    def answer(self, command, seq):
        key = command.lower()
        if key in self.silent:
            return None
        word = self.refuse.get(key, "err_ok")
        if key in ("auth", "setcastinfo"):
            return [command, seq, word]
        if key == "startcast":
            if word.lower() != "err_ok":
                return [command, seq, word]
            return [command, seq, word, self.args.cast_id, self.args.source_host, self.args.source_port]
        return None

    def serve(self, conn):
        stop_at = None
        try:
            while not self.stopping.is_set():
                now = time.monotonic()
                if stop_at is not None and now >= stop_at:
                    conn.send(encode_line(["StopCast", 0, self.args.stop_code, self.args.stop_text]))
                    stop_at = None
                conn.io_timeout = self.args.io_timeout if stop_at is None else \
                    min(self.args.io_timeout, max(0.01, stop_at - now))
                entry = conn.read_line()
                if entry is None:
                    if conn.closed_by_client or stop_at is None:
                        break       # closed, or idle too long
                    continue
                fields = entry["fields"]
                if not fields or len(fields) < 2:
                    continue
                reply = self.answer(fields[0], fields[1])
                if reply:
                    conn.send(encode_line(reply))
                    accepted = fields[0].lower() == "startcast" and reply[2].lower() == "err_ok"
                    if accepted and self.args.stop_after is not None:
                        stop_at = time.monotonic() + self.args.stop_after
        except OSError:
            pass
        finally:
            conn.close()


# --- running ---------------------------------------------------------------------------------------

def main(argv=None):
    parser = argparse.ArgumentParser(description="Session server for tests (127.0.0.1 only)")
    mode = parser.add_mutually_exclusive_group(required=True)
    mode.add_argument("--auto", action="store_true")
    mode.add_argument("--script")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--port-file")
    parser.add_argument("--log")
    parser.add_argument("--lifetime", type=float, default=LIFETIME)
    parser.add_argument("--io-timeout", type=float)
    parser.add_argument("--cast-id", default="1001")
    parser.add_argument("--source-host", default="127.0.0.1")
    parser.add_argument("--source-port", type=int, default=8000)
    parser.add_argument("--refuse", action="append", default=[], metavar="CMD=WORD")
    parser.add_argument("--silent", action="append", default=[], metavar="CMD")
    parser.add_argument("--stop-after", type=float)
    parser.add_argument("--stop-code", type=int, default=1)
    parser.add_argument("--stop-text", default="stopped by the service")
    args = parser.parse_args(argv)
    if any("=" not in r for r in args.refuse):
        parser.error("--refuse takes CMD=WORD")
    if args.io_timeout is None:
        args.io_timeout = AUTO_IDLE_TIMEOUT if args.auto else IO_TIMEOUT
    steps = None
    if args.script:
        with open(args.script, encoding="utf-8") as f:
            steps = json.load(f)

    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", args.port))
    listener.listen(4)
    port = listener.getsockname()[1]
    if args.port_file:
        with open(args.port_file + ".tmp", "w") as f:
            f.write(f"{port}\n")
        os.replace(args.port_file + ".tmp", args.port_file)
    deadline = time.monotonic() + args.lifetime
    log = Log(args.log)
    print(f"PORT {port}", flush=True)

    if steps is not None:
        server = ScriptServer(listener, steps, log, deadline, args.io_timeout)
        signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
        try:
            server.run()
        finally:
            listener.close()
        failures = server.failures
    else:
        server = AutoServer(listener, args, log, deadline)
        signal.signal(signal.SIGTERM, lambda *_: server.stopping.set())
        try:
            server.run()
        finally:
            listener.close()
        failures = []
    summary = {"ok": not failures, "failures": failures, "connections": server.connections,
               "requests": log.requests}
    print("DONE " + json.dumps(summary), flush=True)
    return 0 if not failures else 1


class Server:
    """The server as a child process, for test scripts: `with Server(["--auto"]) as s: s.port`.
    A script given as a list of steps is written to a file of its own."""

    def __init__(self, args, script=None, start_timeout=15.0):
        self._dir = tempfile.TemporaryDirectory(prefix="session-server-")
        self.log_path = os.path.join(self._dir.name, "log.jsonl")
        args = list(args)
        if script is not None:
            path = os.path.join(self._dir.name, "script.json")
            with open(path, "w", encoding="utf-8") as f:
                json.dump(script, f)
            args += ["--script", path]
        cmd = [sys.executable, os.path.abspath(__file__), "--log", self.log_path] + args
        self.proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stdin=subprocess.DEVNULL, text=True)
        ready, _, _ = select.select([self.proc.stdout], [], [], start_timeout)
        line = self.proc.stdout.readline() if ready else ""
        if not line.startswith("PORT "):
            self.stop()
            raise RuntimeError("the session server did not start")
        self.port = int(line.split()[1])
        self.summary = None

    def finish(self, timeout=IO_TIMEOUT + 10):
        """Waits for the server to stop (a script ends by itself; an auto server is told to) and
        returns its summary."""
        if self.summary is None:
            try:
                out, _ = self.proc.communicate(timeout=timeout)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                out, _ = self.proc.communicate()
            done = [l for l in out.splitlines() if l.startswith("DONE ")]
            self.summary = json.loads(done[-1][5:]) if done else {"ok": False, "failures": ["no summary"]}
        return self.summary

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
        return self.finish()

    def entries(self):
        if not os.path.exists(self.log_path):
            return []
        with open(self.log_path, encoding="utf-8") as f:
            return [json.loads(line) for line in f if line.strip()]

    def requests(self):
        return [e for e in self.entries() if "raw" in e]

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()
        self._dir.cleanup()


if __name__ == "__main__":
    sys.exit(main())
