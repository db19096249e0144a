// Small services on media types and compressed frames: the bitmap header of a video type, and
// whether a compressed frame is a key frame.
#pragma once

#include <windows.h>
#include <strmif.h>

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
