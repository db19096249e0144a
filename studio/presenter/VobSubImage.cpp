/*
 * Decodes one DVD sub-picture packet into 32-bit ARGB pixels. GetPacketInfo walks the packet's
 * control sequences for the forced flag, delay, palette and transparency nibbles, picture area and
 * the offsets of the two interlaced fields. Decode then reads run-length codes through ReadNibble,
 * alternating fields row by row, into the buffer Alloc provides. Trim can then move the opaque
 * part, with a transparent border, into the second buffer and shift rect to match. lpPixels points
 * at whichever buffer holds the current picture.
 */
#include "VobSubImage.h"

#include <stdlib.h>
#include <string.h>

namespace {

int ReadBE16(const BYTE* p)
{
    return (p[0] << 8) | p[1];
}

} // namespace

CVobSubImage::CVobSubImage()
{
    memset(pal, 0, sizeof(pal));
}

CVobSubImage::~CVobSubImage()
{
    free(m_temp1);
    free(m_temp2);
}

// Buffers only grow: the first holds width × height pixels and the second (width + 2) × (height +
// 2). On failure the old buffers and sizes stay as they were.
bool CVobSubImage::Alloc(int width, int height)
{
    if (width <= 0 || height <= 0)
        return false;
    // The trimmed copy needs a transparent border on every side.
    if (width > m_allocWidth || height > m_allocHeight) {
        const size_t pixels = size_t(width) * size_t(height);
        const size_t bordered = size_t(width + 2) * size_t(height + 2);
        DWORD* temp1 = static_cast<DWORD*>(malloc(pixels * sizeof(DWORD)));
        DWORD* temp2 = static_cast<DWORD*>(malloc(bordered * sizeof(DWORD)));
        if (!temp1 || !temp2) {
            free(temp1);
            free(temp2);
            return false;
        }
        free(m_temp1);
        free(m_temp2);
        m_temp1 = temp1;
        m_temp2 = temp2;
        m_allocWidth = width;
        m_allocHeight = height;
    }
    // Reset on every call, because Trim may have left lpPixels on the second buffer.
    lpPixels = m_temp1;
    return true;
}

// Each sequence begins with a 2-byte date and the 2-byte offset of the next sequence. A chain is
// only followed forward, so each sequence starts past the previous one's commands and the walk
// ends.
void CVobSubImage::GetPacketInfo(const BYTE* packet, int packetSize, int controlOffset)
{
    int next = controlOffset;
    for (;;) {
        int i = next;
        if (i < 0 || i + 4 > packetSize)
            break;
        const int date = ReadBE16(packet + i);
        next = ReadBE16(packet + i + 2);
        i += 4;
        if (next > packetSize || next < controlOffset)
            break;

        bool endOfSequence = false;
        while (!endOfSequence && i < packetSize) {
            const BYTE command = packet[i++];
            const int left = packetSize - i;
            switch (command) {
            case 0:
                fForced = true;
                break;
            case 1:
                fForced = false;
                break;
            case 2:
                // The date counts 1024 ticks of the 90 kHz clock, so this gives milliseconds: a
                // date of 450 gives 450 × 1024 / 90 = 5120.
                delay = LONGLONG(date) * 1024 / 90;
                break;
            case 3:
            case 4: {
                if (left < 2) {
                    endOfSequence = true;
                    break;
                }
                const int word = ReadBE16(packet + i);
                i += 2;
                // The lowest nibble goes to entry 0: a word of 0xF0A1 gives entries 0 to 3 the
                // values 1, 0xA, 0 and 0xF.
                for (int k = 0; k < 4; ++k) {
                    const BYTE nibble = BYTE((word >> (4 * k)) & 15);
                    if (command == 3)
                        pal[k].pal = nibble;
                    else
                        pal[k].tr = nibble;
                }
                break;
            }
            case 5: {
                if (left < 6) {
                    endOfSequence = true;
                    break;
                }
                const BYTE* p = packet + i;
                // Four 12-bit coordinates are packed into six bytes. Right and bottom are
                // inclusive, hence the + 1: bytes 00 A1 3F give left 10 and right 0x13F + 1 = 320.
                rect.left = (p[0] << 4) | (p[1] >> 4);
                rect.right = (((p[1] & 15) << 8) | p[2]) + 1;
                rect.top = (p[3] << 4) | (p[4] >> 4);
                rect.bottom = (((p[4] & 15) << 8) | p[5]) + 1;
                i += 6;
                break;
            }
            case 6:
                if (left < 4) {
                    endOfSequence = true;
                    break;
                }
                m_offset[0] = WORD(ReadBE16(packet + i));
                m_offset[1] = WORD(ReadBE16(packet + i + 2));
                i += 4;
                break;
            default: // 0xFF, or a command this decoder does not know
                endOfSequence = true;
                break;
            }
        }
        // The last sequence's next offset points back at itself, which is below i here.
        if (next < i || i >= packetSize)
            break;
    }
}

// Reads the high nibble of a byte before its low nibble, and advances the byte only after the low
// nibble. Each field keeps its own position. Past m_limit it returns 0 and sets m_overrun instead
// of reading beyond the packet.
int CVobSubImage::ReadNibble()
{
    int& position = m_position[m_plane];
    if (position >= m_limit) {
        m_overrun = true;
        return 0;
    }
    int nibble;
    if (m_aligned) {
        nibble = m_data[position] >> 4;
    } else {
        nibble = m_data[position] & 15;
        ++position;
    }
    m_aligned = !m_aligned;
    return nibble;
}

bool CVobSubImage::Decode(const BYTE* packet, int packetSize, int controlOffset, bool customPal, int trIdx,
                          const DWORD* palette, const DWORD* customColors, bool trim)
{
    (void)trIdx; // already folded into the custom colours' alpha
    // The area and fields are this packet's own: a packet without them has no picture, rather
    // than the last packet's picture area over its own bytes.
    SetRectEmpty(&rect);
    m_offset[0] = m_offset[1] = 0;
    GetPacketInfo(packet, packetSize, controlOffset);
    // A picture whose area or fields lie outside its packet is not one.
    if (rect.right <= rect.left || rect.bottom <= rect.top)
        return false;
    // The first field must start after the 4-byte packet header, the fields must be in order, and
    // both must lie before the control data.
    if (controlOffset > packetSize || m_offset[0] >= controlOffset || m_offset[1] > controlOffset ||
        m_offset[1] < m_offset[0] || m_offset[0] < 4)
        return false;
    const int width = rect.right - rect.left;
    if (!Alloc(width, rect.bottom - rect.top))
        return false;

    DWORD colors[4];
    for (int k = 0; k < 4; ++k) {
        // The transparency nibble 0..15 is scaled by 17 to alpha 0..255, so 15 gives 255 and 8
        // gives 136.
        colors[k] = customPal ? customColors[k]
                              : (DWORD(pal[k].tr * 17) << 24) | (palette[pal[k].pal] & 0x00FFFFFF);
    }

    m_data = packet;
    m_limit = packetSize;
    m_overrun = false;
    m_position[0] = m_offset[0];
    m_position[1] = m_offset[1];
    m_plane = 0;
    // Field 0 ends where field 1 begins, and field 1 ends at the control data.
    const int fieldEnd[2] = {m_offset[1], controlOffset};
    int row = 0;
    const int rows = rect.bottom - rect.top;
    // Even rows come from field 0 and odd rows from field 1. When a field runs out, decoding stops
    // and rect.bottom is cut to the rows decoded.
    while (row < rows && m_position[m_plane] < fieldEnd[m_plane]) {
        DWORD* out = lpPixels + size_t(row) * size_t(width);
        m_aligned = true;
        int x = 0;
        while (x < width) {
            // A code is 1 to 4 nibbles long, and the leading zeros tell how many to read. Nibble
            // 0xA is a run of 2 in colour 2. Nibbles 1, 3 give 0x13, a run of 4 in colour 3.
            // Nibbles 0, 0, 0, 2 give a zero length, which fills the rest of the row in colour 2.
            int code = ReadNibble();
            if (code < 0x4) {
                code = (code << 4) | ReadNibble();
                if (code < 0x10) {
                    code = (code << 4) | ReadNibble();
                    if (code < 0x40)
                        code = (code << 4) | ReadNibble();
                }
            }
            if (m_overrun)
                return false;
            int length = code >> 2;
            if (code < 0x100 && length == 0)
                length = width - x; // fill to the end of the row
            if (length > width - x)
                return false;
            const DWORD color = colors[code & 3];
            for (int n = 0; n < length; ++n)
                out[x + n] = color;
            x += length;
        }
        // Every row starts on a byte boundary, so a half-read byte is skipped.
        if (!m_aligned)
            ++m_position[m_plane];
        ++row;
        m_plane = 1 - m_plane;
    }
    rect.bottom = rect.top + row;
    if (row == 0)
        return false;
    return !trim || Trim();
}

// Finds the box around pixels with nonzero alpha. With none, the picture is left as it is and
// counts as valid.
bool CVobSubImage::Trim()
{
    const int width = Width();
    const int height = Height();
    int minX = width, minY = height, maxX = -1, maxY = -1;
    for (int y = 0; y < height; ++y) {
        const DWORD* line = lpPixels + size_t(y) * size_t(width);
        for (int x = 0; x < width; ++x) {
            if (line[x] >> 24) {
                if (x < minX)
                    minX = x;
                if (x > maxX)
                    maxX = x;
                if (y < minY)
                    minY = y;
                maxY = y;
            }
        }
    }
    if (maxX < 0)
        return true;
    // The border keeps the scaler's samples at the edges transparent.
    const int trimmedWidth = maxX - minX + 3;
    const int trimmedHeight = maxY - minY + 3;
    memset(m_temp2, 0, size_t(trimmedWidth) * size_t(trimmedHeight) * sizeof(DWORD));
    for (int y = minY; y <= maxY; ++y) {
        memcpy(m_temp2 + size_t(y - minY + 1) * size_t(trimmedWidth) + 1, lpPixels + size_t(y) * size_t(width) + minX,
               size_t(maxX - minX + 1) * sizeof(DWORD));
    }
    lpPixels = m_temp2;
    const POINT origin = {rect.left, rect.top};
    // Shifts rect so the copied pixels keep their place, with the border one pixel left of and
    // above the box.
    rect.left = origin.x + minX - 1;
    rect.top = origin.y + minY - 1;
    rect.right = rect.left + trimmedWidth;
    rect.bottom = rect.top + trimmedHeight;
    return true;
}
