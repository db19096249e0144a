// Small services on media types and compressed frames: the bitmap header of a video type, and
// whether a compressed frame is a key frame.
#pragma once

#include <windows.h>
#include <strmif.h>

#include <vector>

// Copies the 40-byte BITMAPINFOHEADER of a video type (VideoInfo, VideoInfo2, MPEG-1 or MPEG-2
// video format) into header. 0 for no type, another format type, or a format block too short to
// hold the header.
int GetBitmapHeader(const AM_MEDIA_TYPE* type, BITMAPINFOHEADER* header);

// Most-significant-bit-first reader with Exp-Golomb codes, for slice headers.
class ZBitReader {
public:
    ZBitReader(const BYTE* data, const BYTE* end);
    // Up to 32 bits; at the end it stops and returns the bits read so far.
    DWORD ReadBits(int count);
    // ue(v): z leading zeros (at most 32), a 1, then z bits: 2^z - 1 + those bits.
    DWORD ReadUE();

private:
    const BYTE* m_start;
    const BYTE* m_cur;
    int m_bitsLeft;  // unread bits of *m_cur
    const BYTE* m_end;
};

// 1 when the frame of this FourCC is a key frame (frames of 7 bytes or less count as key).
int IsKeyFrame(DWORD fourcc, const BYTE* data, LONG length);

// Video with a whole VIDEOINFOHEADER; audio with at least a PCMWAVEFORMAT.
bool IsVideoInfo(const AM_MEDIA_TYPE& mt);
bool IsWaveFormat(const AM_MEDIA_TYPE& mt);
// The bitmap header of a VideoInfo or VideoInfo2 block with everything it declares (biSize
// bytes); empty when the block holds less than that, or declares less than a header.
std::vector<BYTE> WholeBitmapHeader(const AM_MEDIA_TYPE& mt);
// A wave format block with everything it declares (18 bytes and its extra size; a 16-byte
// PCMWAVEFORMAT is taken with none); empty when the block holds less.
std::vector<BYTE> WholeWaveFormat(const AM_MEDIA_TYPE& mt);
// Whether a video or wave format block holds the whole header it declares: a muxer copies a
// header by the size it declares.
bool FormatBlockIsWhole(const AM_MEDIA_TYPE& mt);
