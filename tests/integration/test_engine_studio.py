#!/usr/bin/env python3
"""The studio engine's state machine on a fake cast engine window, against the session server.

Each scenario starts tests/servers/session_server.py (auto mode or a script), runs cast_driver.exe
with the fake window and a list of commands, and compares what the main window heard (STATE,
FINISH, ERROR lines, in the order the main window saw them: posted states come after the sent
finishes of the same step) with the scenario's table, line by line as regular expressions. The
requests the server read are checked where the scenario names them.
"""
import os
import re
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zctest import SERVERS_DIR, closed_port, program, run_cases, wine_command  # noqa: E402
import test_pipeline_outputs  # noqa: E402
from zctest import windows_path  # noqa: E402

sys.path.insert(0, SERVERS_DIR)
import session_server  # noqa: E402
import thumb_sink  # noqa: E402
import tempfile  # noqa: E402

EXE = program("cast_driver.exe")
E_FAIL = "-2147467259"
CAST_E_ENCODE = "-1610608383"      # 0xA0001101
ERR_ACCESS = "10013"
ERR_REFUSED = "10061"
AUTO = ["--auto", "--source-port", "8000", "--cast-id", "1001", "--lifetime", "90"]
KEY_CHECK = ["keycheck {H}", "until STATE 0|15000"]
# A cast on the fake window up to the start of its output.
CAST = ["fake", "source file Z:\\clip.avi", "cast {H}", "until STATE 10|15000"]
CASTING = CAST + ["fakepost 0", "until FINISH 5 13 0 0|5000"]
TO_CASTING = ["STATE 4", "STATE 5", "STATE 6", "STATE 7", "STATE 8", "STATE 9", "STATE 10",
              "FINISH 5 13 0 0", "STATE 11"]
UP_TO_7 = ["STATE 4", "STATE 5", "STATE 6", "STATE 7"]


class Driver(test_pipeline_outputs.Tool):
    def __init__(self):
        super().__init__(command=wine_command() + [EXE])
        self.expect("READY", 120)

    def call(self, command, timeout=60):
        self.send(command)
        word = command.split(" ", 1)[0]
        return int(self.expect(rf"RESULT {re.escape(word)} (-?\d+)", timeout).group(1))


def heard(lines):
    return [l for l in lines if re.match(r"(STATE|FINISH|ERROR|MAIN) ", l)]


def check_lines(got, expected, what):
    ok = len(got) == len(expected) and all(re.fullmatch(e, g) for g, e in zip(got, expected))
    if not ok:
        raise AssertionError(f"{what} differs:\n  got      {got}\n  expected {expected}")


def run(commands, server_args=None, script=None, results=None):
    """Runs the commands against a fresh server; what the main window heard, the results of the
    commands and the requests the server read (command words)."""
    if server_args is None:
        server_args = [] if script is not None else AUTO
    with session_server.Server(list(server_args), script=script) as server:
        host = f"127.0.0.1|{server.port}|member1|key1"
        driver = Driver()
        got_results = []
        try:
            for command in commands:
                if callable(command):
                    command()
                    continue
                command = command.format(H=host, CLOSED=f"127.0.0.1|{closed_port()}|member1|key1")
                got_results.append(driver.call(command))
            driver.call("wait 300")
        finally:
            driver.finish()
        if script is not None:
            summary = server.finish()
            assert summary["ok"], summary["failures"]
        else:
            server.stop()
        requests = [e["fields"][0] for e in server.requests() if e.get("fields")]
    if results is not None:
        tail = got_results[len(got_results) - len(results):]
        check_lines([str(r) for r in tail], [str(r) for r in results], "results")
    # What the driver's own stop at its end brings is not the scenario's.
    lines = driver.lines[:max(i for i, l in enumerate(driver.lines) if l.startswith("RESULT wait"))]
    return heard(lines), got_results, requests, lines


def scenario(commands, expected, server_args=None, script=None, requests=None, results=None, extra=None):
    def case():
        got, _, sent, lines = run(commands, server_args, script, results)
        # Posted states and sent finishes keep their own orders; between the two the order depends on
        # when the socket's events come in.
        for kind, pick in (("states", lambda l: l.startswith("STATE")), ("messages", lambda l: not l.startswith("STATE"))):
            check_lines([l for l in got if pick(l)], [e for e in expected if pick(e)], f"the {kind} the main window heard")
        if requests is not None:
            check_lines(sent, requests, "requests")
        if extra:
            extra(lines)
    return case


def start_cast_script(*reply):
    return [{"expect": "Auth"}, {"reply": ["Auth", "{seq}", "err_ok"]},
            {"expect": "StartCast"}, {"reply": ["StartCast", "{seq}", *reply]}]


def win(lines, prefix):
    return [l for l in lines if l.startswith("WIN " + prefix)]


def check_push_request(lines):
    starts = win(lines, "StartBroadcast")
    assert starts == ["WIN StartBroadcast 2 http://127.0.0.1:8000/CAST ;CastID=1001 plugins 0"], starts


def check_left_connecting(lines):
    assert "STATUS state 3 job 0 castid " in lines, lines


def check_no_filter_asked(lines):
    assert not win(lines, "QueryFilterInterface"), win(lines, "QueryFilterInterface")


CASES = [
    ("key check: 4, 5, 6, its finish, then StopCast and idle",
     scenario(KEY_CHECK, ["STATE 4", "STATE 5", "FINISH 4 6 0 0", "STATE 6", "STATE 0"],
              requests=["Auth", "StopCast"])),
    ("a main window that stops inside the key check's finish: one StopCast",
     scenario(["react 1"] + KEY_CHECK, ["STATE 4", "STATE 5", "FINISH 4 6 0 0", "STATE 6", "STATE 0"],
              requests=["Auth", "StopCast"])),
    ("Auth refused: kind 2 with the server's code, then idle",
     scenario(KEY_CHECK, ["STATE 4", "STATE 5", "FINISH 4 5 2 1", "STATE 0"],
              server_args=AUTO + ["--refuse", "Auth=err_invalidKey"], requests=["Auth", "StopCast"])),
    ("Auth that cannot be sent: kind 1 with a socket error, never kind 0",
     scenario(["breaksend auth"] + KEY_CHECK, ["FINISH 4 4 1 [1-9]\\d*", "STATE 4", "STATE 0"], requests=[])),
    ("StartCast that cannot be sent: kind 1 with a socket error",
     scenario(["breaksend startcast", "fake", "source file Z:\\clip.avi", "cast {H}", "until STATE 0|15000"],
              UP_TO_7[:2] + ["FINISH 5 6 1 [1-9]\\d*", "STATE 6", "STATE 0"], requests=["Auth"])),
    ("connect refused: kind 1 with 10061 in state 3",
     scenario(["keycheck {CLOSED}", "until STATE 0|15000"], [f"FINISH 4 3 1 {ERR_REFUSED}", "STATE 0"])),
    ("a connect that fails at once: kind 1, state 3 kept, no job",
     scenario(["keycheck localhost|1|member1|key1", "state"], [f"FINISH 4 3 1 {ERR_ACCESS}"], results=[1, 0],
              extra=check_left_connecting)),
    ("a cast whose push connects after the start returned, then a reported stop",
     scenario(CASTING + ["stop", "until FINISH 1 0 0 0|5000"], TO_CASTING + ["FINISH 1 0 0 0"],
              requests=["Auth", "StartCast", "StopCast"], extra=check_push_request)),
    ("a push connected before the start returns waits for it: 11, 12, then casting",
     scenario(["fakestart 0|0"] + CAST[:-1] + ["until STATE 12|15000"],
              UP_TO_7 + ["FINISH 5 13 0 0", "STATE 8", "STATE 9", "STATE 10", "STATE 11", "STATE 12"])),
    ("in a second cast too, the first cast's success does not let the push in early",
     scenario(CASTING + ["stop", "until FINISH 1 0 0 0|5000", "fakestart 0|0", "cast {H}", "until STATE 12|15000"],
              TO_CASTING + ["FINISH 1 0 0 0"] + UP_TO_7 +
              ["FINISH 5 13 0 0", "STATE 8", "STATE 9", "STATE 10", "STATE 11", "STATE 12"])),
    ("a second start that fails after its push connected is a failure, not a cast",
     scenario(CASTING + ["stop", "until FINISH 1 0 0 0|5000", "fakestart 0x80004005|0", "cast {H}",
                         "until STATE 0|15000"],
              TO_CASTING + ["FINISH 1 0 0 0"] + UP_TO_7 +
              [f"FINISH 5 11 3 {E_FAIL}", "STATE 8", "STATE 9", "STATE 10", "STATE 11", "STATE 0"])),
    ("push state 1 during the start: kind 3 E_FAIL, then idle",
     scenario(CAST + ["fakepost 1", "until STATE 0|5000"],
              UP_TO_7 + ["STATE 8", "STATE 9", "STATE 10", f"FINISH 5 10 3 {E_FAIL}", "STATE 0"],
              requests=["Auth", "StartCast", "StopCast"])),
    ("push state 2 while casting: error 3, then idle",
     scenario(CASTING + ["fakepost 2", "until STATE 0|5000"], TO_CASTING + ["ERROR 3", "STATE 0"])),
    ("push state 3 during the start changes nothing; the connection then casts",
     scenario(CAST + ["fakepost 3", "fakepost 0", "until FINISH 5 13 0 0|5000"],
              UP_TO_7 + ["STATE 8", "STATE 9", "STATE 10", "FINISH 5 13 0 0", "STATE 11"])),
    ("push state 3 while casting: error 3 and a stop; after the stop it is ignored",
     scenario(CASTING + ["fakepost 3", "until STATE 0|5000", "fakepost 3"], TO_CASTING + ["ERROR 3", "STATE 0"])),
    ("the session closed by the server while casting: error 2, then idle",
     scenario(["fake", "source file Z:\\clip.avi", "cast {H}", "until STATE 10|15000", "fakepost 0",
               "until ERROR 2|15000", "until FINISH 1 0 0 0|5000"], TO_CASTING + ["ERROR 2", "FINISH 1 0 0 0"],
              script=start_cast_script("err_ok", "1001", "127.0.0.1", "8000") + [{"sleep": 2}, {"drop": True}])),
    ("StopCast from the server: error 1 with its code and text; the main window's stop is reported",
     scenario(["react 1"] + CASTING + ["until ERROR 1 1 bye now|15000", "until FINISH 1 0 0 0|5000"],
              TO_CASTING + ["ERROR 1 1 bye now", "MAIN stop", "FINISH 1 0 0 0"],
              server_args=AUTO + ["--stop-after", "1", "--stop-code", "1", "--stop-text", "bye now"])),
    ("the end of a file source: error 5",
     scenario(CASTING + ["fakeend 0"], TO_CASTING + ["ERROR 5"])),
    ("the end of a live source: error 5",
     scenario(["fake", "source live http://127.0.0.1:9/live", "cast {H}", "until STATE 10|15000", "fakepost 0",
               "until FINISH 5 13 0 0|5000", "fakeend 0"], TO_CASTING + ["ERROR 5"])),
    ("the end of a device source: nothing",
     scenario(["fake", "source device @dev:video|@dev:audio", "cast {H}", "until STATE 10|15000", "fakepost 0",
               "until FINISH 5 13 0 0|5000", "fakeend 0"], TO_CASTING)),
    ("a graph that fails while casting: kind 3 with its code, then the stop",
     scenario(CASTING + ["fakeend 0xA0001101", "until FINISH 1 0 0 0|5000"],
              TO_CASTING + [f"FINISH 1 13 3 {CAST_E_ENCODE}", "FINISH 1 0 0 0"],
              requests=["Auth", "StartCast", "StopCast"])),
    ("job refusals: no source, a key check or cast during a cast",
     scenario(["preview", "fake", "source file Z:\\clip.avi", "cast {H}", "keycheck {H}", "cast {H}",
               "until STATE 10|15000", "stop"],
              UP_TO_7 + ["STATE 8", "STATE 9", "STATE 10", "STATE 0"],
              results=[0, 0, 1, 1, 0, 0, 1, 0])),
    ("SetCastInfo twice before the reply: the second is refused; the reply finishes 0x100",
     scenario(CASTING + ["setcastinfo 2", "until FINISH 256 13 0 0|5000", "setcastinfo", "ping",
                         "until FINISH 256 13 0 0|5000"],
              TO_CASTING + ["FINISH 256 13 0 0", "FINISH 256 13 0 0"],
              results=[1, 1, 1, 1, 1], requests=["Auth", "StartCast", "SetCastInfo", "SetCastInfo",
                                                               "Ping", "StopCast"])),
    ("a StartCast reply whose cast id would bend the push's headers is a refusal",
     scenario(["fake", "source file Z:\\clip.avi", "cast {H}", "until STATE 0|15000"],
              UP_TO_7 + ["FINISH 5 7 2 -1", "STATE 0"],
              script=start_cast_script("err_ok", "10;01", "127.0.0.1", "8000") + [{"wait_close": True}])),
    ("a StartCast reply naming a host with a slash is a refusal",
     scenario(["fake", "source file Z:\\clip.avi", "cast {H}", "until STATE 0|15000"],
              UP_TO_7 + ["FINISH 5 7 2 -1", "STATE 0"],
              script=start_cast_script("err_ok", "1001", "evil/host", "8000") + [{"wait_close": True}])),
    ("preview and its reported stop; a failed preview goes back to idle",
     scenario(["fake", "source file Z:\\clip.avi", "preview", "stop", "fakestart 0x80004005", "preview",
               "until STATE 0|5000"],
              ["FINISH 2 2 0 0", "STATE 1", "FINISH 1 0 0 0", f"FINISH 2 1 3 {E_FAIL}", "STATE 1", "STATE 0"],
              results=[0, 1, 1, 0, 0, 0, 1])),
    ("overlays and thumbnails outside previewing and casting reach no filter and send nothing",
     scenario(["fake", "logo Z:\\logo.png|30", "applylogo 1", "msgtext hello", "capture", "upload"], [],
              results=[0, 0, 0, 0, 0, 0], extra=check_no_filter_asked)),
]


# --- thumbnail uploads on the fake window (casting, a snapshot file made here) ---------------------

BIG = 16 << 20      # more than every socket buffer between the studio and a sink that stopped reading


def upload_case(body):
    """A case with a thumbnail folder holding one snapshot of `size` bytes: body(folder, snapshot)."""
    def case():
        with tempfile.TemporaryDirectory(prefix="zc-thumb-") as folder:
            body(folder, os.path.join(folder, "Thumb_0001.jpg"))
    return case


def write_snapshot(path, size):
    with open(path, "wb") as f:
        f.write(bytes(range(256)) * (size // 256))


def thumb_commands(folder, url, *more):
    return CASTING + [f"thumbfolder {windows_path(folder)}|Thumb", f"thumburl {url}", *more]


def upload_whole(folder, snapshot):
    write_snapshot(snapshot, 70000)
    with open(snapshot, "rb") as f:
        data = f.read()
    with thumb_sink.Sink(cookie="CastID=1001;") as sink:
        _, results, _, lines = run(thumb_commands(folder, sink.url, "newest", "upload", "uploadwait 20000"))
        assert results[-2:] == [1, 1], results
        assert sink.wait(1), "no upload came"
    upload = sink.uploads[0]
    assert not upload["problems"] and upload["complete"], (upload["problems"], upload["raw_head"])
    assert upload["fields"] == {"THUMBNAIL": ("Thumb_0001.jpg", data)}, list(upload["fields"])
    assert f"NEWEST {windows_path(snapshot)}" in lines, [l for l in lines if l.startswith("NEWEST")]


def upload_stalled_to_limit(folder, snapshot):
    write_snapshot(snapshot, BIG)
    with thumb_sink.Sink(mode="stall") as sink:
        _, results, _, _ = run(thumb_commands(folder, sink.url, "fastclock", "upload", "uploadwait 30000",
                                              sink.release))
        assert results[-2:] == [1, 1], f"the upload did not end at the limit: {results}"
        assert sink.wait(1), "the sink saw no end"
    upload = sink.uploads[0]
    assert not upload["complete"] and upload["closed_early"], (upload["complete"], len(upload["body"]))


def under_way(sink):
    """A step of the commands: waits until the upload's head reached the sink."""
    def step():
        assert sink.wait_head(), "no upload came"
    return step


def upload_stopped_in_stall(folder, snapshot):
    write_snapshot(snapshot, BIG)
    with thumb_sink.Sink(mode="stall") as sink:
        # A stop that waited for the stalled send's own limit (100 s) would outlast the command's
        # wait for its result.
        _, results, _, _ = run(thumb_commands(folder, sink.url, "upload", under_way(sink), "uploading", "stopupload",
                                              "uploading", sink.release))
        assert results[-3] == 1, "the upload was not running"
        assert results[-1] == 0, "the upload still runs after the stop"
        sink.wait(1)
    assert not sink.uploads[0]["complete"]


def upload_closed_early(folder, snapshot):
    write_snapshot(snapshot, BIG)
    with thumb_sink.Sink(mode="close:20000") as sink:
        _, results, _, _ = run(thumb_commands(folder, sink.url, "upload", "uploadwait 60000"))
        assert results[-1] == 1, "the upload did not end"
        assert sink.wait(1)
    assert not sink.uploads[0]["complete"]


def upload_file_cut(folder, snapshot):
    write_snapshot(snapshot, BIG)
    with thumb_sink.Sink(mode="stall") as sink:
        _, results, _, _ = run(thumb_commands(folder, sink.url, "upload", under_way(sink),
                                              lambda: os.truncate(snapshot, 1 << 20), sink.release,
                                              "uploadwait 60000"))
        assert results[-1] == 1, "the upload did not end"
        assert sink.wait(1)
    upload = sink.uploads[0]
    assert not upload["complete"] and upload["closed_early"], (upload["complete"], len(upload["body"]))
    assert len(upload["body"]) < upload["length"]


def upload_refused_urls(folder, snapshot):
    write_snapshot(snapshot, 1000)
    with thumb_sink.Sink() as sink:
        bad = [f"https://127.0.0.1:{sink.port}/upload/thumb.php", f"http://127.0.0.1:{sink.port}/up load.php",
               f"http://localhost:{sink.port}/upload/thumb.php", f"ftp://127.0.0.1:{sink.port}/x"]
        commands = CASTING + [f"thumbfolder {windows_path(folder)}|Thumb"]
        for url in bad:
            commands += [f"thumburl {url}", "upload", "uploadwait 10000"]
        run(commands)
        time.sleep(0.5)
        assert sink.connections == 0, f"{sink.connections} connections for refused addresses"


CASES += [
    ("a thumbnail upload: the head, the cookie, the field and the file's bytes", upload_case(upload_whole)),
    ("an upload stalled past the limit ends on the injected clock without its closing boundary",
     upload_case(upload_stalled_to_limit)),
    ("a stop during a stalled upload ends it without waiting for the stalled send",
     upload_case(upload_stopped_in_stall)),
    ("an upload whose server closes early is not completed", upload_case(upload_closed_early)),
    ("a snapshot cut during its upload is not completed", upload_case(upload_file_cut)),
    ("no upload to an address that is not plain http to a service host", upload_case(upload_refused_urls)),
]


if __name__ == "__main__":
    sys.exit(run_cases(CASES, EXE))
