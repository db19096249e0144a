"""Drives cast_probe.exe (a cast engine window in a test window) over its stdin and stdout lines;
shared by the tests, the benchmark and scripts/cast. The probe's commands are described in
cast_probe.cpp."""
import os
import queue
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
for folder in ("integration", "servers"):
    sys.path.insert(0, os.path.join(HERE, "..", "..", folder))
import test_pipeline_outputs  # noqa: E402

# The probe's pattern colours, in their order (cast_probe.cpp).
COLOURS = [(220, 30, 30), (30, 200, 30), (30, 30, 220), (230, 230, 30), (30, 220, 220), (220, 30, 220)]


class Probe(test_pipeline_outputs.Tool):
    def __init__(self, command):
        """command: the argument list that runs the probe (the Wine runner and its path)."""
        super().__init__(command=command)

    def poll_lines(self):
        """The lines that came since the last look, without waiting."""
        got = []
        while True:
            try:
                line = self._queue.get_nowait()
            except queue.Empty:
                return got
            if line is None:
                return got
            self.lines.append(line)
            got.append(line)

    def call(self, command, timeout=120):
        """Sends a command and returns its result code."""
        self.send(command)
        word = command.split(" ", 1)[0]
        return int(self.expect(rf"RESULT {re.escape(word)} (0x[0-9A-F]{{8}})", timeout).group(1), 16)

    def finish(self, timeout=60):
        """Quits the probe (the end of its input is a quit too) and waits for it."""
        try:
            self.send("quit")
        except OSError:
            pass
        return super().finish(timeout)

    def saw(self, pattern):
        return [line for line in self.lines if re.fullmatch(pattern, line)]


def nearest_colour(rgb, tolerance=45):
    """The index of the pattern colour within the tolerance of every channel, or None."""
    for index, colour in enumerate(COLOURS):
        if all(abs(a - b) <= tolerance for a, b in zip(rgb, colour)):
            return index
    return None
