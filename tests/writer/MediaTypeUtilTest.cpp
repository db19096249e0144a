/*
 * Tests three helpers from MediaTypeUtil.h: IsKeyFrame, ZBitReader and GetBitmapHeader. The
 * key-frame cases pair a fourcc with the first bytes of a sample and the expected answer. Slice
 * builds H.264 slice headers from Exp-Golomb codes, so slice types can be swept without
 * hand-packing bits. The bitmap-header test puts the same header at the offset each video format
 * type uses, then checks both the exact copy and the refusal of a block one byte too short.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "MediaTypeUtil.h"

#include <mmreg.h>
#include <amvideo.h>
#include <dvdmedia.h>
#include <uuids.h>

namespace {

// The first character goes into the lowest byte, so "ABCD" gives 0x44434241.
DWORD Fcc(const char* s) { return s[0] | (s[1] << 8) | (s[2] << 16) | ((DWORD)(BYTE)s[3] << 24); }

// Packs ue(v) codes behind a NAL header, as a slice header starts.
std::vector<BYTE> Slice(BYTE nalHeader, std::initializer_list<unsigned> ues)
{
    std::string bits;
    for (unsigned v : ues) {
        // ue(v) writes v + 1 in binary after as many zeros as it has bits beyond the first; for v
        // = 5, x = 6 = 110 and n = 2, giving "00110".
        const unsigned x = v + 1;
        int n = 0;
        while ((x >> n) > 1)
            ++n;
        bits += std::string(n, '0');
        for (int i = n; i >= 0; --i)
            bits += (x >> i & 1) ? '1' : '0';
    }
    // Pads with ones to whole bytes and to at least 24 bits, so every slice has at least 8 bytes
    // and never falls in the short-sample case.
    while (bits.size() % 8 || bits.size() < 24)
        bits += '1';
    // A 4-byte start code, then the NAL header, then the packed bits.
    std::vector<BYTE> out = {0, 0, 0, 1, nalHeader};
    for (size_t i = 0; i < bits.size(); i += 8)
        out.push_back((BYTE)std::stoi(bits.substr(i, 8), nullptr, 2));
    return out;
}

TEST(KeyFrame, ByFourccFamily)
{
    // The three VOP vectors differ only in their fifth byte; vol differs from them in its fourth.
    const std::vector<BYTE> iVop = {0, 0, 1, 0xB6, 0x10, 0x22, 0x33, 0x44, 0x55};
    const std::vector<BYTE> pVop = {0, 0, 1, 0xB6, 0x50, 0x22, 0x33, 0x44, 0x55};
    const std::vector<BYTE> bVop = {0, 0, 1, 0xB6, 0x90, 0x22, 0x33, 0x44, 0x55};
    const std::vector<BYTE> vol = {0, 0, 1, 0x20, 0x90, 0x22, 0x33, 0x44, 0x55};
    struct Case {
        const char* fourcc;
        std::vector<BYTE> bytes;
        int key;
    } cases[] = {
        {"XVID", iVop, 1}, {"XVID", pVop, 0}, {"divx", bVop, 0}, {"DX50", vol, 1},
        {"3iv2", pVop, 0}, {"div1", iVop, 1},
        {"XVID", {0, 0, 1, 0xB6, 0x50, 1, 2}, 1},  // 7 bytes or less: always key
        {"DIV3", {0x3F, 1, 2, 3, 4, 5, 6, 7}, 1}, {"DIV3", {0x40, 1, 2, 3, 4, 5, 6, 7}, 0},
        {"mp42", {0x7F, 1, 2, 3, 4, 5, 6, 7}, 0}, {"WMV1", {0x20, 1, 2, 3, 4, 5, 6, 7}, 1},
        {"3ivd", {0x80, 1, 2, 3, 4, 5, 6, 7}, 0},
        {"WMV3", {0xDF, 1, 2, 3, 4, 5, 6, 7}, 1}, {"wmv3", {0x20, 1, 2, 3, 4, 5, 6, 7}, 0},
        {"MP41", {0, 0, 1, 0, 0xF9, 5, 6, 7}, 1}, {"MP41", {0, 0, 1, 0, 0x02, 5, 6, 7}, 0},
        {"mpg4", {0, 0, 1, 1, 0x02, 5, 6, 7}, 1},
        {"H264", {0, 0, 0, 1, 0x41, 0x9A, 0, 0}, 0},  // first_mb 0, slice_type 5: P
        {"H264", {0, 0, 0, 1, 0x65, 0x88, 0, 0}, 1},  // IDR
        {"x264", {0, 0, 0, 1, 0x67, 0x42, 0, 0}, 1},  // a sequence parameter set first
        {"h264", {0x20, 0, 0, 1, 0x41, 0x9A, 0, 0}, 0},
        {"AVC1", pVop, 1}, {"WMV2", {0x40, 1, 2, 3, 4, 5, 6, 7}, 1},
    };
    // The message prints bytes[4], which every case has, to tell apart cases that share a fourcc.
    for (const Case& c : cases)
        EXPECT_EQ(c.key, IsKeyFrame(Fcc(c.fourcc), c.bytes.data(), (LONG)c.bytes.size()))
            << c.fourcc << " " << (int)c.bytes[4];
}

TEST(KeyFrame, H264SliceTypes)
{
    struct Case {
        unsigned firstMb, sliceType;
        int key;
    } cases[] = {
        {0, 0, 0}, {0, 1, 0}, {0, 2, 1}, {0, 3, 0}, {0, 4, 0},
        {0, 5, 0}, {0, 6, 0}, {0, 7, 1}, {0, 9, 0},
        {3, 2, 1}, {3, 5, 0},  // a later slice of the frame
    };
    for (const Case& c : cases) {
        // Every slice has the same NAL header, so only the two codes change between cases; the key
        // result follows slice_type alone, whatever first_mb is.
        const std::vector<BYTE> s = Slice(0x41, {c.firstMb, c.sliceType});
        EXPECT_EQ(c.key, IsKeyFrame(Fcc("H264"), s.data(), (LONG)s.size()))
            << c.firstMb << " " << c.sliceType;
    }
}

TEST(BitReader, ExpGolombAndBits)
{
    // 0x38 is 00111000: two zeros, then the three bits 111 = 7, minus one gives 6.
    const BYTE ue6[] = {0x38};  // 00111...
    ZBitReader a(ue6, ue6 + 1);
    EXPECT_EQ(6u, a.ReadUE());

    const BYTE bytes[] = {0xA5, 0x3C};
    ZBitReader b(bytes, bytes + 2);
    EXPECT_EQ(0x5u, b.ReadBits(3));    // 101
    EXPECT_EQ(0x29u, b.ReadBits(8));   // 00101 001, across the byte
    EXPECT_EQ(0x1Cu, b.ReadBits(16));  // only 11100 is left
    // Once the bits run out, further reads return 0.
    EXPECT_EQ(0u, b.ReadBits(4));

    const BYTE zeros[8] = {};
    ZBitReader c(zeros, zeros + 8);
    c.ReadUE();  // 32 zeros stop the count; nothing hangs or reads past the end
    ZBitReader d(zeros, zeros + 2);
    EXPECT_EQ(0xFFFFu, d.ReadUE());  // 16 zeros then the end: 2^16 - 1
}

TEST(BitmapHeader, EachVideoFormatType)
{
    struct Case {
        GUID format;
        size_t offset;
    } cases[] = {
        {FORMAT_VideoInfo, offsetof(VIDEOINFOHEADER, bmiHeader)},
        {FORMAT_MPEGVideo, offsetof(MPEG1VIDEOINFO, hdr) + offsetof(VIDEOINFOHEADER, bmiHeader)},
        {FORMAT_VideoInfo2, offsetof(VIDEOINFOHEADER2, bmiHeader)},
        {FORMAT_MPEG2Video, offsetof(MPEG2VIDEOINFO, hdr) + offsetof(VIDEOINFOHEADER2, bmiHeader)},
    };
    for (const Case& c : cases) {
        // Room for the header at its offset, plus 16 spare bytes.
        std::vector<BYTE> block(c.offset + sizeof(BITMAPINFOHEADER) + 16, 0);
        BITMAPINFOHEADER bh = {};
        bh.biSize = 40;
        bh.biWidth = 352;
        // A negative height must come through unchanged, since the copy is compared byte for byte.
        bh.biHeight = -288;
        bh.biCompression = Fcc("XVID");
        memcpy(&block[c.offset], &bh, sizeof(bh));
        AM_MEDIA_TYPE mt = {};
        mt.majortype = MEDIATYPE_Video;
        mt.formattype = c.format;
        mt.pbFormat = block.data();
        mt.cbFormat = (ULONG)block.size();
        BITMAPINFOHEADER out = {};
        EXPECT_EQ(1, GetBitmapHeader(&mt, &out));
        EXPECT_EQ(0, memcmp(&bh, &out, sizeof(bh)));
        // A block too short for the header is not read.
        mt.cbFormat = (ULONG)(c.offset + sizeof(BITMAPINFOHEADER) - 1);
        // One byte short of the header end is refused, even though the header's start is inside
        // the block.
        EXPECT_EQ(0, GetBitmapHeader(&mt, &out));
    }
    WAVEFORMATEX wf = {};
    AM_MEDIA_TYPE audio = {};
    audio.majortype = MEDIATYPE_Audio;
    audio.formattype = FORMAT_WaveFormatEx;
    audio.pbFormat = (BYTE*)&wf;
    audio.cbFormat = sizeof(wf);
    BITMAPINFOHEADER out;
    // An audio type with a wave format gives 0, and so does a null media type.
    EXPECT_EQ(0, GetBitmapHeader(&audio, &out));
    EXPECT_EQ(0, GetBitmapHeader(nullptr, &out));
}

}  // namespace
