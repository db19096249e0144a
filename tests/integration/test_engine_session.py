#!/usr/bin/env python3
"""The session client against the scripted session server on 127.0.0.1.

Each case starts tests/servers/session_server.py with a script (or in auto mode), runs
session_peer_tests.exe with the server's port and the client's steps, and checks three things: the
client's transcript (its sends and every receiver call), the server's own expectations, and the
request lines as the server read them (raw bytes and fields).
"""
import os
import socket
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zctest import SERVERS_DIR, gtest_passed, program, run_cases, wine_run  # noqa: E402

sys.path.insert(0, SERVERS_DIR)
import session_server  # noqa: E402

EXE = program("session_peer_tests.exe")
RUN_TIMEOUT = 120
ERR_ACCESS = 10013          # WSAEACCES: a host that is not the configured session host
ERR_REFUSED = 10061         # WSAECONNREFUSED


def hexw(text):
    """Text as the client's steps take it: UTF-16 units, four hex digits each."""
    data = text.encode("utf-16-le")
    return "".join(f"{data[i] | data[i + 1] << 8:04x}" for i in range(0, len(data), 2))


def esc(text):
    """Text as the client's transcript prints it."""
    data = text.encode("utf-16-le")
    out = []
    for i in range(0, len(data), 2):
        unit = data[i] | data[i + 1] << 8
        ok = 0x20 <= unit < 0x7F and chr(unit) not in "|\\"
        out.append(chr(unit) if ok else f"\\u{unit:04x}")
    return "".join(out)


def check(cond, text):
    if not cond:
        raise AssertionError(text)


def run_client(steps, port):
    env = dict(os.environ)
    env["ZC_SESSION_PORT"] = str(port)
    env["ZC_SESSION_STEPS"] = " ".join(steps)
    run = wine_run(EXE, "--gtest_filter=SessionPeer.Steps", env=env, text=True, timeout=RUN_TIMEOUT)
    out = run.stdout + run.stderr
    ok = gtest_passed(run, 1)
    calls = [line[5:] for line in run.stdout.splitlines() if line.startswith("CALL ")]
    return ok, out, calls


def converse(steps, script=None, server_args=(), calls=None):
    """Runs the client against a server; checks the client passed, the script held and, when
    given, the transcript. Returns the server's (summary, request entries)."""
    with session_server.Server(list(server_args), script=script) as server:
        ok, out, got = run_client(steps, server.port)
        summary = server.finish() if script is not None else server.stop()
        requests = server.requests()
    check(ok, out)
    check(summary["ok"], f"server: {summary['failures']}\n{out}")
    if calls is not None:
        check(got == calls, "transcript differs:\n  got      " + "\n           ".join(got) +
              "\n  expected " + "\n           ".join(calls))
    return summary, requests


def utf8(text):
    return text.encode("utf-8").decode("latin-1")     # as the server's log holds raw bytes


CONNECTED = ["connect|1", "OnConnect|0"]
STOP_MARK = {"push": ["StopCast", "0", "2"]}       # a line the client answers, after ignored ones
STOP_MARK_CALL = "OnStopCast|2||0"
CAST_FIELDS = ["Evening cast", "12", "hello", "ko", "0", "", "50", "640", "480", "29970", "500000",
               "2", "44100", "4"]


# --- requests as the server reads them -------------------------------------------------------------

def case_auth_fields():
    user, key = "회원𝄞님", "키-Ключ"
    _, requests = converse(
        [f"user:{hexw(user)}", f"key:{hexw(key)}", "connect", "auth", "wait:2"],
        [{"expect": "Auth", "seq": 2, "fields": [key, user]}, {"reply": ["Auth", "{seq}", "err_ok"]}],
        calls=CONNECTED + ["sent|Auth|1", "OnAuth|0|0"])
    # One four-byte sequence for the character outside the BMP, not two three-byte surrogates.
    check(requests[0]["raw"] == utf8(f"Auth,2,{key},{user}\r\n"), requests[0]["raw"])


# (what, cast name, its form on the wire)
CAST_NAMES = [
    ("plain", "Evening cast", "Evening cast"),
    ("comma", "news, live", '"news, live"'),
    ("line feed", "one\ntwo", '"one\\ntwo"'),
    ("carriage return", "one\rtwo", '"one\\rtwo"'),
    ("backslash, sent bare", "C:\\casts", "C:\\casts"),
    ("comma and backslash", "a\\b,c", '"a\\\\b,c"'),
    ("leading quote", '"Quoted" show', '"\\"Quoted\\" show"'),
    ("inner quote, sent bare", 'say "hi" now', 'say "hi" now'),
    ("empty", "", ""),
    ("Korean", "저녁 방송", "저녁 방송"),
]


def case_cast_names():
    steps, script = ["connect"], []
    for _, name, _ in CAST_NAMES:
        steps += [f"name:{hexw(name)}", "info"]
        script += [{"expect": "SetCastInfo", "fields": {"0": name}},
                   {"reply": ["SetCastInfo", "{seq}", "err_ok"]}]
    steps.append(f"wait:{1 + len(CAST_NAMES)}")
    _, requests = converse(steps, script, calls=CONNECTED + ["sent|SetCastInfo|1"] * len(CAST_NAMES) +
                           ["OnSetCastInfo|0|0"] * len(CAST_NAMES))
    for i, (what, _, wire) in enumerate(CAST_NAMES):
        head = utf8(f"SetCastInfo,{i + 2},{wire},12,")
        check(requests[i]["raw"].startswith(head), f"{what}: {requests[i]['raw'][:60]!r}, not {head!r}")


def case_cast_fields():
    private = CAST_FIELDS[:4] + ["5", "pa,ss"] + CAST_FIELDS[6:]
    hidden = CAST_FIELDS[:4] + ["2", ""] + CAST_FIELDS[6:]
    converse(
        ["connect", "style:5", f"pwd:{hexw('pa,ss')}", "start", "style:2", "start", "rate:25/0", "info",
         "wait:4"],
        [{"expect": "StartCast", "seq": 2, "fields": private},
         {"reply": ["StartCast", "{seq}", "err_ok", "c-77", "127.0.0.1", "8000"]},
         {"expect": "StartCast", "seq": 3, "fields": hidden},
         {"reply": ["StartCast", "{seq}", "err_tooManyCast"]},
         # A frame rate without a scale is sent as 0.
         {"expect": "SetCastInfo", "seq": 4, "fields": {"9": "0"}},
         {"reply": ["SetCastInfo", "{seq}", "err_invalidParam"]}],
        calls=CONNECTED + ["sent|StartCast|1", "sent|StartCast|1", "sent|SetCastInfo|1",
                           "OnStartCast|c-77|127.0.0.1|8000|0|0", "OnStartCast|||0|3|0", "OnSetCastInfo|4|0"])


def case_long_comment():
    comment = "한국어 해설, 둘째 \"줄\"\n" * 400
    check(len(comment.encode("utf-8")) > 10000, "the comment is not long enough")
    _, requests = converse(
        ["connect", f"comment:{hexw(comment)}", "info", "wait:2"],
        [{"expect": "SetCastInfo", "fields": {"2": comment}}, {"reply": ["SetCastInfo", "{seq}", "err_ok"]}],
        calls=CONNECTED + ["sent|SetCastInfo|1", "OnSetCastInfo|0|0"])
    check(requests[0]["raw"].endswith(",ko,0,,50,640,480,29970,500000,2,44100,4\r\n"), requests[0]["raw"][-80:])


def case_sequence():
    _, requests = converse(
        ["auth", "ping", "connect", "auth", "start", "info", "stopcast", "ping", "wait:2"],
        [{"expect": "Auth", "seq": 2}, {"expect": "StartCast", "seq": 3, "fields": CAST_FIELDS},
         {"expect": "SetCastInfo", "seq": 4, "fields": CAST_FIELDS},
         {"expect": "StopCast", "seq": 5, "fields": []}, {"expect": "Ping", "seq": 0, "fields": []},
         STOP_MARK],
        calls=["sent|Auth|0", "sent|Ping|0"] + CONNECTED +
        ["sent|Auth|1", "sent|StartCast|1", "sent|SetCastInfo|1", "sent|StopCast|1", "sent|Ping|1", STOP_MARK_CALL])
    check([r["raw"] for r in requests[3:]] == ["StopCast,5\r\n", "Ping,0\r\n"], requests[3:])
    check(len(requests) == 5, f"{len(requests)} requests")


# --- replies: (what, client steps, script, transcript after the connection) -------------------------

QUOTED_TEXT = 'a, "b"\nc\\d'
RESULT_WORDS = [("err_ok", 0), ("err_invalidKey", 1), ("err_prohibitedUser", 2), ("err_tooManyCast", 3),
                ("err_invalidParam", 4), ("err_server#", 5), ("ERR_OK", 0), ("Err_InvalidKey", 1),
                ("err_unknown", -1), ("0", -1)]


def result_words():
    script = []
    for i, (word, _) in enumerate(RESULT_WORDS):
        script += [{"expect": "Auth"}, {"reply": ["AUTH" if i % 2 else "Auth", "{seq}", word]}]
    n = len(RESULT_WORDS)
    return (["connect"] + ["auth"] * n + [f"wait:{1 + n}"], script,
            ["sent|Auth|1"] * n + [f"OnAuth|{code}|0" for _, code in RESULT_WORDS])


REPLIES = [
    ("Auth with each result word, in any case", *result_words()),
    ("replies that no request waits for, and a duplicate, are ignored",
     ["connect", "auth", "wait:3"],
     [{"expect": "Auth"}, {"push": ["Auth", "9", "err_ok"]},
      # The number is pending, but as Auth: ignored, and the Auth stays pending.
      {"push": ["StartCast", "{seq}", "err_ok", "x", "h", "1"]},
      {"reply": ["Auth", "{seq}", "err_invalidKey"]}, {"reply": ["Auth", "{seq}", "err_ok"]}, STOP_MARK],
     ["sent|Auth|1", "OnAuth|1|0", STOP_MARK_CALL]),
    ("short replies take their request and call nothing",
     ["connect", "auth", "start", "wait:2"],
     [{"expect": "Auth"}, {"expect": "StartCast"},
      {"reply": ["Auth", "2"]}, {"reply": ["StartCast", "3", "err_ok", "c-1", "127.0.0.1"]},
      {"reply": ["Auth", "2", "err_ok"]}, {"reply": ["StartCast", "3", "err_ok", "c-1", "127.0.0.1", "8000"]},
      STOP_MARK],
     ["sent|Auth|1", "sent|StartCast|1", STOP_MARK_CALL]),
    ("server StopCast: code 1 with its text, other codes without",
     ["connect", "wait:4"],
     [{"push": ["StopCast", "0", "1"]}, {"push": ["StopCast", "0", "1", "방송 종료"]},
      {"push": ["StopCast", "0", "2", "not shown"]}, {"push": ["stopcast", "7", "3"]}],
     [f"OnStopCast|1|{esc('방송 종료')}|0", "OnStopCast|2||0", "OnStopCast|3||0"]),
    ("quoted fields hold commas, quotes and escapes",
     ["connect", "start", "wait:3"],
     [{"expect": "StartCast"}, {"reply": ["StartCast", "{seq}", "err_ok", "id,1", "127.0.0.1", "8000"]},
      {"push": ["StopCast", "0", "1", QUOTED_TEXT]}],
     ["sent|StartCast|1", "OnStartCast|id,1|127.0.0.1|8000|0|0", f"OnStopCast|1|{esc(QUOTED_TEXT)}|0"]),
    ("two lines in one write",
     ["connect", "auth", "wait:3"],
     [{"expect": "Auth"}, {"lines": [["Auth", "{seq}", "err_ok"], ["StopCast", "0", "2"]]}],
     ["sent|Auth|1", "OnAuth|0|0", STOP_MARK_CALL]),
    ("three lines in one write",
     ["connect", "auth", "start", "wait:4"],
     [{"expect": "Auth"}, {"expect": "StartCast"},
      {"lines": [["Auth", "2", "err_ok"], ["StartCast", "3", "err_ok", "c-3", "127.0.0.1", "9000"],
                 ["StopCast", "0", "2"]]}],
     ["sent|Auth|1", "sent|StartCast|1", "OnAuth|0|0", "OnStartCast|c-3|127.0.0.1|9000|0|0", STOP_MARK_CALL]),
    ("a line split over writes",
     ["connect", "auth", "wait:2"],
     [{"expect": "Auth"}, {"split": ["Au", "th,{seq},er", "r_ok\r\n"], "pause": 0.3}],
     ["sent|Auth|1", "OnAuth|0|0"]),
    ("CR, LF and CR LF endings",
     ["connect", "auth", "auth", "auth", "wait:4"],
     [{"expect": "Auth"}, {"expect": "Auth"}, {"expect": "Auth"},
      {"raw": "Auth,2,err_ok\r"}, {"raw": "Auth,3,err_invalidKey\n"}, {"raw": "Auth,4,err_server#\r\n"}],
     ["sent|Auth|1"] * 3 + ["OnAuth|0|0", "OnAuth|1|0", "OnAuth|5|0"]),
    ("a receiver that closes on a reply hears nothing of the line behind it",
     ["close-on:OnAuth", "connect", "auth", "wait:2"],
     [{"expect": "Auth"}, {"lines": [["Auth", "{seq}", "err_ok"], ["StopCast", "0", "2"]]}],
     ["sent|Auth|1", "OnAuth|0|0"]),
    # --- faults
    ("a 1 MB burst of tiny lines around the replies",
     ["connect", "auth", "wait:3", "max-buffer:65536"],
     [{"expect": "Auth"},
      {"lines": ["a\n" * 300000, ["Auth", "{seq}", "err_ok"], "\r\n" * 100000 + "b\r" * 100000, STOP_MARK["push"]]}],
     ["sent|Auth|1", "OnAuth|0|0", STOP_MARK_CALL]),
    ("noise and a zero byte before valid lines",
     ["connect", "auth", "wait:3"],
     # The zero cuts only its own line: what stands before it is still the Auth reply.
     [{"expect": "Auth"}, {"lines": [{"garbage": 300}, {"nul": ["Auth", "{seq}", "err_invalidKey"]},
                                     ["StopCast", "0", "2"]]}],
     ["sent|Auth|1", "OnAuth|1|0", STOP_MARK_CALL]),
    ("a 1 MB line without end, then a valid line",
     ["connect", "auth", "wait:2", "max-buffer:65536"],
     [{"expect": "Auth"}, {"huge": 1 << 20}, {"raw": "\r\n"}, {"reply": ["Auth", "{seq}", "err_ok"]}],
     ["sent|Auth|1", "OnAuth|0|0"]),
    ("the server drops the connection inside a line",
     ["connect", "auth", "wait-close"],
     [{"expect": "Auth"}, {"raw": "Auth,{seq},err_"}, {"drop": True}],
     ["sent|Auth|1", "OnClose|0"]),
    ("Close, then Connect again: the numbers go on and an old reply is not taken",
     ["connect", "auth", "wait:2", "close", "connect", "auth", "wait:4"],
     [{"expect": "Auth", "seq": 2}, {"reply": ["Auth", "{seq}", "err_ok"]}, {"wait_close": True},
      {"accept": True}, {"expect": "Auth", "seq": 3}, {"reply": ["Auth", "2", "err_ok"]},
      {"reply": ["Auth", "{seq}", "err_invalidKey"]}],
     ["sent|Auth|1", "OnAuth|0|0"] + CONNECTED + ["sent|Auth|1", "OnAuth|1|0"]),
]


def reply_case(steps, script, calls):
    def case():
        converse(steps, script, calls=CONNECTED + calls)
    return case


def case_foreign_host():
    summary, _ = converse(
        ["host:localhost", "connect", "host:127.0.0.1", "connect", "auth", "wait:2"],
        [{"expect": "Auth", "seq": 2}, {"reply": ["Auth", "{seq}", "err_ok"]}],
        calls=[f"connect|0|{ERR_ACCESS}"] + CONNECTED + ["sent|Auth|1", "OnAuth|0|0"])
    check(summary["connections"] == 1, summary)


def case_refused_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
    ok, out, calls = run_client(["connect", "auth"], port)
    check(ok, out)
    check(calls == ["connect|1", f"OnConnect|{ERR_REFUSED}", "sent|Auth|0"], calls)


def case_auto_mode():
    summary, requests = converse(
        ["connect", "auth", "start", "info", "ping", "wait:5"], None,
        ["--auto", "--cast-id", "c-9", "--source-port", "8123", "--stop-after", "0.5", "--stop-text", "bye, now"],
        calls=CONNECTED + ["sent|Auth|1", "sent|StartCast|1", "sent|SetCastInfo|1", "sent|Ping|1",
                           "OnAuth|0|0", "OnStartCast|c-9|127.0.0.1|8123|0|0", "OnSetCastInfo|0|0",
                           "OnStopCast|1|bye, now|0"])
    check([r["fields"][0] for r in requests] == ["Auth", "StartCast", "SetCastInfo", "Ping"], requests)


def case_auto_options():
    """The refusing and silent answers and the strict reading, with a plain Python client."""
    args = ["--auto", "--refuse", "Auth=err_invalidKey", "--silent", "SetCastInfo"]
    with session_server.Server(args) as server:
        with socket.create_connection(("127.0.0.1", server.port), timeout=10) as conn:
            # A CESU-8 surrogate pair and an unclosed quote are logged as errors and not answered.
            conn.sendall(b"Auth,2,k,u\r\nSetCastInfo,3,x\r\nStartCast,4,x\r\n"
                         b"Auth,5,\xed\xa0\xb4\xed\xb4\x9e,u\r\nAuth,6,\"open\r\nAuth,7,k,u\r\n")
            got = b""
            while got.count(b"\r\n") < 3:
                piece = conn.recv(4096)
                check(piece, f"closed after {got!r}")
                got += piece
        server.stop()
        requests = server.requests()
    check(got == b"Auth,2,err_invalidKey\r\nStartCast,4,err_ok,1001,127.0.0.1,8000\r\nAuth,7,err_invalidKey\r\n",
          got)
    errors = [r.get("error", "")[:5] for r in requests]
    check(errors == ["", "", "", "utf-8", "csv: ", ""], errors)


CASES = [
    ("Auth: session key, then user id, in UTF-8 with a character outside the BMP", case_auth_fields),
    ("cast names decoded back equal, quoted only where needed", case_cast_names),
    ("StartCast's 14 fields, 29970 frames, the password only for a private cast", case_cast_fields),
    ("a 10 KB comment arrives whole", case_long_comment),
    ("numbers 2, 3, 4, 5 and Ping 0; nothing sent before the connection", case_sequence),
] + [(f"replies: {what}", reply_case(steps, script, calls)) for what, steps, script, calls in REPLIES] + [
    ("a host other than the session host is refused before connecting", case_foreign_host),
    ("a refused port arrives as OnConnect with the error", case_refused_port),
    ("auto mode answers as the service and pushes StopCast", case_auto_mode),
    ("auto mode refuses, stays silent and reads strictly", case_auto_options),
]


if __name__ == "__main__":
    sys.exit(run_cases(CASES, EXE))
