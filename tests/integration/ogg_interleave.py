#!/usr/bin/env python3
"""How well the streams of an Ogg file are interleaved: the page times in mux order.

    tests/integration/ogg_interleave.py FILE...

A player's demuxer reads the pages in file order and hands each stream's packets to its own queue:
when the pages of one stream run seconds ahead of the other's, one queue fills while the other
starves. For each file this prints the largest time distance between a page and the newest page of
another stream before it (the skew), the longest stretch of one stream a single page covers, and,
per stream, the page count and the time of its first data page. Pages that end no packet (granule
-1, the middle of a large packet) have no time and are passed over.

From Python: import ogg_interleave; ogg_interleave.measure(data) -> dict.
"""
import struct
import sys


def pages(data):
    """(offset, header type, granule, serial, sequence, packets) of every page; packets are the
    lacing's (start in body, length, complete) with the page's body."""
    out, at = [], 0
    while at + 27 <= len(data) and data[at:at + 4] == b"OggS":
        kind = data[at + 5]
        granule, serial, sequence = struct.unpack_from("<qII", data, at + 6)
        segments = data[at + 26]
        lacing = data[at + 27:at + 27 + segments]
        body_at = at + 27 + segments
        body = data[body_at:body_at + sum(lacing)]
        packets, start, length = [], 0, 0
        for value in lacing:
            length += value
            if value < 255:
                packets.append((start, length, True))
                start, length = start + length, 0
        if length:
            packets.append((start, length, False))
        out.append({"offset": at, "type": kind, "granule": granule, "serial": serial, "sequence": sequence,
                    "body": body, "packets": packets})
        at = body_at + len(body)
    return out


class Stream:
    """A logical stream's kind and the clock of its granule positions, from its first packet."""

    def __init__(self, first):
        self.kind, self.scale, self.codec = "other", None, "other"
        if first.startswith(b"\x01vorbis") and len(first) >= 16:
            self.kind, self.codec = "audio", "vorbis"
            self.scale = 1.0 / struct.unpack_from("<I", first, 12)[0]
        elif first[:1] == b"\x01" and first[1:6] in (b"video", b"audio") and len(first) >= 33:
            self.kind, self.codec = first[1:6].decode(), "ogm"
            unit, per_unit = struct.unpack_from("<qq", first, 17)
            self.scale = unit / 1e7 / per_unit if per_unit else None
        self.time_unit = struct.unpack_from("<q", first, 17)[0] if self.codec == "ogm" else None

    def seconds(self, granule):
        return granule * self.scale if self.scale and granule >= 0 else None


def measure(data):
    found = pages(data)
    streams, times, last = {}, {}, {}
    skew, skew_at, span = 0.0, None, {}
    for page in found:
        serial = page["serial"]
        if page["type"] & 2:
            start, length, _ = page["packets"][0] if page["packets"] else (0, 0, True)
            streams[serial] = Stream(page["body"][start:start + length])
            continue
        stream = streams.get(serial)
        t = stream.seconds(page["granule"]) if stream else None
        if t is None:
            continue
        times.setdefault(serial, []).append(t)
        if serial in last:
            span[serial] = max(span.get(serial, 0.0), t - last[serial])
        last[serial] = t
        for other, when in last.items():
            if other != serial and abs(t - when) > skew:
                skew, skew_at = abs(t - when), page["offset"]
    return {"skew": skew, "skew_at": skew_at,
            "streams": {f"{s:#x}": {"kind": streams[s].kind, "pages": len(times.get(s, [])),
                                    "first": times[s][0] if times.get(s) else None,
                                    "longest page step": round(span.get(s, 0.0), 3)}
                        for s in streams},
            "time_units": {f"{s:#x}": streams[s].time_unit for s in streams if streams[s].time_unit}}


def main(argv):
    for path in argv:
        with open(path, "rb") as f:
            result = measure(f.read())
        print(f"{path}: skew {result['skew']:.3f} s (at byte {result['skew_at']})")
        for serial, info in result["streams"].items():
            print(f"  {serial} {info['kind']}: {info['pages']} timed pages, first at {info['first']}, "
                  f"longest step between pages {info['longest page step']} s")
        for serial, unit in result["time_units"].items():
            print(f"  {serial} time unit {unit}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
