#!/usr/bin/env python3
"""Cast description documents for tests: one valid base and variants of it with one change each
(an attribute dropped, an element renamed, a value out of range, sources added), written as
<name>.xml into a folder that http_fixture.py serves under /files/.

Run:   python3 castinfo.py ROOT [--session-port N]   writes every variant and prints the names
From Python:  sys.path.insert(0, <tests/servers>); import castinfo; castinfo.write_all(root)
"""
import argparse
import os
import sys
import urllib.parse
import xml.etree.ElementTree as ET

BASE = """<Zevcast Version="1" MinorVersion="0">
  <CastInfo Type="NORMAL" SS_Addr="127.0.0.1" SS_Port="22400" Thumb_Url="http://127.0.0.1/upload/thumb.php"
            Thumb_Interval="60" Record="0">
    <Title Value="Evening cast" Lock="1"/>
    <Category ID="7" Name="Games" ListUrl="http://127.0.0.1/cate.php" Lock="0"/>
    <Description Value="Playing through the night" Lock="0"/>
    <Language ID="KR" Name="Korean" ListUrl="http://127.0.0.1/lang.php" Lock="0"/>
    <Private Value="1" Pwd="door" Lock="0"/>
    <Hidden Value="1" Lock="0"/>
    <ViewerLimit Value="30" Lock="1"/>
    <OutInfo Lock="1">
      <VideoInfo Width="320" Height="240" Fps="15000" Codec="XVID" Bps="300000"/>
      <AudioInfo Samplerate="22050" Channel="1" Bps="96000"/>
    </OutInfo>
    <SourceList>
      <Source Path="http://127.0.0.1/live/1" Name="Stream one" Description="First stream">
        <VideoInfo Width="640" Height="480" Fps="30" Bps="500000"/>
        <AudioInfo Samplerate="44100" Channel="2" Bps="128000" Bpsample="16"/>
      </Source>
    </SourceList>
  </CastInfo>
</Zevcast>
"""
PROLOG = '<?xml version="1.0" encoding="utf-8"?>\n'


def cast(root):
    return root.find("CastInfo")


def set_attr(path, name, value):
    def change(root):
        node = root if path == "." else root.find(path)
        if value is None:
            del node.attrib[name]
        else:
            node.set(name, value)
    return change


def only_title(root):
    info = cast(root)
    for child in list(info):
        if child.tag != "Title":
            info.remove(child)


def rename(path, tag):
    def change(root):
        root.find(path).tag = tag
    return change


def text_run(root):
    cast(root).find("Title").tail = "stray words"


def second_source(root):
    sources = cast(root).find("SourceList")
    extra = ET.fromstring(ET.tostring(sources.find("Source")))
    extra.set("Path", "http://127.0.0.1/live/2")
    extra.set("Name", "Stream two")
    sources.append(extra)


def korean(root):
    cast(root).find("Title").set("Value", "한국어 방송 \U0001D11E")
    cast(root).find("Description").set("Value", "설명 \U0001F3A4")


def source_path(path):
    return set_attr("CastInfo/SourceList/Source", "Path", path)


def huge_description(root):
    cast(root).find("Description").set("Value", "x" * (600 * 1024))


# name -> (change of the base tree, or None; raw bytes wrapper, or None)
VARIANTS = {
    "base": (None, None),
    "only-title": (only_title, None),
    "viewer-limit-0": (set_attr("CastInfo/ViewerLimit", "Value", "0"), None),
    "viewer-limit-minus5": (set_attr("CastInfo/ViewerLimit", "Value", "-5"), None),
    "private-2": (set_attr("CastInfo/Private", "Value", "2"), None),
    "codec-h264": (set_attr("CastInfo/OutInfo/VideoInfo", "Codec", "h264"), None),
    "audio-64001": (set_attr("CastInfo/OutInfo/AudioInfo", "Bps", "64001"), None),
    "audio-200000": (set_attr("CastInfo/OutInfo/AudioInfo", "Bps", "200000"), None),
    "lower-title": (rename("CastInfo/Title", "title"), None),
    "thumb-interval-0": (set_attr("CastInfo", "Thumb_Interval", "0"), None),
    "thumb-interval-huge": (set_attr("CastInfo", "Thumb_Interval", "9999999"), None),
    "ss-port-0": (set_attr("CastInfo", "SS_Port", "0"), None),
    "ss-port-70000": (set_attr("CastInfo", "SS_Port", "70000"), None),
    "no-bpsample": (set_attr("CastInfo/SourceList/Source/AudioInfo", "Bpsample", None), None),
    "no-type": (set_attr("CastInfo", "Type", None), None),
    "no-minor-version": (set_attr(".", "MinorVersion", None), None),
    "no-title-lock": (set_attr("CastInfo/Title", "Lock", None), None),
    "empty-source-name": (set_attr("CastInfo/SourceList/Source", "Name", ""), None),
    "wrong-root": (lambda root: setattr(root, "tag", "ZevCast"), None),
    "text-in-castinfo": (text_run, None),
    "two-sources": (second_source, None),
    "korean": (korean, None),
    "byte-order-mark": (None, lambda data: b"\xef\xbb\xbf" + data),
    "malformed": (None, lambda data: data.replace(b"</Zevcast>", b"")),
    # Addresses off the service: every one refuses the whole description.
    "thumb-query-at": (set_attr("CastInfo", "Thumb_Url", "http://127.0.0.1?@evil.example/x"), None),
    "thumb-fragment-at": (set_attr("CastInfo", "Thumb_Url", "http://127.0.0.1#@evil.example/x"), None),
    "thumb-foreign": (set_attr("CastInfo", "Thumb_Url", "http://evil.example/upload/thumb.php"), None),
    "category-foreign": (set_attr("CastInfo/Category", "ListUrl", "http://evil.example/cate.php"), None),
    "category-file": (set_attr("CastInfo/Category", "ListUrl", "file:///C:/windows/win.ini"), None),
    "language-share": (set_attr("CastInfo/Language", "ListUrl", "\\\\evil.example\\share\\lang.htm"), None),
    "live-local-file": (source_path("C:\\Users\\member\\Videos\\private.avi"), None),
    "live-share": (source_path("\\\\evil.example\\share\\cast.avi"), None),
    "live-foreign": (source_path("http://evil.example/live/1"), None),
    "live-file-url": (source_path("file:///C:/Users/member/private.avi"), None),
    "live-mms": (source_path("mms://127.0.0.1/live/3"), None),
    "huge-description": (huge_description, None),
}


def hops(port, target, count):
    """A URL of the fixture on that port that redirects `count` times (relative Locations, one
    fixture request each) before it reaches `target`."""
    url = target
    for _ in range(count):
        url = "/reply?location=" + urllib.parse.quote(url, safe="")
    return "http://127.0.0.1:%d%s" % (port, url) if count else target


def live_redirect_variants(port):
    """name -> change: descriptions whose live source the fixture on that port redirects. The
    listed end is /files/base.xml?tag=live-end, the foreign one the same file on localhost."""
    listed = "/files/base.xml?tag=live-end"
    foreign = "http://localhost:%d/files/base.xml?tag=live-foreign" % port
    return {
        "live-redirect-listed": source_path(hops(port, listed, 2)),
        "live-redirect-five": source_path(hops(port, listed, 5)),
        "live-redirect-six": source_path(hops(port, listed, 6)),
        "live-redirect-foreign": source_path(hops(port, foreign, 1)),
    }


def document(name, change=None):
    if change is None:
        change, wrap = VARIANTS[name]
    else:
        wrap = None
    root = ET.fromstring(BASE)
    if change:
        change(root)
    data = (PROLOG + ET.tostring(root, encoding="unicode")).encode("utf-8")
    return wrap(data) if wrap else data


def write_all(root):
    """Writes every variant as <name>.xml into root; returns the names."""
    os.makedirs(root, exist_ok=True)
    for name in VARIANTS:
        with open(os.path.join(root, name + ".xml"), "wb") as f:
            f.write(document(name))
    return list(VARIANTS)


def write_live_redirects(root, port):
    """Writes the live redirect variants for a fixture on that port; returns the names."""
    variants = live_redirect_variants(port)
    for name, change in variants.items():
        with open(os.path.join(root, name + ".xml"), "wb") as f:
            f.write(document(name, change))
    return list(variants)


def main(argv=None):
    parser = argparse.ArgumentParser(description="write cast description variants")
    parser.add_argument("root")
    args = parser.parse_args(argv)
    for name in write_all(args.root):
        print(name)


if __name__ == "__main__":
    sys.exit(main())
