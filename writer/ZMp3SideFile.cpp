/*
 * Parses Layer III frame headers and writes the side MP3 file. Create opens the output under the
 * recording's name with ".mp3", and WriteFrame appends each encoded frame. For a variable rate,
 * WriteFrame first puts in a Xing frame built from the first frame's header and remembers where
 * its tag lies. Finish then seeks back to that tag, fills in the frame count, byte count and seek
 * table, and closes the file; Finish with no file succeeds at once.
 */
#include "ZMp3SideFile.h"

#include <stdlib.h>
#include <string.h>

namespace {

// kbps by bit-rate index (1..14): MPEG-1 Layer III, then MPEG-2 and 2.5 Layer III.
const int kBitRates[2][15] = {
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
};
const int kSampleRates[3][3] = {
    {44100, 48000, 32000},  // MPEG-1
    {22050, 24000, 16000},  // MPEG-2
    {11025, 12000, 8000},   // MPEG-2.5
};

void PutBigEndian(BYTE* p, DWORD v)
{
    p[0] = (BYTE)(v >> 24);
    p[1] = (BYTE)(v >> 16);
    p[2] = (BYTE)(v >> 8);
    p[3] = (BYTE)v;
}

}  // namespace

bool ParseMp3Header(const BYTE* b, ZMp3Header* h)
{
    // Needs the eleven sync bits; the next test also rejects version bits 01, any layer but III,
    // free-format or invalid bit-rate indexes, the reserved rate index 3 and emphasis 10.
    if (b[0] != 0xFF || (b[1] & 0xE0) != 0xE0)
        return false;
    const int versionBits = (b[1] >> 3) & 3;
    const int rateIndex = b[2] >> 4;
    const int freqIndex = (b[2] >> 2) & 3;
    if (versionBits == 1 || (b[1] & 6) != 2 || rateIndex < 1 || rateIndex > 14 || freqIndex == 3 || (b[3] & 3) == 2)
        return false;
    h->version = versionBits == 3 ? 1 : versionBits == 2 ? 2 : 3;
    h->sampleRate = kSampleRates[h->version - 1][freqIndex];
    h->bitRate = kBitRates[h->version == 1 ? 0 : 1][rateIndex];
    h->samplesPerFrame = h->version == 1 ? 1152 : 576;
    h->mono = (b[3] >> 6) == 3;
    // Bytes = samples/8 × kbps × 1000 / rate plus the padding bit: 1152/8 × 128 × 1000 / 44100
    // gives 417 for MPEG-1 at 128 kbps, or 418 padded.
    h->length = h->samplesPerFrame / 8 * h->bitRate * 1000 / h->sampleRate + ((b[2] >> 1) & 1);
    return true;
}

std::wstring ZMp3SideFile::NameFor(LPCWSTR outputName)
{
    wchar_t drive[_MAX_DRIVE], dir[_MAX_DIR], base[_MAX_FNAME], ext[_MAX_EXT];
    if (!outputName || _wsplitpath_s(outputName, drive, dir, base, ext) != 0)
        return std::wstring();
    // Only the extension changes, so "a.avi" gives "a.mp3"; a null or unsplittable name gives an
    // empty string, which Create turns into E_FAIL.
    return std::wstring(drive) + dir + base + L".mp3";
}

std::vector<BYTE> ZMp3SideFile::XingFrame(const BYTE* first, size_t* tagOffset)
{
    ZMp3Header h;
    if (!ParseMp3Header(first, &h))
        return {};
    // The tag follows the side information, whose size depends on version and mode.
    const size_t offset = 4 + (h.version == 1 ? (h.mono ? 17 : 32) : (h.mono ? 9 : 17));
    BYTE header[4] = {0xFF, (BYTE)(first[1] | 1), 0, (BYTE)(first[3] & 0xCF)};  // no CRC, no mode extension
    // The lowest bit rate whose frame holds the tag.
    for (int index = 1; index <= 14; index++) {
        // Keeps the rate index and private bit but clears padding; since the bit rate rises with
        // each pass, the first frame long enough for offset + kXingTagSize bytes is the smallest
        // one.
        header[2] = (BYTE)((index << 4) | (first[2] & 0x0C) | (first[2] & 1));
        ZMp3Header candidate;
        if (!ParseMp3Header(header, &candidate) || (size_t)candidate.length < offset + kXingTagSize)
            continue;
        std::vector<BYTE> frame(candidate.length, 0);
        memcpy(frame.data(), header, 4);
        memcpy(frame.data() + offset, "Xing", 4);
        frame[offset + kXingFlags + 3] = 0x0F;  // frames, bytes, table of contents and quality present
        if (tagOffset)
            *tagOffset = offset;
        return frame;
    }
    return {};
}

HRESULT ZMp3SideFile::Create(LPCWSTR outputName, ZOutputFile* file, BOOL vbr)
{
    m_file.reset(file);
    m_vbr = vbr;
    m_frames = 0;
    // Reset before any check, so a failed Create keeps no tag position or frame count from an
    // earlier file.
    m_tagPosition = -1;
    const std::wstring name = NameFor(outputName);
    if (!m_file || name.empty())
        return E_FAIL;
    return m_file->Create(name.c_str());
}

bool ZMp3SideFile::WriteFrame(const BYTE* data, LONG length)
{
    if (!IsOpen() || length < 0)
        return false;
    // A header that does not parse writes no tag and leaves m_tagPosition at -1, so Finish has
    // nothing to patch.
    if (m_vbr && m_frames == 0 && length >= 4) {
        size_t offset = 0;
        const std::vector<BYTE> xing = XingFrame(data, &offset);
        if (!xing.empty()) {
            // Taken before the write: the Xing frame starts at the current position.
            m_tagPosition = m_file->Position() + (LONGLONG)offset;
            if (!m_file->Write(xing.data(), (DWORD)xing.size()))
                return false;
            // The Xing frame counts as a frame, so Finish's count includes it.
            m_frames++;
        }
    }
    m_frames++;
    return m_file->Write(data, (DWORD)length);
}

bool ZMp3SideFile::Finish()
{
    if (!m_file)
        return true;
    bool ok = m_file->IsOpen();
    if (ok && m_tagPosition >= 0) {
        BYTE fields[kXingTagSize - kXingFrames];
        memset(fields, 0, sizeof(fields));
        PutBigEndian(fields, (DWORD)m_frames);
        PutBigEndian(fields + 4, (DWORD)m_file->Position());
        for (int i = 0; i < 100; i++) {
            // Each entry is i% of the frames scaled to 0..255: with 1000 frames, i = 50 gives 500
            // × 256 / 1000 = 128.
            const LONGLONG part = (LONGLONG)m_frames * i / 100;
            fields[8 + i] = (BYTE)(part * 256 / m_frames);
        }
        fields[kXingQuality + 3 - kXingFrames] = 30;
        // Seeks past "Xing" and the flags, then overwrites the tag's last 112 bytes in place, from
        // the frame count on.
        ok = m_file->Seek(m_tagPosition + kXingFrames) && m_file->Write(fields, sizeof(fields));
    }
    // The file is closed even when the patch failed, and a failed close also makes the result
    // false.
    if (!m_file->Close())
        ok = false;
    m_file.reset();
    return ok;
}
