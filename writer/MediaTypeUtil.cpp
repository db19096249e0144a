#include "MediaTypeUtil.h"

#include <uuids.h>
#include <amvideo.h>
#include <dvdmedia.h>
#include <mmreg.h>
#include <stddef.h>
#include <string.h>

#include <initializer_list>

static DWORD Fcc(const char* s)
{
    return (DWORD)(BYTE)s[0] | ((DWORD)(BYTE)s[1] << 8) | ((DWORD)(BYTE)s[2] << 16) |
           ((DWORD)(BYTE)s[3] << 24);
}

int GetBitmapHeader(const AM_MEDIA_TYPE* type, BITMAPINFOHEADER* header)
{
    if (!type || !header)
        return 0;
    size_t offset;
    if (type->formattype == FORMAT_VideoInfo || type->formattype == FORMAT_MPEGVideo)
        offset = 48;
    else if (type->formattype == FORMAT_VideoInfo2 || type->formattype == FORMAT_MPEG2Video)
        offset = 72;
    else
        return 0;
    // The block comes from another filter: its stated length bounds what is read.
    if (!type->pbFormat || type->cbFormat < offset + sizeof(BITMAPINFOHEADER))
        return 0;
    memcpy(header, type->pbFormat + offset, sizeof(BITMAPINFOHEADER));
    return 1;
}

ZBitReader::ZBitReader(const BYTE* data, const BYTE* end)
    : m_start(data), m_cur(data), m_bitsLeft(8), m_end(end)
{
}

DWORD ZBitReader::ReadBits(int count)
{
    DWORD value = 0;
    for (int i = 0; i < count && m_cur < m_end; ++i) {
        value = (value << 1) | ((*m_cur >> (m_bitsLeft - 1)) & 1);
        if (--m_bitsLeft == 0) {
            ++m_cur;
            m_bitsLeft = 8;
        }
    }
    return value;
}

DWORD ZBitReader::ReadUE()
{
    int zeros = 0;
    while (zeros < 32 && m_cur < m_end) {
        if (ReadBits(1))
            break;
        ++zeros;
    }
    // 32 zeros give 2^32 - 1, and the sum wraps as unsigned arithmetic does.
    const DWORD base = zeros < 32 ? ((DWORD)1 << zeros) - 1 : 0xFFFFFFFFu;
    return base + ReadBits(zeros);
}

static bool In(DWORD fourcc, std::initializer_list<const char*> names)
{
    for (const char* n : names)
        if (fourcc == Fcc(n))
            return true;
    return false;
}

int IsKeyFrame(DWORD fourcc, const BYTE* b, LONG length)
{
    if (length <= 7 || !b)
        return 1;
    if (In(fourcc, {"XVID", "xvid", "DIVX", "divx", "DX50", "dx50", "4000", "MP4V", "mp4v", "MP4S",
                    "mp4s", "M4S2", "m4s2", "3IV2", "3iv2", "DIV1", "div1"})) {
        // A VOP start code: its first two bits are the coding type, 0 for intra.
        const bool vop = b[0] == 0 && b[1] == 0 && b[2] == 1 && b[3] == 0xB6;
        return !vop || b[4] < 64;
    }
    if (In(fourcc, {"DIV2", "div2", "DIV3", "div3", "DIV4", "div4", "DIV5", "div5", "DIV6", "div6",
                    "MP42", "mp42", "MP43", "mp43", "MPG3", "mpg3", "AP41", "ap41", "3IV1", "3iv1",
                    "WMV1", "wmv1", "3VID", "3vid", "3IVD", "3ivd"}))
        return b[0] < 64;
    if (In(fourcc, {"WMV3", "wmv3"}))
        return (b[0] & 0x20) == 0;
    if (In(fourcc, {"MP41", "mp41", "MPG4", "mpg4"})) {
        const bool pic = b[0] == 0 && b[1] == 0 && b[2] == 1 && b[3] == 0;
        return !pic || (b[4] & 6) == 0;
    }
    if (In(fourcc, {"H264", "h264", "X264", "x264"})) {
        if (b[0] == 0 && b[1] == 0 && b[2] == 0 && b[3] == 1 && (b[4] & 0x1F) == 1) {
            ZBitReader reader(b + 5, b + 8);
            reader.ReadUE();  // first_mb_in_slice
            return reader.ReadUE() % 5 == 2;
        }
        return (b[0] & 0x20) == 0;
    }
    return 1;
}

bool IsVideoInfo(const AM_MEDIA_TYPE& mt)
{
    return mt.majortype == MEDIATYPE_Video && mt.formattype == FORMAT_VideoInfo && mt.pbFormat &&
           mt.cbFormat >= sizeof(VIDEOINFOHEADER);
}

bool IsWaveFormat(const AM_MEDIA_TYPE& mt)
{
    return mt.majortype == MEDIATYPE_Audio && mt.formattype == FORMAT_WaveFormatEx && mt.pbFormat &&
           mt.cbFormat >= sizeof(PCMWAVEFORMAT);
}

// The bitmap header of a video format block with everything it declares (biSize bytes); empty
// when the block holds less than that, or declares less than a header.
std::vector<BYTE> WholeBitmapHeader(const AM_MEDIA_TYPE& mt)
{
    size_t offset = 0;
    if (mt.pbFormat && mt.formattype == FORMAT_VideoInfo && mt.cbFormat >= sizeof(VIDEOINFOHEADER))
        offset = offsetof(VIDEOINFOHEADER, bmiHeader);
    else if (mt.pbFormat && mt.formattype == FORMAT_VideoInfo2 && mt.cbFormat >= sizeof(VIDEOINFOHEADER2))
        offset = offsetof(VIDEOINFOHEADER2, bmiHeader);
    else
        return {};
    const BYTE* header = mt.pbFormat + offset;
    const DWORD size = ((const BITMAPINFOHEADER*)header)->biSize;
    if (size < sizeof(BITMAPINFOHEADER) || size > mt.cbFormat - offset)
        return {};
    return std::vector<BYTE>(header, header + size);
}

// A wave format block with everything it declares (18 bytes and its extra size; a 16-byte
// PCMWAVEFORMAT has no extra size and is taken with none); empty when the block holds less.
std::vector<BYTE> WholeWaveFormat(const AM_MEDIA_TYPE& mt)
{
    if (!mt.pbFormat || mt.formattype != FORMAT_WaveFormatEx || mt.cbFormat < sizeof(PCMWAVEFORMAT))
        return {};
    if (mt.cbFormat < sizeof(WAVEFORMATEX)) {
        std::vector<BYTE> format(sizeof(WAVEFORMATEX), 0);
        memcpy(format.data(), mt.pbFormat, mt.cbFormat);
        return format;
    }
    const size_t size = sizeof(WAVEFORMATEX) + ((const WAVEFORMATEX*)mt.pbFormat)->cbSize;
    if (size > mt.cbFormat)
        return {};
    return std::vector<BYTE>(mt.pbFormat, mt.pbFormat + size);
}

// The muxer copies a header by the size it declares: a block that declares more than it holds
// would have it read past the block's end.
bool FormatBlockIsWhole(const AM_MEDIA_TYPE& mt)
{
    if (mt.formattype == FORMAT_VideoInfo || mt.formattype == FORMAT_VideoInfo2)
        return !WholeBitmapHeader(mt).empty();
    if (mt.formattype == FORMAT_WaveFormatEx)
        return !WholeWaveFormat(mt).empty();
    return true;
}
