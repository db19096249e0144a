#!/usr/bin/env python3
"""Writes the skin fixture kit: a skin folder and the same skin as a zip archive.

make_kit.py OUT writes OUT/folder (the skin), OUT/kit.zip (the same files, mixed deflated and
stored, "/" separators, names in mixed case), OUT/lang (language files), OUT/ids (control-id
files) and OUT/kit_md5.txt (the temp-folder key the studio derives from the archive's Windows
path) and OUT/kit_extract.txt (the entries the studio extracts to that folder).

Later skin work adds its documents and images to DOCUMENTS and IMAGES below; see
tests/skin/README.md.
"""
import hashlib
import os
import struct
import subprocess
import sys
import zipfile

# The studio's art script writes the same 24-bit BMPs the kit needs.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "studio", "ui", "art"))
from make_skin_art import bmp24  # noqa: E402
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "integration"))
from zctest import Checks  # noqa: E402

MAGENTA = (255, 0, 255)


# ---------------------------------------------------------------------------------------------
# Images

def bmp8(width, height, palette, index, rle=False):
    """An 8-bit BMP with the palette [(r, g, b)], uncompressed or RLE8 (encoded runs)."""
    table = b"".join(bytes((b, g, r, 0)) for r, g, b in palette)
    table += b"\0" * (4 * (256 - len(palette)))
    if rle:
        data = bytearray()
        for y in range(height - 1, -1, -1):
            x = 0
            while x < width:
                value = index(x, y)
                run = 1
                while x + run < width and run < 255 and index(x + run, y) == value:
                    run += 1
                data += bytes((run, value))
                x += run
            data += b"\0\0"
        data[-2:] = b"\0\1"
        data = bytes(data)
        compression = 1
    else:
        stride = (width + 3) & ~3
        data = b"".join(bytes(index(x, y) for x in range(width)) + b"\0" * (stride - width)
                        for y in range(height - 1, -1, -1))
        compression = 0
    header = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 8, compression, len(data), 2835, 2835, 256, 0)
    offset = 14 + 40 + len(table)
    return b"BM" + struct.pack("<IHHI", offset + len(data), 0, 0, offset) + header + table + data


def png(width, height, pixel):
    import zlib

    raw = b"".join(b"\0" + b"".join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def jpeg(path, width, height, pixel):
    ppm = path + ".ppm"
    with open(ppm, "wb") as f:
        f.write(b"P6 %d %d 255\n" % (width, height))
        f.write(b"".join(bytes(pixel(x, y)) for y in range(height) for x in range(width)))
    subprocess.run(["convert", ppm, "-quality", "95", path], check=True)
    os.remove(ppm)
    with open(path, "rb") as f:
        data = f.read()
    os.remove(path)
    return data


def cursor32():
    """A 32x32 monochrome cursor: a filled square with its hot spot at (3, 5)."""
    xor = b"".join(b"\xff\xff\xff\xff" if 8 <= y < 24 else b"\0\0\0\0" for y in range(32))
    mask = b"".join(b"\0\0\0\0" if 8 <= y < 24 else b"\xff\xff\xff\xff" for y in range(32))
    header = struct.pack("<IiiHHIIiiII", 40, 32, 64, 1, 1, 0, len(xor) + len(mask), 0, 0, 2, 0)
    image = header + b"\0\0\0\0\xff\xff\xff\0" + xor + mask
    return struct.pack("<HHH", 0, 2, 1) + struct.pack("<BBBBHHII", 32, 32, 0, 0, 3, 5, len(image), 22) + image


def background(x, y):
    return MAGENTA if (x, y) == (0, 0) else ((x * 8) % 256, (y * 8) % 256, 128)


def mask(x, y):
    """The window mask: everything but a 10-pixel magenta band at the top."""
    return MAGENTA if y < 10 else (0, 0, 0)


# The frames of the control strips (each frame's top-left pixel is magenta), the blocks of the
# nine-part picture and the slider's pieces; the control tests hold the same values.
FRAMES4 = [(200, 0, 0), (0, 200, 0), (0, 0, 200), (200, 200, 0)]
KNOB, KNOB_HOT, FILL = (250, 20, 20), (250, 250, 20), (20, 20, 250)
TRACK, TRACK_CAP = (90, 90, 90), (160, 160, 160)
# The cross splitter's bars and crossing (6 pixels thick).
XBAR_H, XBAR_V, XCENTRE = (0, 120, 240), (240, 120, 0), (255, 255, 255)


def strip(colours, frame, x, y):
    return MAGENTA if x % frame == 0 and y == 0 else colours[x // frame]


def nine(x, y):
    """3 x 3 blocks of 4 pixels, block (bx, by) = (bx * 100 + 20, by * 100 + 20, 77); (0, 0) magenta."""
    return MAGENTA if (x, y) == (0, 0) else ((x // 4) * 100 + 20, (y // 4) * 100 + 20, 77)


def track(x, y):
    """A 40-pixel track with 5-pixel caps."""
    return TRACK_CAP if x < 5 or x >= 35 else TRACK


IMAGES = {
    "bk24.bmp": lambda: bmp24(32, 32, background),
    "Images/Pic8.bmp": lambda: bmp8(16, 16, [(200, 40, 40), (255, 0, 255), (40, 200, 40)], lambda x, y: (x + y) % 3),
    "images/rle8.BMP": lambda: bmp8(16, 16, [(10, 20, 30), (255, 0, 255)], lambda x, y: 1 if x < 4 else 0, rle=True),
    "pic.png": lambda: png(16, 16, lambda x, y: (30, 60, 90) if x else (255, 0, 255)),
    "photo.jpg": lambda: None,
    "mask.bmp": lambda: bmp24(200, 150, mask),
    "allmagenta.bmp": lambda: bmp24(8, 8, lambda x, y: MAGENTA),
    "digits.bmp": lambda: bmp24(100, 12, lambda x, y: (x * 2, 0, 0)),
    "strip4.bmp": lambda: bmp24(80, 20, lambda x, y: strip(FRAMES4, 20, x, y)),
    "strip3.bmp": lambda: bmp24(90, 18, lambda x, y: strip(FRAMES4, 30, x, y)),
    "nine.bmp": lambda: bmp24(12, 12, nine),
    "track.bmp": lambda: bmp24(40, 10, track),
    "knob.bmp": lambda: bmp24(10, 10, lambda x, y: KNOB),
    "knobhot.bmp": lambda: bmp24(10, 10, lambda x, y: KNOB_HOT),
    "fill.bmp": lambda: bmp24(4, 10, lambda x, y: FILL),
    "xh.bmp": lambda: bmp24(9, 6, lambda x, y: XBAR_H),
    "xv.bmp": lambda: bmp24(6, 9, lambda x, y: XBAR_V),
    "xc.bmp": lambda: bmp24(6, 6, lambda x, y: XCENTRE),
}

# ---------------------------------------------------------------------------------------------
# Documents

MAIN = """<?xml version="1.0" encoding="utf-8"?>
<ZXSkin>
  <SkinWindow Width="200" Height="150" BkgndImage="bk24.bmp" BkgndType="tile" ResizeBorder="1"
              ClientCaption="true" Draggable="True" ActAsControl="0" MinMaxSize="100,80,800,600">
    <SetWindowRgn>
      <Rgn Type="rect" Param="0,0,200,150" Mode="copy"/>
      <Rgn Type="ellipse" Param="0,0,40,40" Mode="or"/>
      <Rgn Type="roundrect" Param="0,0,200,150,8,8" Mode="and"/>
      <Rgn Type="bitmap" Param="mask.bmp" Mode="and"/>
    </SetWindowRgn>
    <?Script
      int g_main;
      void main() { g_main = g_main + 1; }
      string title() { return "scripted"; }
    ?>
    <PreDefine>
      <ColorTheme Name="$THEME" Value="100,-100,20"/>
      <ColorTheme Name="Plain" Value="0,0,0"/>
      <ColorTheme Name="Strong" Value="-60,60,300"/>
      <Font FontName="Body" FaceName="DefaultGUIFont" Size="9"/>
      <ImageFont FontName="Digits" Image="digits.bmp" Text="0123456789"/>
      <Image Image="digits.bmp" ImageName="DigitStrip"/>
      <Image Image="Images\\Pic8.bmp" ImageName="Eight"/>
      <Image Image="images\\rle8.bmp" ImageName="Rle"/>
      <Image Image="pic.png" ImageName="Png"/>
      <Image Image="photo.jpg" ImageName="Jpeg"/>
      <ColorThemeLockImage Image="Png"/>
      <DefineControlID ID="IDC_EXTRA" Value="5000"/>
      <DoScript CMD="g_pre = 'pre'"/>
    </PreDefine>
    <RegionDefine>
      <Rgn ID="IDC_NONE" Type="rect" Align="client" Mode="or"/>
    </RegionDefine>
    <ControlDefine>
      <Font FontName="Ignored" FaceName="Arial" Size="9"/>
      <WindowControl ID="IDC_VIDEO" Align="none" Rect="10,20,110,80"/>
      <WindowControl ID="IDC_INSKIN" Align="none" Rect="120,20,180,60"/>
      <Rgn ID="IDC_SHAPE" Type="bitmap" Param="allmagenta.bmp" Align="lefttop" Width="autosize" Height="autosize" Gaps="2,3,4,5"/>
      <SkinWindow ID="IDC_CHILDWIN" Width="120" Height="80" Align="popup" BkgndColor="#00ff00">
        <ControlDefine>
          <Rgn ID="IDC_CHILDRGN" Type="ellipse" Align="client" CMD="IDC_EXTRA"/>
        </ControlDefine>
      </SkinWindow>
    </ControlDefine>
    <PostDefine>
      <Cursor CursorName="Hand" PredefinedCursor="IDC_HAND"/>
      <Cursor CursorName="Skin" FileName="cursors\\arrow.cur"/>
      <DoScript CMD="g_post = 'post'"/>
    </PostDefine>
  </SkinWindow>
</ZXSkin>
"""


def doc(window_attrs="", body="<ControlDefine/>", root="ZXSkin"):
    return ('<?xml version="1.0" encoding="utf-8"?>\n<%s>\n  <SkinWindow Width="100" Height="80" %s>\n%s\n'
            '  </SkinWindow>\n</%s>\n' % (root, window_attrs, body, root))


# One document per failure a document can cause; tests/skin/SkinLoaderTest.cpp holds the codes.
BROKEN = {
    "err_parse.xml": '<ZXSkin>\n  <SkinWindow>\n</ZXSkin>\n',
    "err_root.xml": doc(root="Skin"),
    "err_noskinwindow.xml": '<ZXSkin><Window/></ZXSkin>',
    "err_nocontroldefine.xml": doc(body="<PreDefine/>"),
    "err_bkgndnotype.xml": doc('BkgndImage="bk24.bmp"'),
    "err_bkgndtype.xml": doc('BkgndImage="bk24.bmp" BkgndType="wavy"'),
    "err_bkgndmissing.xml": doc('BkgndImage="missing.bmp" BkgndType="tile"'),
    "err_rgnparam.xml": doc(body='<SetWindowRgn><Rgn Type="rect"/></SetWindowRgn><ControlDefine/>'),
    "err_rgnchild.xml": doc(body='<SetWindowRgn><Box/></SetWindowRgn><ControlDefine/>'),
    "err_rgntype.xml": doc(body='<SetWindowRgn><Rgn Param="1,2,3,4"/></SetWindowRgn><ControlDefine/>'),
    "err_rgnunknown.xml": doc(body='<SetWindowRgn><Rgn Type="star" Param="1"/></SetWindowRgn><ControlDefine/>'),
    "err_rgnbitmap.xml": doc(body='<SetWindowRgn><Rgn Type="bitmap" Param="missing.bmp"/></SetWindowRgn><ControlDefine/>'),
    "err_dupid.xml": doc(body='<ControlDefine><Rgn ID="IDC_SHAPE" Align="client"/><Rgn CID="IDC_SHAPE" Align="client"/></ControlDefine>'),
    "err_dupdefine.xml": doc(body='<PreDefine><DefineControlID ID="IDC_SHAPE" Value="77"/></PreDefine><ControlDefine/>'),
    "err_dupwindowdefine.xml": doc(body='<PreDefine><DefineWindowControlID ID="IDC_VIDEO" Value="1001"/></PreDefine><ControlDefine/>'),
    "err_themevalue.xml": doc(body='<PreDefine><ColorTheme Name="A"/></PreDefine><ControlDefine/>'),
    "err_themename.xml": doc(body='<PreDefine><ColorTheme Value="1,2,3"/></PreDefine><ControlDefine/>'),
    "err_fontcreate.xml": doc(body='<PreDefine><ImageFont FontName="F" Image="missing.bmp" Text="01"/></PreDefine><ControlDefine/>'),
    "err_fontdup.xml": doc(body='<PreDefine><Font FontName="F" FaceName="Arial" Size="9"/><Font FontName="F" FaceName="Arial" Size="10"/></PreDefine><ControlDefine/>'),
    "err_imagefile.xml": doc(body='<PreDefine><Image ImageName="A"/></PreDefine><ControlDefine/>'),
    "err_imagename.xml": doc(body='<PreDefine><Image Image="bk24.bmp"/></PreDefine><ControlDefine/>'),
    "err_imageopen.xml": doc(body='<PreDefine><Image Image="missing.png" ImageName="A"/></PreDefine><ControlDefine/>'),
    "err_lockimage.xml": doc(body='<PreDefine><ColorThemeLockImage/></PreDefine><ControlDefine/>'),
    "err_defineinfo.xml": doc(body='<PreDefine><DefineControlID ID="IDC_X"/></PreDefine><ControlDefine/>'),
    "err_windowid.xml": doc(body='<PreDefine><DefineWindowControlID ID="IDC_NOWIN" Value="4242"/></PreDefine><ControlDefine/>'),
    "err_tag.xml": doc(body='<ControlDefine><Gadget Align="client"/></ControlDefine>'),
    "err_textnode.xml": doc(body='<ControlDefine>\n    stray</ControlDefine>'),
    "err_undefinedid.xml": doc(body='<ControlDefine><Rgn ID="IDC_UNKNOWN" Align="client"/></ControlDefine>'),
    "err_script.xml": doc(body='<?Script void main( { ?><ControlDefine/>'),
    "err_doscript.xml": doc(body="<PreDefine><DoScript CMD=\"nosuch('x')\"/></PreDefine><ControlDefine/>"),
    "err_imagefontinfo.xml": doc(body='<PreDefine><ImageFont FontName="F" Image="digits.bmp"/></PreDefine><ControlDefine/>'),
    "err_cursorinfo.xml": doc(body='<PostDefine><Cursor CursorName="C"/></PostDefine><ControlDefine/>'),
    "err_cursordup.xml": doc(body='<ControlDefine/><PostDefine><Cursor CursorName="C" PredefinedCursor="IDC_ARROW"/><Cursor CursorName="C" PredefinedCursor="IDC_HAND"/></PostDefine>'),
    "err_cursoropen.xml": doc(body='<ControlDefine/><PostDefine><Cursor CursorName="C" FileName="missing.cur"/></PostDefine>'),
    "err_cmd.xml": doc(body='<ControlDefine><Rgn ID="IDC_SHAPE" CMD="IDC_NOPE" Align="client"/></ControlDefine>'),
    "err_align.xml": doc(body='<ControlDefine><Rgn ID="IDC_SHAPE"/></ControlDefine>'),
    "err_rgncontrol.xml": doc(body='<ControlDefine><Rgn Type="bitmap" Param="missing.bmp" Align="client"/></ControlDefine>'),
    "err_windowcontrol.xml": doc(body='<ControlDefine><WindowControl ID="IDC_VIDEO"/></ControlDefine>'),
    "err_childskin.xml": doc(body='<ControlDefine><SkinWindow Align="popup"><Box/></SkinWindow></ControlDefine>'),
    "err_define.xml": doc(body='<PreDefine><Sticker Name="x"/></PreDefine><ControlDefine/>'),
    # Controls nested past the build's depth bound, all on line 4: the reader places the 101st at
    # column 4130, after its name.
    "err_deep.xml": doc(body='<ControlDefine>' + '<StaticControl Align="client" Width="1" >' * 300 +
                        '</StaticControl>' * 300 + '</ControlDefine>'),
    # A script that doubles a string until the engine's text budget ends it.
    "err_scriptmemory.xml": doc(body='<?Script s = "ab";' + ' s = s + s;' * 35 + ' ?><ControlDefine/>'),
}

# Window options read from the document; the tests look at the flags they set.
FORMAT = {
    "fmt_flags_text.xml": doc('ResizeBorder="True" ClientCaption="TRUE" Draggable="yes" MoveParent="1" BkgndImage="" BkgndColor="#102030"'),
    "fmt_flags_one.xml": doc('ResizeBorder="1" ClientCaption="true" Draggable="1" PopupWindow="1" MoveParent="1"'),
    "fmt_debug.xml": doc('Debug="2" BkgndColor="#000000"',
                         body='<ControlDefine><Rgn Type="rect" Align="none" Rect="10,10,50,50"/></ControlDefine>'),
    "fmt_regions.xml": doc(body='<RegionDefine><Rgn Type="roundrect" Param="6,6" Align="client"/></RegionDefine><ControlDefine/>'),
    "fmt_texts.xml": doc(body='<PreDefine><ColorTheme Name="$TITLE" Value="0,0,0"/>'
                              '<ColorTheme Name="$title()" Value="0,0,0"/><ColorTheme Name="$1+2" Value="0,0,0"/>'
                              '</PreDefine><?Script string title() { return "scripted"; } ?><ControlDefine/>'),
    "fmt_themecursor.xml": doc(body='<PreDefine><ColorTheme Name="A" Value="1,2,3"/></PreDefine><ControlDefine/>'
                                   '<PostDefine><Cursor CursorName="Skin" FileName="cursors\\arrow.cur"/></PostDefine>'),
    "fmt_childsize.xml": doc(body='<ControlDefine><SkinWindow Align="popup" Width="0" Height="0"><ControlDefine/>'
                                  '</SkinWindow></ControlDefine>'),
    "fmt_childwindow.xml": doc(body='<ControlDefine><SkinWindow Align="popup" Width="120" Height="80"><ControlDefine>'
                                    '<WindowControl ID="IDC_VIDEO" Align="none" Rect="5,5,50,40"/>'
                                    '</ControlDefine></SkinWindow></ControlDefine>'),
    "fmt_testtag.xml": doc(body='<ControlDefine><TestControl ID="IDC_SHAPE" Align="none" Rect="10,10,60,60"/></ControlDefine>'),
}

def grid(i):
    """The i-th 40 x 30 cell of a grid five cells wide and 40 pixels high per row."""
    return "%d,%d,%d,%d" % ((i % 5) * 40, (i // 5) * 40, (i % 5) * 40 + 40, (i // 5) * 40 + 30)


STATIC_TYPES = ["tile", "stretch", "frame", "fillframe", "hframe", "vframe", "animation", "tileanimation", "none"]

# The static, button, slider and script documents; tests/skin/SkinControlsTest.cpp reads them.
CONTROLS = {
    "statics.xml": doc('BkgndColor="#000000"', body='<PreDefine><Font FontName="Label" FaceName="DefaultGUIFont" '
                       'Size="9"/></PreDefine>\n<ControlDefine>\n%s\n</ControlDefine>' % "\n".join(
        ['<StaticControl ID="IDC_S%d" StaticControlType="bitmap" Image="%s" ImageType="%s" AniSplit="4" '
         'Align="none" Rect="%s"/>' % (i, "strip4.bmp" if "animation" in t else "nine.bmp", t, grid(i))
         for i, t in enumerate(STATIC_TYPES)] + [
            '<StaticControl ID="IDC_S9" StaticControlType="color" ControlColor="#123456" Align="none" Rect="%s"/>' % grid(9),
            '<StaticControl ID="IDC_SHADOWNO" Text="MMMM" FontShadowColor="#00ff00" Align="none" Rect="0,80,100,110"/>',
            '<StaticControl ID="IDC_SHADOWYES" Text="MMMM" FontName="Label" FontColor="#ffffff" FontShadowColor="#00ff00" '
            'Align="none" Rect="100,80,200,110"/>',
            '<StaticControl ID="IDC_CLICK1" NotifyClick="1" Align="none" Rect="0,120,40,150"/>',
            '<StaticControl ID="IDC_CLICK2" NotifyClick="2" CMD="IDC_SEVEN" Align="none" Rect="40,120,80,150"/>',
            '<StaticControl ID="IDC_TIP" Tooltip="tip" Align="none" Rect="80,120,120,150"/>',
            '<StaticControl ID="IDC_PLAIN" Text="plain" Align="none" Rect="120,120,160,150"/>',
            '<StaticControl ID="IDC_ANIM" StaticControlType="bitmap" Image="strip4.bmp" ImageType="animation" '
            'AniSplit="4" AniDelay="250" Align="none" Left="160" Top="120" Width="autosize" Height="autosize" '
            'Gaps="2,3,4,5"/>',
            '<StaticControl ID="IDC_ANIMZERO" StaticControlType="bitmap" Image="strip4.bmp" ImageType="animation" '
            'AniSplit="4" AniDelay="250" Align="none" Rect="0,160,0,160"/>',
            '<StaticControl ID="IDC_ANISPLIT0" StaticControlType="bitmap" Image="strip4.bmp" ImageType="animation" '
            'AniSplit="0" Align="none" Rect="40,160,80,190"/>',
        ])).replace('Width="100" Height="80"', 'Width="200" Height="200"'),
    "buttons.xml": doc('BkgndColor="#000000"', body="""<?Script int g_main; int g_event; void main() { g_main = g_main + 1; } ?>
<ControlDefine>
  <ButtonControl ID="IDC_B4" ButtonControlType="bitmap" Split="4" Image="strip4.bmp" Image2="strip3.bmp" Align="none" Rect="10,10,30,30"/>
  <ButtonControl ID="IDC_B2" ButtonControlType="bitmap" Split="2" Image="strip4.bmp" Align="none" Rect="40,10,80,30"/>
  <ButtonControl ID="IDC_BRIGHT" ID2="IDC_SEVEN" ButtonControlType="transparent" Split="1" Align="none" Rect="90,10,130,30"/>
  <ButtonControl ID="IDC_BNORIGHT" ButtonControlType="transparent" Split="1" Align="none" Rect="140,10,180,30"/>
  <ButtonControl ID="IDC_BEVENT" ID2="IDC_SEVEN" ButtonControlType="color" ControlColor="#336699" Split="1" OnEvent="g_event = g_event + 1;" Align="none" Rect="10,40,50,60"/>
  <ButtonControl ID="IDC_B3" ButtonControlType="bitmap" Split="-3" Image="strip3.bmp" Align="none" Left="60" Top="40" Width="autosize" Height="autosize" Gaps="2,3,4,5"/>
  <ButtonControl ID="IDC_BFRAME" ButtonControlType="framebitmap" Split="4" Image="strip4.bmp" Align="none" Rect="140,40,200,70"/>
  <PopupMenuButtonControl ID="IDC_MENUBTN" MenuID="IDR_KITMENU" SubMenu="0" ButtonControlType="color" ControlColor="#808080" Split="1" Align="none" Rect="10,70,60,90"/>
  <SliderControl ID="IDC_SLIDER" Image="track.bmp" ImageKnob="knob.bmp" ImageKnobHot="knobhot.bmp" ImageFill="fill.bmp" SliderType="fillempty" ImageEdge="5,5" Align="none" Rect="0,100,200,110"/>
  <SliderControl ID="IDC_THUMB" Image="track.bmp" ImageKnob="knob.bmp" KnobType="variable" ImageEdge="2,2" Align="none" Rect="0,120,200,130"/>
</ControlDefine>""").replace('Width="100" Height="80"', 'Width="200" Height="140"'),
    "natives.xml": doc('BkgndColor="#000000"', body="""<?Script string g_kept; ?>
<ControlDefine>
  <StaticControl ID="IDC_LABEL" StaticControlType="bitmap" Image="nine.bmp" Image2="strip4.bmp" Text="hello" Align="none" Rect="0,0,60,20"/>
  <StaticControl ID="IDC_EVENT" NotifyClick="1" OnEvent="MessageBox('from an event');" Align="none" Rect="0,30,60,50"/>
  <StaticControl ID="IDC_BROKEN" NotifyClick="1" OnEvent="MessageBox('x'" Align="none" Rect="70,30,130,50"/>
  <ButtonControl ID="IDC_B4" ButtonControlType="bitmap" Split="4" Image="strip4.bmp" Image2="strip3.bmp" Align="none" Rect="70,0,90,20"/>
  <SliderControl ID="IDC_SLIDER" Image="track.bmp" Align="none" Rect="0,60,100,70"/>
  <SkinWindow ID="IDC_CHILDWIN" Align="popup" Width="40" Height="40">
    <PreDefine><DefineControlID ID="IDC_NESTONLY" Value="5100"/></PreDefine>
    <ControlDefine/>
  </SkinWindow>
</ControlDefine>""").replace('Width="100" Height="80"', 'Width="200" Height="100"'),
    "err_fontname.xml": doc(body='<ControlDefine><StaticControl FontName="NoSuchFont" Align="client"/></ControlDefine>'),
    "err_staticimage.xml": doc(body='<ControlDefine><StaticControl StaticControlType="bitmap" Align="client"/></ControlDefine>'),
    "err_statictype.xml": doc(body='<ControlDefine><StaticControl StaticControlType="glass" Align="client"/></ControlDefine>'),
    "err_buttonimage.xml": doc(body='<ControlDefine><ButtonControl ButtonControlType="bitmap" Image="missing.bmp" Align="client"/></ControlDefine>'),
    "err_buttontype.xml": doc(body='<ControlDefine><ButtonControl Image="strip4.bmp" Align="client"/></ControlDefine>'),
    "err_split.xml": doc(body='<ControlDefine><ButtonControl ButtonControlType="bitmap" Split="6" Image="strip4.bmp" Align="client"/></ControlDefine>'),
    "err_menuid.xml": doc(body='<ControlDefine><PopupMenuButtonControl MenuID="IDR_NOMENU" SubMenu="0" ButtonControlType="transparent" Align="client"/></ControlDefine>'),
    "err_orientation.xml": doc(body='<ControlDefine><SliderControl Orientation="diagonal" Align="client"/></ControlDefine>'),
}

# The splitter, cross splitter, marquee and list box documents; tests/skin/SkinControlsTest.cpp reads them.
PANE_COLOURS = ["#c80000", "#00c800", "#0000c8", "#c8c800"]


def cross(rb="IDC_RB", extra=""):
    """Four colour panes laid out by a cross splitter that fills a 300 x 200 window."""
    panes = "".join('<StaticControl ID="IDC_%s" StaticControlType="color" ControlColor="%s" Align="none" '
                    'Rect="0,0,0,0"/>' % (name, colour) for name, colour in zip(["LT", "RT", "LB", "RB"], PANE_COLOURS))
    return doc('BkgndColor="#000000"', body='<PreDefine><Cursor CursorName="Hand" PredefinedCursor="IDC_HAND"/>'
               '<Cursor CursorName="Cross" PredefinedCursor="IDC_CROSS"/></PreDefine>\n<ControlDefine>%s'
               '<XSplitterControl ID="IDC_XSPLIT" ControlLT="IDC_LT" ControlRT="IDC_RT" ControlLB="IDC_LB" ControlRB="%s" '
               'ImageHFrame="xh.bmp" ImageVFrame="xv.bmp" ImageCenter="xc.bmp" CursorV="Hand" CursorCenter="Cross" '
               'PaneWidth="100" PaneHeight="50" %s Align="client"/></ControlDefine>' % (panes, rb, extra)
               ).replace('Width="100" Height="80"', 'Width="300" Height="200"')


MARQUEES = [
    ("IDC_MQLEFT", 'Direction="left"'),
    ("IDC_MQRIGHT", 'Direction="right"'),
    ("IDC_MQUP", 'Direction="up" Vertical="left"'),
    ("IDC_MQDOWN", 'Direction="down" Vertical="right"'),
    ("IDC_MQALT", 'Behavior="alternate" AlternateWhenLargeText="true"'),
    ("IDC_MQLARGE", 'ScrollWhenLargeText="1"'),
]

PANES = {
    "splitter.xml": doc('BkgndColor="#000000"', body='<ControlDefine>'
                        '<StaticControl ID="IDC_PANEA" StaticControlType="color" ControlColor="#c80000" Align="left" '
                        'Width="100" Height="5"/>'
                        '<SplitterControl ID="IDC_SPLIT" AssociateControl="IDC_PANEA" StaticControlType="color" '
                        'ControlColor="#ffffff" Align="left" Width="6"/>'
                        '<StaticControl ID="IDC_PANEB" StaticControlType="color" ControlColor="#00c800" Align="client"/>'
                        '</ControlDefine>').replace('Width="100" Height="80"', 'Width="300" Height="200"'),
    "xsplit.xml": cross(),
    "xsplit_missing.xml": cross(rb="IDC_NONE"),
    "err_xsplitself.xml": cross(rb="IDC_XSPLIT"),
    # The cross splitter inside one of its own panes: placing that pane lays the splitter out again.
    "xsplit_inpane.xml": cross().replace('ControlColor="#c8c800" Align="none" Rect="0,0,0,0"/>',
                                         'ControlColor="#c8c800" Align="none" Rect="0,0,0,0">'
                                         ).replace('Align="client"/></ControlDefine>',
                                                   'Align="client"/></StaticControl></ControlDefine>'),
    "marquee.xml": doc('BkgndColor="#000000"', body='<PreDefine><Font FontName="Body" FaceName="DefaultGUIFont" '
                       'Size="9"/></PreDefine>\n<ControlDefine>\n%s\n'
                       '<MarqueeControl ID="IDC_MQRICH" UseGDT="true" Text="@@^00ff00green@@^ff0000red" '
                       'Align="none" Rect="0,140,300,160"/>\n'
                       '<MarqueeControl ID="IDC_MQCLICK" Text="click" FontName="Body" NotifyClick="1" CMD="IDC_SEVEN" '
                       'Align="none" Rect="0,170,100,190"/>\n</ControlDefine>' % "\n".join(
        '<MarqueeControl ID="%s" Text="Marquee text" FontName="Body" FontColor="#ffffff" %s Align="none" '
        'Rect="0,%d,300,%d"/>' % (name, extra, i * 22, i * 22 + 20) for i, (name, extra) in enumerate(MARQUEES))
                       ).replace('Width="100" Height="80"', 'Width="300" Height="200"'),
    "err_splitterassoc.xml": doc(body='<ControlDefine><SplitterControl AssociateControl="IDC_NOPE" Align="client"/>'
                                      '</ControlDefine>'),
    "err_xsplitpane.xml": doc(body='<ControlDefine><XSplitterControl ControlLT="IDC_LT" Align="client"/></ControlDefine>'),
    "err_xsplitimage.xml": doc(body='<ControlDefine><XSplitterControl ControlLT="IDC_LT" ControlRT="IDC_RT" '
                                    'ControlLB="IDC_LB" ControlRB="IDC_RB" ImageHFrame="xh.bmp" ImageVFrame="missing.bmp" '
                                    'ImageCenter="xc.bmp" Align="client"/></ControlDefine>'),
    "list.xml": doc('BkgndColor="#000000"', body='<ControlDefine>'
                    '<ListBoxControl ID="IDC_LIST" FrameImage="nine.bmp" SelItemFrame="nine.bmp" ItemHeight="10" '
                    'ClrCurTextBk="transparent" SliderControlID="IDC_LBSLIDER" ColumnHeader="1" '
                    'ColumnHeaderID="IDC_LBHEADER" Column0="IDC_COL0" Column1="IDC_COL1" Align="none" Rect="0,0,200,120"/>'
                    '<ListBoxControl ID="IDC_LIST2" ItemHeight="10" ColumnHeader="1" ColumnHeaderID="IDC_LBSLIDER" '
                    'Column1="IDC_NONE" Align="none" Rect="0,130,200,190"/>'
                    '<StaticControl ID="IDC_LBHEADER" Align="none" Left="4" Top="4" Width="182" Height="12"/>'
                    '<StaticControl ID="IDC_COL0" Text="Name" Align="none" Left="4" Top="4" Width="60" Height="12"/>'
                    '<StaticControl ID="IDC_COL1" Text="Value" Align="none" Left="64" Top="4" Width="122" Height="12"/>'
                    '<SliderControl ID="IDC_LBSLIDER" Image="track.bmp" Align="none" Left="186" Top="4" Width="10" '
                    'Height="112"/>'
                    '</ControlDefine>').replace('Width="100" Height="80"', 'Width="300" Height="200"'),
    "err_itemheight.xml": doc(body='<ControlDefine><ListBoxControl ItemHeight="0" Align="client"/></ControlDefine>'),
    "err_lbslider.xml": doc(body='<ControlDefine><ListBoxControl SliderControlID="IDC_NOPE" Align="client"/></ControlDefine>'),
    "err_lbheader.xml": doc(body='<ControlDefine><ListBoxControl ColumnHeader="1" Align="client"/></ControlDefine>'),
    "err_lbcolumn.xml": doc(body='<ControlDefine><ListBoxControl Column0="IDC_NOPE" Align="client"/></ControlDefine>'),
    "err_lbframe.xml": doc(body='<ControlDefine><ListBoxControl FrameImage="missing.bmp" Align="client"/></ControlDefine>'),
    "err_lbfont.xml": doc(body='<ControlDefine><ListBoxControl FontName="NoSuchFont" Align="client"/></ControlDefine>'),
    "err_behavior.xml": doc(body='<ControlDefine><MarqueeControl Behavior="bounce" Align="client"/></ControlDefine>'),
    "err_direction.xml": doc(body='<ControlDefine><MarqueeControl Direction="Left" Align="client"/></ControlDefine>'),
    "err_marqueefont.xml": doc(body='<ControlDefine><MarqueeControl Text="x" FontName="NoSuchFont" ScrollDelay="10" '
                                    'Align="client"/></ControlDefine>'),
}

CONTROL_IDS_XML = """<?xml version="1.0"?>
<IDS>
  <WINDOW_CONTROL_ID>
    <IDC_VIDEO ID="1001"/>
    <IDC_INSKIN ID="1002"/>
    <IDC_INPARENT ID="1003"/>
    <IDC_MISSING ID="1999"/>
  </WINDOW_CONTROL_ID>
  <CONTROL_ID>
    <IDC_SHAPE ID="2001"/>
    <IDC_CHILDWIN ID="2002"/>
    <IDC_CHILDRGN ID="2003"/>
    <IDC_NONE ID="2004"/>
    <IDC_SEVEN ID="7"/>
    <IDR_KITMENU ID="300"/>
    <IDC_S0 ID="3010"/>
    <IDC_S1 ID="3011"/>
    <IDC_S2 ID="3012"/>
    <IDC_S3 ID="3013"/>
    <IDC_S4 ID="3014"/>
    <IDC_S5 ID="3015"/>
    <IDC_S6 ID="3016"/>
    <IDC_S7 ID="3017"/>
    <IDC_S8 ID="3018"/>
    <IDC_S9 ID="3019"/>
    <IDC_SHADOWNO ID="3020"/>
    <IDC_SHADOWYES ID="3021"/>
    <IDC_CLICK1 ID="3022"/>
    <IDC_CLICK2 ID="3023"/>
    <IDC_TIP ID="3024"/>
    <IDC_PLAIN ID="3025"/>
    <IDC_ANIM ID="3026"/>
    <IDC_ANIMZERO ID="3027"/>
    <IDC_ANISPLIT0 ID="3028"/>
    <IDC_B4 ID="3029"/>
    <IDC_B2 ID="3030"/>
    <IDC_BRIGHT ID="3031"/>
    <IDC_BNORIGHT ID="3032"/>
    <IDC_BEVENT ID="3033"/>
    <IDC_B3 ID="3034"/>
    <IDC_MENUBTN ID="3035"/>
    <IDC_SLIDER ID="3036"/>
    <IDC_THUMB ID="3037"/>
    <IDC_LABEL ID="3038"/>
    <IDC_EVENT ID="3039"/>
    <IDC_BROKEN ID="3040"/>
    <IDC_BFRAME ID="3041"/>
    <IDC_PANEA ID="3100"/>
    <IDC_SPLIT ID="3101"/>
    <IDC_PANEB ID="3102"/>
    <IDC_LT ID="3103"/>
    <IDC_RT ID="3104"/>
    <IDC_LB ID="3105"/>
    <IDC_RB ID="3106"/>
    <IDC_XSPLIT ID="3107"/>
    <IDC_MQLEFT ID="3110"/>
    <IDC_MQRIGHT ID="3111"/>
    <IDC_MQUP ID="3112"/>
    <IDC_MQDOWN ID="3113"/>
    <IDC_MQALT ID="3114"/>
    <IDC_MQLARGE ID="3115"/>
    <IDC_MQRICH ID="3116"/>
    <IDC_MQCLICK ID="3117"/>
    <IDC_LIST ID="3120"/>
    <IDC_LIST2 ID="3121"/>
    <IDC_LBHEADER ID="3122"/>
    <IDC_COL0 ID="3123"/>
    <IDC_COL1 ID="3124"/>
    <IDC_LBSLIDER ID="3125"/>
  </CONTROL_ID>
</IDS>
"""

CONTROL_IDS_INI = """[WINDOW_CONTROL_ID]
IDC_VIDEO=1001
[CONTROL_ID]
IDC_SHAPE=2001
IDC_CHILDWIN=2002
IDC_CHILDRGN=2003
"""

ID_FILES = {
    "ControlID.XML": CONTROL_IDS_XML,
    "ControlID.ini": CONTROL_IDS_INI,
    "nowindow.xml": '<IDS><CONTROL_ID><IDC_OTHER ID="9"/></CONTROL_ID></IDS>',
    "nowindow.ini": "[CONTROL_ID]\nIDC_OTHER=9\n",
    "ControlID.txt": CONTROL_IDS_INI,
    "dupcontrol.xml": '<IDS><WINDOW_CONTROL_ID/><CONTROL_ID><IDC_A ID="7"/><IDC_A ID="8"/></CONTROL_ID></IDS>',
    "dupwindow.xml": '<IDS><WINDOW_CONTROL_ID><IDC_VIDEO ID="1001"/><IDC_VIDEO ID="1001"/></WINDOW_CONTROL_ID><CONTROL_ID/></IDS>',
}


# The web page and Flash controls: folder- and archive-relative pages and movies, the offline page,
# a control laid out with no size, and ones that hide offline.
WEB_IDS = '<IDS><WINDOW_CONTROL_ID/><CONTROL_ID><IDC_WEB ID="3101"/><IDC_FLASH ID="3102"/></CONTROL_ID></IDS>'
ID_FILES["web.xml"] = WEB_IDS


def web_doc(attrs, rect="10,10,110,110"):
    return doc('BkgndColor="#000000"', body='<ControlDefine>\n<BrowserControl ID="IDC_WEB" Align="none" Rect="%s" %s/>\n'
               '</ControlDefine>' % (rect, attrs))


CONTROLS.update({
    "web_page.xml": web_doc('URL="./web/page.html" OffURL="http://127.0.0.1/offline.html" BkgndColor="#00ff00"'),
    "web_nooff.xml": web_doc('URL="http://127.0.0.1/on.html" OffURL=""'),
    "web_zero.xml": web_doc('URL="./web/page.html"', rect="10,10,10,10"),
    "web_hide.xml": web_doc('URL="./web/page.html" OfflineHide="true" BkgndColor="#ff0000"'),
    "flash.xml": doc('BkgndColor="#000000"', body='<ControlDefine>\n<FlashControl ID="IDC_FLASH" Align="none" '
                     'Rect="20,20,120,100" URL="./web/movie.swf" BkgndColor="#ff0000"/>\n</ControlDefine>'),
    "flash_hide.xml": doc(body='<ControlDefine>\n<FlashControl ID="IDC_FLASH" Align="none" Rect="20,20,120,100" '
                          'URL="./web/movie.swf" OfflineHide="true"/>\n</ControlDefine>'),
})


def skin_files(work):
    files = {name: make() for name, make in IMAGES.items()}
    files["photo.jpg"] = jpeg(os.path.join(work, "photo.jpg"), 16, 16, lambda x, y: (200, 100, 50))
    files["main.xml"] = MAIN.encode("utf-8")
    for name, text in list(BROKEN.items()) + list(FORMAT.items()) + list(CONTROLS.items()) + list(PANES.items()):
        files[name] = text.encode("utf-8")
    files["cursors/arrow.cur"] = cursor32()
    files["LIST.xml"] = b'<?xml version="1.0"?><LIST><SKIN NAME="kit"/></LIST>'
    files["web/page.html"] = b"<html><body>kit page</body></html>"
    files["web/movie.swf"] = b"FWS\x06" + b"\0" * 28
    return files


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def main():
    out = os.path.abspath(sys.argv[1])
    os.makedirs(out, exist_ok=True)
    files = skin_files(out)
    for name, data in files.items():
        write(os.path.join(out, "folder", name), data)
    write(os.path.join(out, "nolist", "main.xml"), doc().encode("utf-8"))
    # Mixed case in the archive: the studio matches names without regard to case.
    archive = os.path.join(out, "kit.zip")
    with zipfile.ZipFile(archive, "w") as z:
        for i, (name, data) in enumerate(sorted(files.items())):
            stored = name.upper() if name.endswith(".bmp") and i % 2 else name
            z.writestr(zipfile.ZipInfo(stored, (2026, 12, 13, 0, 0, 0)), data,
                       compress_type=zipfile.ZIP_STORED if i % 2 else zipfile.ZIP_DEFLATED)
    key = hashlib.md5(windows_path(archive).encode("utf-16-le")).hexdigest()
    write(os.path.join(out, "kit_md5.txt"), key.encode("ascii"))
    extracted = sorted(n.replace("/", "\\") for n in files
                       if os.path.splitext(n)[1].lower() not in (".bmp", ".xml", ".ini"))
    write(os.path.join(out, "kit_extract.txt"), "\n".join(extracted).encode("ascii"))
    for name, text in ID_FILES.items():
        write(os.path.join(out, "ids", name), text.encode("ascii"))
    section = "[GENERAL]\nCODEPAGE=%d\n[SKIN]\n$TITLE=%s\n$THEME=%s\n"
    write(os.path.join(out, "lang", "english.ini"),
          b"\xff\xfe" + (section % (1252, "Studio", "Warm")).encode("utf-16-le"))
    write(os.path.join(out, "lang", "korean.ini"), (section % (949, "방송", "따뜻함")).encode("cp949"))

    # The kit as its readers will find it: every file in the folder, and the archive whole.
    # (The archive's names differ from the folder's in case only.)
    checks = Checks()
    written = {}
    for name in files:
        with open(os.path.join(out, "folder", name), "rb") as f:
            written[name] = f.read()
    checks.check(f"the folder holds the kit's {len(files)} files", written == files)
    with zipfile.ZipFile(archive) as z:
        checks.check("the archive's entries read back with their checksums", z.testzip() is None)
        stored = sorted((name.lower(), z.read(name)) for name in z.namelist())
        checks.check("the archive holds the same files", stored == sorted((n.lower(), d) for n, d in files.items()),
                      z.namelist())
    return checks.result()


if __name__ == "__main__":
    sys.exit(main())
