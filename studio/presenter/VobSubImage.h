// One DVD sub-picture: the control sequences of its packet (times, colours, area, field offsets)
// and the run-length coded pixels of its two interlaced fields.
#pragma once

#include <windows.h>

class CVobSubImage {
public:
    CVobSubImage();
    virtual ~CVobSubImage();
    CVobSubImage(const CVobSubImage&) = delete;
    CVobSubImage& operator=(const CVobSubImage&) = delete;

    // Forget the decoded picture: the next request decodes again.
    void Invalidate() { iLang = iIdx = -1; }

    // Walks the control sequences from the control offset (the packet's first bytes hold its size).
    void GetPacketInfo(const BYTE* packet, int packetSize, int controlOffset);
    // The packet's picture into lpPixels / rect; false for a packet whose data do not make one.
    bool Decode(const BYTE* packet, int packetSize, int controlOffset, bool customPal, int trIdx,
                const DWORD* palette, const DWORD* customColors, bool trim);

    int Width() const { return rect.right - rect.left; }
    int Height() const { return rect.bottom - rect.top; }

    // Which entry the picture is, and what its packet said.
    int iLang = -1;
    int iIdx = -1;
    bool fForced = false;
    LONGLONG start = 0;
    LONGLONG delay = 0;
    RECT rect = {0, 0, 0, 0};
    struct ColorByte {
        BYTE pal : 4; // palette index
        BYTE tr : 4;  // contrast 0..15
    } pal[4];
    // ARGB, alpha 0 transparent; rect's size, rows top-down.
    DWORD* lpPixels = nullptr;

private:
    bool Alloc(int width, int height);
    int ReadNibble();
    bool Trim();

    int m_allocWidth = 0;
    int m_allocHeight = 0;
    DWORD* m_temp1 = nullptr; // the decoded area
    DWORD* m_temp2 = nullptr; // the trimmed picture, one pixel of border on every side
    WORD m_offset[2] = {0, 0};
    int m_plane = 0;
    bool m_aligned = true; // the next nibble is a byte's high one
    const BYTE* m_data = nullptr;
    int m_position[2] = {0, 0};
    int m_limit = 0;
    bool m_overrun = false;
};
