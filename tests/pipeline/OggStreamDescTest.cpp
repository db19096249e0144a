// Stream descriptions: the OGM header (both forms), media types, time conversions, header-page
// decisions and the packet readers' granule fix-ups.
#include <gtest/gtest.h>
#include <string.h>
#include <vorbis/codec.h>

#include <memory>
#include <string>

#include "OggFixtures.h"
#include "ZOggStreamDesc.h"

namespace {

// Copies the value's bytes in the host's byte order at offset at, so the fields come out
// little-endian on a little-endian host; the caller must keep at + sizeof value within out, since
// memcpy checks no bound.
template <class T>
void PutLE(Bytes& out, size_t at, T value)
{
    memcpy(out.data() + at, &value, sizeof value);
}

// Points at the bytes without copying them, so bytes must outlive the packet; granulepos starts at
// -1, the libogg mark for a packet with no granule, and tests that need one set it afterwards.
ogg_packet PacketOf(Bytes& bytes, bool bos = false)
{
    ogg_packet op = {};
    op.packet = bytes.data();
    op.bytes = static_cast<long>(bytes.size());
    op.b_o_s = bos;
    op.granulepos = -1;
    return op;
}

// The older "Direct Show Samples embedded in Ogg" packet around a VIDEOINFOHEADER or WAVEFORMATEX.
Bytes DsPacket(DWORD formatFirst, size_t length)
{
    // Byte 0 is the header type 0x01 and bytes 1 to 35 hold the signature; every other byte stays
    // zero.
    Bytes p(length, 0);
    p[0] = 0x01;
    memcpy(&p[1], "Direct Show Samples embedded in Ogg", 35);
    // The format value goes at offset 96 only when the packet reaches 100 bytes, so a shorter
    // packet, like the 90-byte row below, carries no format at all.
    if (length >= 100)
        PutLE<DWORD>(p, 96, formatFirst);
    return p;
}

Bytes DsVideo(const char* fourcc, LONGLONG timePerFrame, LONG width, LONG height, WORD bits, size_t length = 212)
{
    // The two format values used here and in DsAudio set the video and audio forms apart in these
    // tests; any other value, as in the "no format" row, is refused.
    Bytes p = DsPacket(0x05589F80, length);
    // Offset 40 holds the buffer size the parser reports, 65536 in the "old video" row.
    PutLE<LONG>(p, 40, 65536);
    memcpy(&p[68], fourcc, 4);
    // The bit count ends at offset 188, so a length of 187 leaves all four fields zero, and the
    // "cut before its bit count" row expects that packet to be refused.
    if (length >= 188) {
        PutLE<LONGLONG>(p, 164, timePerFrame);
        PutLE<LONG>(p, 176, width);
        PutLE<LONG>(p, 180, height);
        PutLE<WORD>(p, 186, bits);
    }
    return p;
}

Bytes DsAudio(WORD tag, WORD channels, DWORD rate, WORD align, WORD bits, const Bytes& extra, size_t cut = 0)
{
    // Fields sit from offset 124 in WAVEFORMATEX order, with cbSize at 140 and the extra bytes
    // from 142; the average rate is rate times align, so 48000 Hz with 4-byte blocks gives the
    // 192000 the "old audio" row expects.
    Bytes p = DsPacket(0x05589F81, 142 + extra.size());
    PutLE<LONG>(p, 40, 30720);
    PutLE<WORD>(p, 124, tag);
    PutLE<WORD>(p, 126, channels);
    PutLE<DWORD>(p, 128, rate);
    PutLE<DWORD>(p, 132, rate * align);
    PutLE<WORD>(p, 136, align);
    PutLE<WORD>(p, 138, bits);
    PutLE<WORD>(p, 140, static_cast<WORD>(extra.size()));
    std::copy(extra.begin(), extra.end(), p.begin() + 142);
    // Cutting bytes off the end leaves cbSize claiming more extra bytes than the packet holds,
    // which the parser must refuse.
    p.resize(p.size() - cut);
    return p;
}

// Fixed 320 by 240, 24-bit fields that the video rows of the media-type test check against;
// bufferSize works out to 230400.
OgmHeaderFields VideoFields(const char* fourcc)
{
    OgmHeaderFields f;
    f.type = "video";
    f.subtype = fourcc;
    f.timeUnit = 417014;
    f.samplesPerUnit = 1;
    f.bufferSize = 320 * 240 * 3;
    f.bitsPerSample = 24;
    f.widthOrChannelsAlign = 320;
    f.heightOrAvgBytes = 240;
    return f;
}

OgmHeaderFields AudioFields(std::string subtype, Bytes extra = {})
{
    OgmHeaderFields f;
    f.type = "audio";
    f.subtype = subtype;
    f.timeUnit = 10000000;
    f.samplesPerUnit = 44100;
    f.bufferSize = 30720;
    f.bitsPerSample = 16;
    // Channels go in the low 16 bits and block align in the high 16, so 2 | (4 << 16) reads back
    // as 2 channels and 4-byte blocks, and 176400 average bytes is 44100 samples times 4.
    f.widthOrChannelsAlign = 2 | (4 << 16);
    f.heightOrAvgBytes = 176400;
    f.extra = extra;
    return f;
}

std::unique_ptr<ZOggStreamDesc> DescWithHeaders(TestStream& s)
{
    auto desc = std::make_unique<ZOggStreamDesc>(s.serial);
    // Throws away any earlier paging and pages the stream afresh with Page's defaults before
    // feeding it.
    s.pages.clear();
    s.Page();
    for (TestPage& p : s.pages) {
        // Only the leading header pages reach AddHeaderPage and its results are not checked, so
        // each caller asserts IsHeaderComplete itself.
        if (!p.isHeader)
            break;
        ogg_page og = p.View();
        desc->AddHeaderPage(&og);
    }
    return desc;
}

std::unique_ptr<ZOggStreamDesc> DescWithOgmHeader(const Bytes& headerPacket)
{
    TestStream s;
    s.serial = 7;
    s.headers.push_back({headerPacket, 0});
    s.headers.push_back({OgmCommentPacket(), 0});
    return DescWithHeaders(s);
}

}  // namespace

TEST(MulDivRound, RoundsHalfDownAndTruncatesNegatives)
{
    struct Row {
        LONGLONG a, b, c, expected;
    } rows[] = {
        {3, 1, 2, 1},         // exactly half rounds down
        {5, 1, 3, 2},         // remainder above half rounds up
        {1, 1, 2, 0},
        {-3, 1, 2, -1},       // negative products truncate toward zero
        {-5, 1, 3, -1},
        {44100, 10000000, 44100, 10000000},
        {1, 10000000, 44100, 227},
        {-1, 10000000, 44100, -226},  // granule -1 stays negative: such a page is never listed
        {7, 3, -1, -21},
    };
    for (const Row& r : rows)
        EXPECT_EQ(MulDivRound(r.a, r.b, r.c), r.expected) << r.a << "*" << r.b << "/" << r.c;
}

TEST(OgmStreamHeader, ParsesBothFormsAndRefusesWhatItCannotRead)
{
    const Bytes extra4 = {1, 2, 3, 4};
    const Bytes extra22(22, 0x5A);
    OgmHeaderFields longSize = AudioFields("0001");
    longSize.sizeField = 200;  // claims more than the packet holds
    Bytes shortHeader = OgmHeaderPacket(VideoFields("XVID"));
    shortHeader.resize(1 + 20);  // type, subtype, size and half the time unit
    // Rows that expect an error fill only name, packet and result, as the loop checks nothing else
    // for them; the "size past the packet" row expects size 56 with no extra, and "header cut
    // short" expects the fields past the cut to read as zero while size stays 56.
    struct Row {
        const char* name;
        Bytes packet;
        int result;
        const char* type = "";
        const char* subtype = "";
        LONG size = 0;
        LONGLONG timeUnit = 0, samplesPerUnit = 0;
        LONG bufferSize = 0;
        WORD bits = 0;
        LONG a = 0, b = 0;  // width / channels + align << 16; height / average bytes
        Bytes extra = {};
    } rows[] = {
        {"video", OgmHeaderPacket(VideoFields("XVID")), 0, "video", "XVID", 56, 417014, 1, 230400, 24, 320, 240, {}},
        {"audio with extra", OgmHeaderPacket(AudioFields("0055", extra4)), 0, "audio", "0055", 60, 10000000, 44100,
         30720, 16, 2 | (4 << 16), 176400, extra4},
        {"size past the packet", OgmHeaderPacket(longSize), 0, "audio", "0001", 56, 10000000, 44100, 30720, 16,
         2 | (4 << 16), 176400, {}},
        {"header cut short", shortHeader, 0, "video", "XVID", 56, 417014, 0, 0, 0, 0, 0, {}},
        {"old video", DsVideo("DIVX", 333667, 640, 480, 12), 0, "video", "DIVX", 56, 333667, 1, 65536, 12, 640, 480, {}},
        {"old audio", DsAudio(0xFFFE, 2, 48000, 4, 16, extra22), 0, "audio", "fffe", 78, 10000000, 48000, 30720, 16,
         2 | (4 << 16), 192000, extra22},
        {"old audio tag 0x55", DsAudio(0x55, 1, 22050, 1, 0, {}), 0, "audio", "0055", 56, 10000000, 22050, 30720, 0,
         1 | (1 << 16), 22050, {}},
        {"old video cut before its bit count", DsVideo("DIVX", 333667, 640, 480, 12, 187), OGM_E_UNKNOWN_HEADER},
        {"old audio extra past the end", DsAudio(0xFFFE, 2, 48000, 4, 16, extra22, 1), OGM_E_UNKNOWN_HEADER},
        {"old form, no format", DsPacket(0x12345678, 212), OGM_E_UNKNOWN_HEADER},
        {"old form, cut in the media type", DsPacket(0x05589F80, 90), OGM_E_UNKNOWN_HEADER},
        {"vorbis identification", Bytes{0x01, 'v', 'o', 'r', 'b', 'i', 's', 0, 0}, OGM_E_UNKNOWN_HEADER},
        {"comment packet", Bytes{0x03, 'v', 'i', 'd', 'e', 'o'}, OGM_E_UNKNOWN_HEADER},
        {"data packet", Bytes{0x08, 'v', 'i', 'd', 'e', 'o'}, OGM_E_NOT_HEADER},
        {"empty packet", Bytes{}, OGM_E_NOT_HEADER},
        {"type byte only", Bytes{0x01}, OGM_E_UNKNOWN_HEADER},
    };
    for (Row& r : rows) {
        SCOPED_TRACE(r.name);
        ogg_packet op = PacketOf(r.packet);
        ZOgmStreamHeader* h = nullptr;
        LONG length = -1;
        ASSERT_EQ(ZOggStreamDesc::ParseStreamHeader(&h, &length, &op), r.result);
        // On any failure the header pointer must stay null, so there is nothing to free.
        if (r.result != 0) {
            EXPECT_EQ(h, nullptr);
            continue;
        }
        ASSERT_NE(h, nullptr);
        // streamType is an 8-byte field, so the expected name is zero-padded to 8 bytes and
        // compared with memcmp.
        char type[8] = {};
        memcpy(type, r.type, strlen(r.type));
        EXPECT_EQ(memcmp(h->streamType, type, 8), 0);
        EXPECT_EQ(std::string(h->subType, 4), std::string(r.subtype, 4));
        EXPECT_EQ(length, r.size);
        EXPECT_EQ(h->size, r.size);
        EXPECT_EQ(h->timeUnit, r.timeUnit);
        EXPECT_EQ(h->samplesPerUnit, r.samplesPerUnit);
        EXPECT_EQ(h->bufferSize, r.bufferSize);
        EXPECT_EQ(h->bitsPerSample, r.bits);
        // For audio rows these fields hold the packed channels and block align and the average
        // bytes per second.
        EXPECT_EQ(h->video.width, r.a);
        EXPECT_EQ(h->video.height, r.b);
        // The extra bytes follow the 56-byte fixed part in the same block, up to the returned
        // length: 60 in "audio with extra" gives 4 bytes, 78 in "old audio" gives 22.
        EXPECT_EQ(Bytes(reinterpret_cast<BYTE*>(h) + 56, reinterpret_cast<BYTE*>(h) + length), r.extra);
        // Every header returned by a successful parse is released here.
        ZOggStreamDesc::FreeStreamHeader(h);
    }
}

TEST(OgmStreamHeader, MediaTypesOfEveryKind)
{
    const Bytes extra = {9, 8, 7};
    // subtypeCode 0, used for text, skips the subtype check; formatLength is
    // sizeof(VIDEOINFOHEADER) for video and the 18-byte WAVEFORMATEX plus the extra bytes for
    // audio. The audio tag "55" ended by NUL gives 0x55, and "0g5A" is expected to give 0x005A.
    struct Row {
        const char* name;
        Bytes header;
        GUID major;
        DWORD subtypeCode;  // the FOURCC-style subtype's first field
        GUID format;
        bool temporal;
        LONG formatLength;
    } rows[] = {
        {"compressed video", OgmHeaderPacket(VideoFields("XVID")), MEDIATYPE_Video, MAKEFOURCC('X', 'V', 'I', 'D'),
         FORMAT_VideoInfo, true, sizeof(VIDEOINFOHEADER)},
        {"uncompressed video", OgmHeaderPacket(VideoFields("YUY2")), MEDIATYPE_Video, MAKEFOURCC('Y', 'U', 'Y', '2'),
         FORMAT_VideoInfo, false, sizeof(VIDEOINFOHEADER)},
        {"audio with extra", OgmHeaderPacket(AudioFields("0001", extra)), MEDIATYPE_Audio, 0x0001,
         FORMAT_WaveFormatEx, false, 18 + 3},
        {"audio tag ended by NUL", OgmHeaderPacket(AudioFields(std::string("55\0\0", 4))), MEDIATYPE_Audio, 0x55,
         FORMAT_WaveFormatEx, false, 18},
        {"audio tag fffe", OgmHeaderPacket(AudioFields("fffe")), MEDIATYPE_Audio, 0xFFFE, FORMAT_WaveFormatEx, false, 18},
        {"audio tag with a stray character", OgmHeaderPacket(AudioFields("0g5A")), MEDIATYPE_Audio, 0x005A,
         FORMAT_WaveFormatEx, false, 18},
        {"text", MakeOgmText(3, 0).headers[0].data, MEDIATYPE_Text, 0, GUID_NULL, false, 0},
    };
    for (Row& r : rows) {
        SCOPED_TRACE(r.name);
        auto desc = DescWithOgmHeader(r.header);
        ASSERT_TRUE(desc->IsHeaderComplete());
        ASSERT_EQ(desc->GetKind(), ZOggStreamDesc::KindOgm);
        const AM_MEDIA_TYPE* mt = desc->GetMediaType();
        ASSERT_NE(mt, nullptr);
        EXPECT_EQ(mt->majortype, r.major);
        if (r.subtypeCode) {
            // The well-known FOURCC-based subtype: the code in the first field, the remaining
            // fields fixed.
            GUID sub = {r.subtypeCode, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
            EXPECT_EQ(mt->subtype, sub);
        }
        EXPECT_EQ(mt->formattype, r.format);
        // XVID is expected to be temporally compressed and YUY2 not, so the flag follows the
        // FOURCC, not merely the video type.
        EXPECT_EQ(mt->bTemporalCompression != FALSE, r.temporal);
        if (r.temporal) {
            EXPECT_FALSE(mt->bFixedSizeSamples);
        }
        ASSERT_EQ(static_cast<LONG>(mt->cbFormat), r.formatLength);
        if (mt->formattype == FORMAT_VideoInfo) {
            const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(mt->pbFormat);
            EXPECT_EQ(vih->AvgTimePerFrame, 417014);
            EXPECT_EQ(vih->bmiHeader.biSize, 40u);
            EXPECT_EQ(vih->bmiHeader.biWidth, 320);
            EXPECT_EQ(vih->bmiHeader.biHeight, 240);
            EXPECT_EQ(vih->bmiHeader.biPlanes, 1);
            EXPECT_EQ(vih->bmiHeader.biBitCount, 24);
            EXPECT_EQ(vih->bmiHeader.biCompression, r.subtypeCode);
        } else if (mt->formattype == FORMAT_WaveFormatEx) {
            const auto* wfx = reinterpret_cast<const WAVEFORMATEX*>(mt->pbFormat);
            EXPECT_EQ(wfx->wFormatTag, r.subtypeCode);
            EXPECT_EQ(wfx->nChannels, 2);
            EXPECT_EQ(wfx->nSamplesPerSec, 44100u);
            EXPECT_EQ(wfx->nAvgBytesPerSec, 176400u);
            EXPECT_EQ(wfx->nBlockAlign, 4);
            EXPECT_EQ(wfx->wBitsPerSample, 16);
            // cbSize must count the extra bytes, which follow the 18-byte WAVEFORMATEX unchanged;
            // without extra, cbSize is 0 and memcmp compares nothing.
            EXPECT_EQ(static_cast<LONG>(wfx->cbSize), r.formatLength - 18);
            EXPECT_EQ(memcmp(mt->pbFormat + 18, extra.data(), wfx->cbSize), 0);
        }
        EXPECT_EQ(desc->GetMediaType(), mt) << "built once";
    }
}

TEST(OgmStreamHeader, VorbisMediaTypeCarriesTheStreamInfo)
{
    TestStream vorbis = MakeVorbis(5, 0.2, 22050, 1);
    auto desc = DescWithHeaders(vorbis);
    ASSERT_TRUE(desc->IsHeaderComplete());
    ASSERT_EQ(desc->GetKind(), ZOggStreamDesc::KindVorbis);
    const AM_MEDIA_TYPE* mt = desc->GetMediaType();
    ASSERT_NE(mt, nullptr);
    EXPECT_EQ(mt->majortype, MEDIATYPE_Audio);
    EXPECT_EQ(mt->subtype, MEDIASUBTYPE_ZOggVorbis);
    EXPECT_EQ(mt->formattype, FORMAT_ZOggVorbis);
    // The format block is 24 bytes; channels 1 and rate 22050 come from the identification header
    // MakeVorbis built, and the average bitrate only has to be positive.
    ASSERT_EQ(mt->cbFormat, 24u);
    const auto* f = reinterpret_cast<const ZOggVorbisFormat*>(mt->pbFormat);
    EXPECT_EQ(f->channels, 1);
    EXPECT_EQ(f->padding, 0);
    EXPECT_EQ(f->samplesPerSec, 22050u);
    EXPECT_GT(f->avgBitsPerSec, 0);
    EXPECT_EQ(f->reserved, 0u);
    // The identification, comment and setup packets are kept.
    for (int i = 0; i < 3; ++i) {
        // Indices 0 to 2 each must give a packet equal byte for byte to the stream's header
        // packet.
        const ogg_packet* saved = desc->GetVorbisHeaderPacket(i);
        ASSERT_NE(saved, nullptr);
        EXPECT_EQ(Bytes(saved->packet, saved->packet + saved->bytes), vorbis.headers[i].data);
    }
}

TEST(OgmStreamHeader, GranuleAndTimeConversions)
{
    TestStream vorbis = MakeVorbis(1, 0.1, 44100, 1);
    TestStream video = MakeOgmVideo(2, 0);  // 25 frames a second
    TestStream pcm = MakeOgmPcm(3, 0, 8000);
    TestStream text = MakeOgmText(4, 0);    // milliseconds
    // With samplesPerUnit and timeUnit both zero, this header has no rate to convert with.
    OgmHeaderFields zero = VideoFields("XVID");
    zero.samplesPerUnit = 0;
    zero.timeUnit = 0;
    std::unique_ptr<ZOggStreamDesc> descs[] = {
        DescWithHeaders(vorbis), DescWithHeaders(video), DescWithHeaders(pcm), DescWithHeaders(text),
        DescWithOgmHeader(OgmHeaderPacket(zero)), std::make_unique<ZOggStreamDesc>(9),
    };
    // Each row is checked both ways, so TimeToGranule must undo GranuleToTime's rounding: 1 sample
    // at 44100 Hz gives 227, and 227 * 44100 / 10000000 is 1.001, back to 1; a frame at 25 a
    // second lasts 400000 units, an 8000 Hz sample 1250, and 1500 ms is 15000000.
    struct Row {
        int desc;
        LONGLONG granule, time;  // each way
    } rows[] = {
        {0, 44100, 10000000}, {0, 0, 0},        {0, 1, 227},           {1, 25, 10000000},
        {1, 1, 400000},       {2, 8000, 10000000}, {2, 1, 1250},        {3, 1500, 15000000},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(descs[r.desc]->GranuleToTime(r.granule), r.time) << "stream " << r.desc << " granule " << r.granule;
        EXPECT_EQ(descs[r.desc]->TimeToGranule(r.time), r.granule) << "stream " << r.desc << " time " << r.time;
    }
    // No rates, or no kind: no time line.
    EXPECT_EQ(descs[4]->GranuleToTime(10), -1);
    EXPECT_EQ(descs[4]->TimeToGranule(10), -1);
    // This description never saw a header page.
    EXPECT_EQ(descs[5]->GranuleToTime(10), -1);
    EXPECT_EQ(descs[5]->TimeToGranule(10), -1);
}

TEST(StreamDesc, HeaderPageDecisions)
{
    // Page(true) gives each header its own page and Page(false) lets comment and setup share one,
    // as the row names say.
    TestStream writerVorbis = MakeVorbis(1, 2.0);
    writerVorbis.Page(true);
    TestStream encVorbis = MakeVorbis(2, 2.0);
    encVorbis.Page(false);  // comment and setup share a page
    TestStream ogm = MakeOgmPcm(3, 4);
    ogm.Page(true, 1);
    TestStream unknown;
    unknown.serial = 4;
    // A header-type packet with a signature no kind matches, followed by data.
    unknown.headers.push_back({Bytes{0x01, 'f', 'o', 'o'}, 0});
    unknown.packets.push_back({Bytes{0x00, 1, 2}, 10});
    unknown.Page(true, 1);
    TestStream dataFirst;
    dataFirst.serial = 5;
    // The first packet is a data packet, not a header.
    dataFirst.packets.push_back({Bytes{0x08, 1, 2}, 0});
    dataFirst.Page(true, 1);
    TestStream emptyFirst;
    emptyFirst.serial = 6;
    emptyFirst.packets.push_back({Bytes{}, 0});
    emptyFirst.Page(true, 1);

    // A result is 0 while the description still wants header pages and 1 once it wants no more,
    // after which it is complete; kind 1 is Vorbis, 2 OGM and 0 unknown, and an unknown, data or
    // empty first packet gives 1 on the first page with kind 0.
    struct Row {
        const char* name;
        TestStream* stream;
        std::vector<HRESULT> results;   // AddHeaderPage for the stream's pages in turn
        std::vector<bool> complete;     // IsHeaderComplete after each
        int kind;
    } rows[] = {
        {"Vorbis, a page per header", &writerVorbis, {0, 0, 0, 1}, {false, false, true, true}, 1},
        // The setup waits on the comment's page; the next page's read settles it.
        {"Vorbis, comment and setup together", &encVorbis, {0, 0, 0, 1}, {false, false, true, true}, 1},
        {"OGM", &ogm, {0, 0, 1}, {false, true, true}, 2},
        {"unknown header", &unknown, {1, 1}, {true, true}, 0},
        {"data first", &dataFirst, {1}, {true}, 0},
        {"empty packet first", &emptyFirst, {1}, {true}, 0},
    };
    for (Row& r : rows) {
        SCOPED_TRACE(r.name);
        ZOggStreamDesc desc(r.stream->serial);
        // A stream must have at least as many pages as there are results to check.
        ASSERT_GE(r.stream->pages.size(), r.results.size());
        for (size_t i = 0; i < r.results.size(); ++i) {
            ogg_page og = r.stream->pages[i].View();
            EXPECT_EQ(desc.AddHeaderPage(&og), r.results[i]) << "page " << i;
            EXPECT_EQ(desc.IsHeaderComplete(), r.complete[i]) << "page " << i;
        }
        EXPECT_EQ(desc.GetKind(), r.kind);
        // A stream of unknown kind has no time line, so granule 0 converts to -1.
        if (r.kind == 0) {
            EXPECT_EQ(desc.GranuleToTime(0), -1);
        }
    }

    // A page on which no packet ends.
    TestStream big = MakeOgmPcm(7, 0);
    // Resizing pads with zeros and makes the packet larger than one Ogg page can hold, so the
    // first page ends no packet.
    big.headers[0].data.resize(70000);  // the header packet runs over into a second page
    // Byte 13 is the size field's first byte, after the type byte, the 8-byte type and the 4-byte
    // subtype, as the 1 + 20 cut in the parse test shows; it is set to 56, the fixed part's
    // length.
    big.headers[0].data[13] = 56;
    big.Page(true);
    ASSERT_GE(big.pages.size(), 3u);
    ZOggStreamDesc desc(7);
    ogg_page first = big.pages[0].View();
    // With no packet ended, the first page gives E_FAIL; the second completes the packet and the
    // header is read from it.
    EXPECT_EQ(desc.AddHeaderPage(&first), E_FAIL);
    ogg_page second = big.pages[1].View();
    EXPECT_EQ(desc.AddHeaderPage(&second), 0);
    EXPECT_EQ(desc.GetKind(), ZOggStreamDesc::KindOgm);
}

TEST(StreamDesc, OgmPacketDurationsAndKeyFlags)
{
    // A packet with no length bytes lasts this default of 3.
    OgmHeaderFields f = AudioFields("0001");
    f.defaultLength = 3;
    Bytes headerPacket = OgmHeaderPacket(f);
    ogg_packet hp = PacketOf(headerPacket);
    ZOgmStreamHeader* header = nullptr;
    LONG length = 0;
    ASSERT_EQ(ZOggStreamDesc::ParseStreamHeader(&header, &length, &hp), 0);
    // The first byte's bits 6 and 7 together with bit 1 give how many little-endian length bytes
    // follow: 0x40 one, 0x80 two, 0xC0 three, 0x02 four, so 0x80 0x04 reads 0x0480, 1152; bit 3
    // marks a key frame, set in 0x08 and 0x88. Length bytes running past the end, or an empty
    // packet, give 0.
    struct Row {
        const char* name;
        Bytes packet;
        LONG duration;
        bool key;
    } rows[] = {
        {"no length bytes: the default", {0x08, 1, 2}, 3, true},
        {"one length byte", {0x40, 0x20, 1}, 32, false},
        {"two length bytes", {0x88, 0x80, 0x04}, 1152, true},
        {"three length bytes", {0xC0, 0x01, 0x02, 0x03, 9}, 0x030201, false},
        {"four length bytes", {0x02, 0x01, 0x00, 0x00, 0x80}, static_cast<LONG>(0x80000001u), false},
        {"length bytes past the end", {0x80, 0x20}, 0, false},
        {"empty packet", {}, 0, false},
    };
    for (Row& r : rows) {
        SCOPED_TRACE(r.name);
        ogg_packet op = PacketOf(r.packet);
        EXPECT_EQ(ZOggStreamDesc::OgmPacketDuration(&op, header), r.duration);
        EXPECT_EQ(ZOggStreamDesc::IsOgmKeyFrame(&op), r.key);
    }
    Bytes plain = {0x00, 5};
    ogg_packet op = PacketOf(plain);
    EXPECT_EQ(ZOggStreamDesc::OgmPacketDuration(&op, nullptr), 0) << "no header, no duration";
    ZOggStreamDesc::FreeStreamHeader(header);
}

// A reader fills in the granules libogg leaves out (-1 on every packet but a page's last) from the
// packet durations; an empty packet lasts nothing.
TEST(StreamDesc, OgmReaderFillsGranulesFromDurations)
{
    TestStream s = MakeOgmPcm(11, 0, 8000);
    auto desc = DescWithHeaders(s);
    const LONG durations[] = {100, 100, 0, 250, 100, 100};
    LONGLONG granule = 0;
    desc->ResetPackets();  // our pages start a new page count
    ogg_stream_state os;
    ogg_stream_init(&os, 11);
    std::vector<Bytes> payloads;
    for (LONG d : durations) {
        payloads.push_back(d ? OgmDataPacket(Bytes(4, 1), false, 2, d) : Bytes{});
        ogg_packet op = PacketOf(payloads.back());
        // Each packet is stamped with the granule before its own duration, but libogg keeps only a
        // page's last stamp, so the reader has to rebuild the rest.
        op.granulepos = granule;
        // Packet numbers go on from 2, after the stream's two header packets.
        op.packetno = 2 + static_cast<LONGLONG>(payloads.size() - 1);
        granule += d;
        ogg_stream_packetin(&os, &op);
        // Flushing after the second and sixth packets makes the two pages the expected list
        // describes.
        if (payloads.size() == 2 || payloads.size() == 6) {
            ogg_page og;
            while (ogg_stream_flush(&os, &og))
                desc->PageIn(&og);
        }
    }
    ogg_stream_clear(&os);
    // Page 1 holds packets 0-1 (granule known on the last), page 2 packets 2-5.
    const LONGLONG expected[] = {0, 100, 200, 200, 450, 550};
    ogg_packet op;
    for (LONGLONG e : expected) {
        ASSERT_EQ(desc->ReadOgmPacket(&op), 1);
        EXPECT_EQ(op.granulepos, e) << "packet " << op.packetno;
    }
    // Once both pages are drained the reader returns 0.
    EXPECT_EQ(desc->ReadOgmPacket(&op), 0);

    // A header packet among the data is skipped and restarts the count.
    ogg_stream_init(&os, 11);
    // The comment packet, a header-type packet, placed among data packets.
    Bytes hdr = s.headers[1].data;
    Bytes d1 = OgmDataPacket(Bytes(2, 2), false, 2, 10);
    Bytes d2 = OgmDataPacket(Bytes(2, 3), false, 2, 10);
    Bytes* seq[] = {&hdr, &d1, &d2};
    for (int i = 0; i < 3; ++i) {
        ogg_packet p = PacketOf(*seq[i]);
        p.packetno = i;
        // Only the last packet carries a granule, 10, so the first data packet is counted back
        // from it to 0.
        p.granulepos = i == 2 ? 10 : -1;
        ogg_stream_packetin(&os, &p);
    }
    ogg_page og;
    desc->ResetPackets();
    while (ogg_stream_flush(&os, &og))
        desc->PageIn(&og);
    ogg_stream_clear(&os);
    // The header packet is reported as OGM_E_HEADER_PACKET rather than returned as data, and
    // counting restarts with the next packet.
    EXPECT_EQ(desc->ReadOgmPacket(&op), OGM_E_HEADER_PACKET);
    ASSERT_EQ(desc->ReadOgmPacket(&op), 1);
    EXPECT_EQ(op.granulepos, 0);
    ASSERT_EQ(desc->ReadOgmPacket(&op), 1);
    EXPECT_EQ(op.granulepos, 10);
}

// A reader that joins a running stream (a recording begun mid-cast) learns the granule of its first
// page's last packet only: the packets before it are counted back from it, not set to 0, so that
// the recording's first page does not hold several pictures that all claim the same time.
TEST(StreamDesc, OgmReaderJoiningMidStreamCountsTheFirstPageBack)
{
    TestStream s = MakeOgmPcm(12, 0, 8000);
    auto desc = DescWithHeaders(s);
    desc->ResetPackets();
    ogg_stream_state os;
    ogg_stream_init(&os, 12);
    os.pageno = 40;  // deep in the stream: no beginning-of-stream page, which holds one packet
    // Setting b_o_s keeps libogg from marking the first page as the stream's beginning.
    os.b_o_s = 1;
    const LONG durations[] = {1, 1, 3, 1, 1, 1};
    std::vector<Bytes> payloads;
    // Stamps start at 500; the first page holds packets 0 to 3, whose last stamp is 500 + 1 + 1 +
    // 3 = 505.
    LONGLONG granule = 500;
    std::vector<ogg_page> pages;
    for (LONG d : durations) {
        payloads.push_back(OgmDataPacket(Bytes(3, 5), payloads.empty(), d == 1 ? 0 : 1, d));
        ogg_packet op = PacketOf(payloads.back());
        op.granulepos = granule;
        op.packetno = 90 + static_cast<LONGLONG>(payloads.size());
        granule += d;
        ogg_stream_packetin(&os, &op);
        if (payloads.size() == 4 || payloads.size() == 6) {
            ogg_page og;
            while (ogg_stream_flush(&os, &og))
                desc->PageIn(&og);
        }
    }
    ogg_stream_clear(&os);
    // Counting back from 505 by each earlier packet's own duration gives 502, 501 and 500; the
    // second page goes on forward to 506 and 507.
    const LONGLONG expected[] = {500, 501, 502, 505, 506, 507};
    ogg_packet op;
    for (LONGLONG e : expected) {
        ASSERT_EQ(desc->ReadOgmPacket(&op), 1);
        EXPECT_EQ(op.granulepos, e) << "packet " << op.packetno;
    }
    EXPECT_EQ(desc->ReadOgmPacket(&op), 0);
}

// Every Vorbis packet's granule, filled in by the reader from block sizes, matches what the encoder
// gave it; packets before the first known granule cannot be timed.
TEST(StreamDesc, VorbisReaderRebuildsTheEncoderGranules)
{
    TestStream s = MakeVorbis(21, 1.5, 44100, 2);
    s.Page(true, 6);
    ZOggStreamDesc desc(21);
    size_t i = 0;
    // Every header page must be accepted with 0; the loop stops at the first data page, which is
    // left for PageIn.
    for (; s.pages[i].isHeader; ++i) {
        ogg_page og = s.pages[i].View();
        ASSERT_EQ(desc.AddHeaderPage(&og), 0);
    }
    ASSERT_TRUE(desc.IsHeaderComplete());
    int read = 0, untimed = 0;
    bool timed = false;
    for (; i < s.pages.size(); ++i) {
        ogg_page og = s.pages[i].View();
        desc.PageIn(&og);
        ogg_packet op;
        int got;
        // ReadVorbisPacket gives 0 when the fed pages are drained, 1 for a timed packet and
        // OGM_E_NO_GRANULE for a packet read before any granule is known.
        while ((got = desc.ReadVorbisPacket(&op)) != 0) {
            if (got == OGM_E_NO_GRANULE) {
                EXPECT_FALSE(timed) << "only packets before the first known granule stay untimed";
                ++untimed;
                continue;
            }
            ASSERT_EQ(got, 1);
            timed = true;
            // Data packet numbers follow the header packets, so subtracting the header count
            // indexes the source packets.
            const size_t index = static_cast<size_t>(op.packetno) - s.headers.size();
            ASSERT_LT(index, s.packets.size());
            EXPECT_EQ(op.granulepos, s.packets[index].granule) << "packet " << index;
            EXPECT_EQ(Bytes(op.packet, op.packet + op.bytes), s.packets[index].data);
            ++read;
        }
    }
    EXPECT_GT(untimed, 0);
    // Timed and untimed packets together must account for every data packet, so none is dropped.
    EXPECT_EQ(static_cast<size_t>(read + untimed), s.packets.size());

    // After a reset the first packets are untimed again; kind and media type stay.
    const AM_MEDIA_TYPE* mt = desc.GetMediaType();
    desc.ResetPackets();
    EXPECT_EQ(desc.GetKind(), ZOggStreamDesc::KindVorbis);
    EXPECT_EQ(desc.GetMediaType(), mt);
}

TEST(StreamDesc, VorbisEmptyPacketLastsNothing)
{
    TestStream s = MakeVorbis(22, 0.3, 44100, 1);
    auto desc = DescWithHeaders(s);
    // Continuing a stream, the writer flushes an empty packet with a granule on its own page, then
    // audio follows.
    desc->ResetPackets();  // our pages start a new page count
    ogg_stream_state os;
    ogg_stream_init(&os, 22);
    ogg_page og;
    // libogg gives the first page granule 0 whatever it holds: an audio packet goes first.
    ogg_packet lead = PacketOf(s.packets[4].data);
    // This granule of 4000 is not kept: the first read is expected to give 0.
    lead.granulepos = 4000;
    ogg_stream_packetin(&os, &lead);
    while (ogg_stream_flush(&os, &og))
        desc->PageIn(&og);
    Bytes empty;
    ogg_packet e = PacketOf(empty);
    // The empty packet is flushed on a page of its own, so its granule 5000 is known.
    e.granulepos = 5000;
    ogg_stream_packetin(&os, &e);
    while (ogg_stream_flush(&os, &og))
        desc->PageIn(&og);
    ogg_packet a = PacketOf(s.packets[5].data);
    // This packet has no granule of its own; it shares a page with the next, whose 9000 ends the
    // page.
    ogg_stream_packetin(&os, &a);
    ogg_packet b = PacketOf(s.packets[6].data);
    b.granulepos = 9000;
    ogg_stream_packetin(&os, &b);
    while (ogg_stream_flush(&os, &og))
        desc->PageIn(&og);
    ogg_stream_clear(&os);

    ogg_packet op;
    ASSERT_EQ(desc->ReadVorbisPacket(&op), 1);
    EXPECT_EQ(op.granulepos, 0);
    ASSERT_EQ(desc->ReadVorbisPacket(&op), 1);
    EXPECT_EQ(op.bytes, 0);
    EXPECT_EQ(op.granulepos, 5000);
    ASSERT_EQ(desc->ReadVorbisPacket(&op), 1);
    EXPECT_EQ(op.granulepos, 5000) << "the packet after an empty one adds no overlap";
    ASSERT_EQ(desc->ReadVorbisPacket(&op), 1);
    EXPECT_EQ(op.granulepos, 9000);
}
