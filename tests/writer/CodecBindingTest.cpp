// The AAC, MP3 and H.264 bindings and their stream encoders against the codec library stand-ins
// in the programs' folder (libfaac.dll, lame_enc.dll, x264.dll, umc_h264.dll).
#include <gtest/gtest.h>

#include <dsbase.h>
#include <math.h>
#include <string.h>

#include <string>
#include <vector>

#include "TempFolder.h"
#include "WriterTestFormat.h"
#include "ZCodecAudioEncoders.h"
#include "ZEncoderSetup.h"
#include "ZH264Encoders.h"

namespace {

using Bytes = std::vector<BYTE>;

// ---- MP3 framing and bit rates

TEST(Mp3Framing, FrameLengthFromTheHeader)
{
    // Each case pairs a four-byte header with the frame length Mp3FrameLength must return, where
    // -1 means the header is refused; the padded 128 kbps case is one byte longer than the
    // unpadded one, 418 against 417.
    struct Case {
        BYTE header[4];
        LONG length;
        const char* what;
    } cases[] = {
        {{0xFF, 0xFB, 0x90, 0x64}, 417, "MPEG-1 128 kbps 44100 Hz"},
        {{0xFF, 0xFB, 0x92, 0x64}, 418, "the same, padded"},
        {{0xFF, 0xFB, 0xE4, 0x00}, 960, "MPEG-1 320 kbps 48000 Hz"},
        {{0xFF, 0xF3, 0x84, 0x00}, 192, "MPEG-2 64 kbps 24000 Hz"},
        {{0xFF, 0xE3, 0x88, 0x00}, 576, "MPEG-2.5 64 kbps 8000 Hz"},
        {{0xFF, 0xEB, 0x90, 0x64}, -1, "reserved version"},
        {{0xFF, 0xFD, 0x90, 0x64}, -1, "Layer II"},
        {{0xFF, 0xFB, 0x00, 0x64}, -1, "free bit rate"},
        {{0xFF, 0xFB, 0xF0, 0x64}, -1, "bit-rate index 15"},
        {{0xFF, 0xFB, 0x9C, 0x64}, -1, "sample-rate index 3"},
        {{0xFF, 0xFB, 0x90, 0x66}, -1, "emphasis 2"},
        {{0x49, 0x44, 0x33, 0x03}, -1, "an ID3 tag"},
    };
    // The what text is streamed only into failure messages, so a failing case names itself.
    for (const Case& c : cases)
        EXPECT_EQ(c.length, ZLameLib::Mp3FrameLength(c.header)) << c.what;
}

// FindFrame must skip leading junk, then return the frame length and move pos to the frame start;
// an incomplete frame returns 0 and leaves pos where it is.
TEST(Mp3Framing, JunkAndTagsBeforeAFrameAreSkipped)
{
    const BYTE frame[4] = {0xFF, 0xFB, 0x90, 0x64};  // 417 bytes
    // One junk zero byte and a ten-byte ID3 tag header come before the first frame, so first is
    // 11.
    Bytes data = {0x00, 'I', 'D', '3', 3, 0, 0, 0, 0, 0, 0};
    const LONG first = (LONG)data.size();
    data.insert(data.end(), frame, frame + 4);
    // Pads the first frame to exactly 417 bytes, so the second header starts at 11 + 417 = 428.
    data.resize(first + 417, 0x55);
    data.insert(data.end(), frame, frame + 4);  // a second frame, cut short
    // The second frame then holds only 4 + 100 = 104 of its 417 bytes, so it cannot be returned
    // yet.
    data.resize(data.size() + 100, 0x55);

    LONG pos = 0;
    EXPECT_EQ(417, ZLameLib::FindFrame(data.data(), (LONG)data.size(), &pos));
    EXPECT_EQ(first, pos);
    pos += 417;
    // pos is advanced by hand to the second header, because FindFrame leaves it at the start of
    // the frame it found.
    EXPECT_EQ(0, ZLameLib::FindFrame(data.data(), (LONG)data.size(), &pos)) << "a frame longer than what is held";
    EXPECT_EQ(first + 417, pos) << "the incomplete frame waits for its bytes";
}

TEST(Mp3Framing, BitRatesSnapToTheNearestLegalOne)
{
    // At 44100 Hz, 24 kbps rises to 32 kbps; at 22050 Hz, 24 is kept. 36 lies exactly between 32
    // and 40 and goes to 32. 1000 at 22050 falls to 160, and 0 at 8000 rises to 8.
    struct Case {
        LONG kbps;
        DWORD rate;
        LONG snapped;
    } cases[] = {
        {24, 44100, 32}, {24, 22050, 24}, {100, 44100, 96}, {36, 44100, 32},   // a tie goes to the lower
        {152, 22050, 144}, {300, 48000, 320}, {1000, 22050, 160}, {0, 8000, 8}, {128, 32000, 128},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.snapped, SnapMp3BitRate(c.kbps, c.rate)) << c.kbps << " kbps at " << c.rate;
}

// ---- MP3 binding

ZLameSettings LameRecord(DWORD rate, LONG kbps)
{
    // Only the sample rate and bit rate vary between callers; every other field is fixed, so the
    // tests see only the effect of those two values.
    ZLameSettings s = {};
    s.outSampleRate = (LONG)rate;
    s.bitRate = kbps;
    s.quality = s.vbrQuality = 5;
    s.reserved7 = 3;
    s.channelMode = 1;
    s.reserved12 = 1;
    return s;
}

// Derives block align and byte rate from the other fields; for example, 2 channels of 16 bits give
// 4-byte frames, so 44100 Hz gives 176400 bytes a second.
WAVEFORMATEX Pcm(DWORD rate, WORD channels, WORD bits)
{
    WAVEFORMATEX wf = {};
    wf.wFormatTag = WAVE_FORMAT_PCM;
    wf.nChannels = channels;
    wf.nSamplesPerSec = rate;
    wf.wBitsPerSample = bits;
    wf.nBlockAlign = (WORD)(channels * bits / 8);
    wf.nAvgBytesPerSec = rate * wf.nBlockAlign;
    return wf;
}

TEST(LameBinding, SettingsReachTheEncoder)
{
    // brate and mode are the values ZLameLib holds after Open. A 24 kbps request at 44100 Hz comes
    // back as 32, and either mono input or forceMono on stereo input gives mono mode.
    struct Case {
        DWORD rate;
        WORD channels;
        LONG kbps;
        LONG forceMono;
        int brate;
        int mode;
    } cases[] = {
        {44100, 2, 24, 0, 32, ZLAME_MODE_JOINT},  // below the MPEG-1 rates
        {22050, 2, 24, 0, 24, ZLAME_MODE_JOINT},
        {44100, 1, 128, 0, 128, ZLAME_MODE_MONO},
        {48000, 2, 128, 1, 128, ZLAME_MODE_MONO},
    };
    for (const Case& c : cases) {
        // A fresh ZLameLib per case, so nothing set in one case carries into the next.
        ZLameLib lame;
        const WAVEFORMATEX wf = Pcm(c.rate, c.channels, 16);
        ZLameSettings record = LameRecord(c.rate, c.kbps);
        record.forceMono = c.forceMono;
        // The order is input format, then record, then Open; Flags() is read only after Open has
        // applied both.
        ASSERT_EQ(S_OK, lame.SetInputFormat(&wf, FALSE));
        ASSERT_EQ(S_OK, lame.SetParams(&record));
        ASSERT_EQ(S_OK, lame.Open()) << c.rate;
        EXPECT_EQ(c.brate, lame.Flags()->brate) << c.rate << " Hz, " << c.kbps << " kbps";
        EXPECT_EQ(c.mode, lame.Flags()->mode) << c.rate << " Hz, " << c.kbps << " kbps";
    }
}

TEST(LameBinding, RefusesWhatItCannotTake)
{
    WAVEFORMATEX formats[] = {Pcm(44100, 3, 16), Pcm(44000, 2, 16), Pcm(44100, 2, 32), Pcm(44100, 2, 16)};
    formats[3].wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
    for (const WAVEFORMATEX& wf : formats) {
        ZLameLib lame;
        const ZLameSettings record = LameRecord(44100, 128);
        EXPECT_EQ(E_INVALIDARG, lame.SetInputFormat(&wf, FALSE));
        // Even with a record set, a refused input format leaves the library without one, so Open
        // must fail with E_UNEXPECTED.
        lame.SetParams(&record);
        EXPECT_EQ(E_UNEXPECTED, lame.Open()) << "no input format";
    }
}

TEST(LameBinding, ConsumesInTheCallersUnits)
{
    // Encode returns only the bytes that make up whole sample frames: an 8-bit stereo frame is 2
    // bytes, so 1001 gives 1000; a 24-bit stereo frame is 6 bytes, so 6003 gives 6000.
    struct Case {
        WORD bits;
        WORD channels;
        LONG bytes;
        LONG consumed;  // whole sample frames only
    } cases[] = {
        {8, 1, 1001, 1001}, {8, 2, 1001, 1000}, {16, 2, 402, 400}, {24, 1, 3000, 3000}, {24, 2, 6003, 6000},
    };
    for (const Case& c : cases) {
        ZLameLib lame;
        const WAVEFORMATEX wf = Pcm(22050, c.channels, c.bits);
        const ZLameSettings record = LameRecord(22050, 64);
        lame.SetInputFormat(&wf, FALSE);
        lame.SetParams(&record);
        ASSERT_EQ(S_OK, lame.Open());
        // Sample values do not matter here, only the byte count passed to Encode.
        const Bytes pcm(c.bytes, 0x40);
        EXPECT_EQ(c.consumed, lame.Encode(pcm.data(), c.bytes)) << c.bits << " bits, " << c.channels << " channels";
    }
}

// ---- AAC binding

TEST(FaacBinding, BitRatePerChannelStaysInTheFormatsRange)
{
    // The requested rate is moved into a range that depends on the sample rate. 4000 at 44100
    // rises to 8000, 256000 at 32000 falls to 192000, 100000 at 8000 falls to 48000, and 64000 at
    // 48000 is kept.
    struct Case {
        DWORD rate;
        LONG requested;
        ULONG configured;
    } cases[] = {{32000, 256000, 192000}, {44100, 4000, 8000}, {48000, 64000, 64000}, {8000, 100000, 48000}};
    for (const Case& c : cases) {
        ZFaacLib faac;
        const WAVEFORMATEX wf = Pcm(c.rate, 2, 16);
        ZFaacSettings record;
        record.bitRate = c.requested;
        faac.SetInputFormat(&wf, FALSE);
        faac.SetParams(&record);
        ASSERT_EQ(S_OK, faac.Open()) << c.rate;
        EXPECT_EQ(c.configured, faac.ConfiguredBitRate()) << c.requested << " at " << c.rate;
        // These sizes are the same for every rate and bit rate tried, all with stereo 16-bit
        // input.
        EXPECT_EQ(2048u, faac.InputSamples());
        EXPECT_EQ(1536u, faac.MaxOutputBytes());
        ASSERT_GE(faac.DecoderInfo().size(), 2u);
        // The top five bits of an AudioSpecificConfig hold the audio object type, and 2 is AAC LC.
        EXPECT_EQ(2, faac.DecoderInfo()[0] >> 3) << "an AudioSpecificConfig of AAC LC";
    }
}

TEST(FaacBinding, RefusesOtherTagsAndUnsetRecords)
{
    // Open is tried before any format or record is given, then again after the input format was
    // refused and a default record set, and must fail both times.
    ZFaacLib faac;
    WAVEFORMATEX wf = Pcm(44100, 2, 16);
    EXPECT_EQ(E_FAIL, faac.Open()) << "no records";
    wf.wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
    EXPECT_EQ(E_INVALIDARG, faac.SetInputFormat(&wf, FALSE));
    const ZFaacSettings record;
    faac.SetParams(&record);
    EXPECT_EQ(E_FAIL, faac.Open());
}

// ---- H.264

const int kWidth = 176;
// The frame is 176 by 144, so the luma plane is 25344 bytes and a YV12 picture at 12 bits per
// pixel is 38016 bytes.
const int kHeight = 144;

// A YV12 picture that moves a little from frame to frame.
Bytes Picture(int n)
{
    // All bytes start at 128, and only the luma plane is then drawn: each sample is (x + y + 3n)
    // mod 256, so the picture shifts by 3 per frame.
    Bytes frame(kWidth * kHeight * 3 / 2, 128);
    for (int y = 0; y < kHeight; y++)
        for (int x = 0; x < kWidth; x++)
            frame[y * kWidth + x] = (BYTE)((x + y + 3 * n) & 0xFF);
    return frame;
}

CMediaType Yv12Type()
{
    return YuvVideoType(MEDIASUBTYPE_YV12, MAKEFOURCC('Y', 'V', '1', '2'), 12, kWidth, kHeight, 400000);
}

// The output of one Encode call: bytes copied out of the encoder's area, the returned size (bytes
// stay empty when it is 0 or less), the key flag and the frame type from LastResult.
struct Coded {
    Bytes bytes;
    LONG size;
    BOOL key;
    BYTE type;
};

// Codes frames pictures through the encoder as the writers do; one entry per Encode.
std::vector<Coded> EncodeFrames(ZH264EncoderBase* encoder, int frames, BOOL firstPass = FALSE)
{
    // One entry per picture, in call order, even when the encoder returns nothing for a frame.
    std::vector<Coded> out;
    for (int n = 0; n < frames; n++) {
        const Bytes picture = Picture(n);
        BYTE* area = nullptr;
        // The output area is asked for at the picture's size, and the same area can come back for
        // every frame.
        encoder->GetOutputBuffer((LONG)picture.size(), &area);
        LONG length = (LONG)picture.size();
        BOOL key = FALSE;
        const LONG size = encoder->Encode(picture.data(), &length, area, firstPass, &key);
        // The bytes are copied at once because the next Encode call may overwrite the area.
        Coded c = {size > 0 ? Bytes(area, area + size) : Bytes(), size, key, encoder->LastResult().frameType};
        out.push_back(c);
    }
    return out;
}

std::string AsText(const Bytes& bytes)
{
    // Turns raw coded bytes into text, so find can search for the settings text inside the first
    // picture.
    return std::string(bytes.begin(), bytes.end());
}

// The units of an Annex B buffer (start codes and the zeros before them taken off).
std::vector<Bytes> Units(const Bytes& data)
{
    std::vector<Bytes> units;
    size_t i = 0;
    // Returns the index of the next 00 00 01 at or after from, or the buffer's size when there is
    // none.
    auto next = [&data](size_t from) {
        for (size_t k = from; k + 2 < data.size(); k++)
            if (data[k] == 0 && data[k + 1] == 0 && data[k + 2] == 1)
                return k;
        return data.size();
    };
    // Anything before the first start code is skipped.
    i = next(0);
    while (i < data.size()) {
        const size_t start = i + 3, end = next(start);
        size_t last = end;
        // Strips the trailing zeros of a unit, which removes the extra zero of a following
        // four-byte code. In 00 00 01 67 AA 00 00 00 01 68, the first unit is 67 AA, not 67 AA 00.
        while (last > start && data[last - 1] == 0)
            last--;
        units.emplace_back(data.begin() + start, data.begin() + last);
        i = end;
    }
    return units;
}

TEST(X264Encoder, SettingsReachTheLibrary)
{
    // Each case sets the record fields below, and options lists entries that must appear in the
    // settings text the encoder places in its first output.
    struct Case {
        LONG rateMode;
        LONG quality;
        LONG quantizer;
        LONG bitRate;
        LONG level;
        LONG baseline;
        LONG threads;
        std::vector<const char*> options;  // in the library's own settings text
    } cases[] = {
        {ZX264_RATE_QUALITY, 80, 2, 1024, -1, 0, 0, {"rc=crf", "crf=14.0", "cabac=1"}},
        {ZX264_RATE_QUALITY, 100, 2, 1024, -1, 0, 0, {"crf=5.0"}},
        {ZX264_RATE_QUANTIZER, 80, 30, 1024, -1, 0, 0, {"rc=cqp", "qp=30", "ip_ratio=1.00"}},
        {ZX264_RATE_AVERAGE, 80, 2, 500, -1, 0, 0, {"rc=abr", "bitrate=500", "qpmin=10", "qpmax=51", "qcomp=0.50"}},
        {ZX264_RATE_AVERAGE, 80, 2, 1024, 13, 0, 0, {"bitrate=700", "vbv_maxrate=700", "vbv_bufsize=244"}},
        {ZX264_RATE_AVERAGE, 80, 2, 1024, -1, 1, 2, {"cabac=0", "threads=2", "bframes=0", "8x8dct=0", "weightp=0"}},
    };
    for (const Case& c : cases) {
        ZX264Settings s;
        s.rateMode = c.rateMode;
        s.quality = c.quality;
        s.quantizer = c.quantizer;
        s.bitRate = c.bitRate;
        s.level = c.level;
        s.baseline = c.baseline;
        s.threads = c.threads;
        ZX264Encoder encoder;
        const CMediaType type = Yv12Type();
        ASSERT_TRUE(encoder.Open(&type, &type, &s)) << "rate mode " << c.rateMode;
        const std::vector<Coded> out = EncodeFrames(&encoder, 1);
        const std::string text = AsText(out[0].bytes);
        ASSERT_NE(std::string::npos, text.find("options: ")) << "no settings text in the first picture";
        // Spaces on both sides make each option match a whole entry, not the tail of a longer
        // name; on failure, up to 900 characters of the text are shown.
        for (const char* option : c.options)
            EXPECT_NE(std::string::npos, text.find(std::string(" ") + option + " ")) << option << " in "
                                                                                       << text.substr(text.find("options: "), 900);
    }
}

TEST(X264Encoder, EveryFrameComesOutTypedWithItsSyncPoint)
{
    ZX264Settings s;
    // With an interval of 10, the 25 frames have keys at 0, 10 and 20, and every other frame must
    // be a P frame.
    s.keyFrameInterval = 10;
    ZX264Encoder encoder;
    const CMediaType type = Yv12Type();
    ASSERT_TRUE(encoder.Open(&type, &type, &s));
    BYTE* extra = nullptr;
    LONG extraLength = -1;
    // GetExtraData succeeds but returns length 0, because the parameter sets travel inside the
    // stream.
    EXPECT_TRUE(encoder.GetExtraData(&extra, &extraLength));
    EXPECT_EQ(0, extraLength) << "parameter sets go into the stream";
    const std::vector<Coded> out = EncodeFrames(&encoder, 25);
    for (size_t n = 0; n < out.size(); n++) {
        // Each picture must produce output in the same call, so no frame is delayed.
        ASSERT_GT(out[n].size, 0) << "frame " << n << " held back";
        const bool key = n % 10 == 0;
        EXPECT_EQ(key ? TRUE : FALSE, out[n].key) << n;
        EXPECT_EQ(key ? ZFRAME_I : ZFRAME_P, out[n].type) << n;
        EXPECT_EQ(0, memcmp(out[n].bytes.data(), "\0\0\0\1", 4)) << "Annex B, four-byte start codes";
        const std::vector<Bytes> units = Units(out[n].bytes);
        ASSERT_FALSE(units.empty());
        // Only key frames may start with a sequence parameter set (unit type 7), so the sets are
        // repeated exactly before each key.
        EXPECT_EQ(key, (units[0][0] & 0x1F) == 7) << "parameter sets before every key frame: " << n;
    }
    BYTE* area = nullptr;
    // Only the area pointer is needed for the final drain call, so a size of 0 is asked for.
    encoder.GetOutputBuffer(0, &area);
    LONG none = 0;
    ASSERT_TRUE(encoder.EndOfStream());
    // After EndOfStream, a drain call with no picture returns 0, because every frame came out when
    // it was given.
    EXPECT_EQ(0, encoder.Encode(nullptr, &none, area, FALSE, nullptr)) << "nothing held back";
}

TEST(X264Encoder, GlobalHeadersGoIntoTheExtraData)
{
    ZX264Settings s;
    // With global headers on, the parameter sets must move from the stream into the extra data.
    s.globalHeader = 1;
    ZX264Encoder encoder;
    const CMediaType type = Yv12Type();
    ASSERT_TRUE(encoder.Open(&type, &type, &s));
    BYTE* extra = nullptr;
    LONG extraLength = 0;
    ASSERT_TRUE(encoder.GetExtraData(&extra, &extraLength));
    // The extra data must split into at least two units, a sequence set (type 7) and then a
    // picture set (type 8), with a four-byte first start code.
    const std::vector<Bytes> sets = Units(Bytes(extra, extra + extraLength));
    ASSERT_GE(sets.size(), 2u);
    EXPECT_EQ(0, memcmp(extra, "\0\0\0\1", 4));
    EXPECT_EQ(7, sets[0][0] & 0x1F);
    EXPECT_EQ(8, sets[1][0] & 0x1F);
    for (const Coded& c : EncodeFrames(&encoder, 3))
        for (const Bytes& unit : Units(c.bytes))
            EXPECT_NE(7, unit[0] & 0x1F) << "no sequence set in the stream";
}

std::vector<std::wstring> FilesIn(const zctest::TempFolder& folder)
{
    // Lists file names in the folder without . and ..; if the folder cannot be listed, the list is
    // empty.
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(folder.Path(L"*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return names;
    do {
        if (wcscmp(data.cFileName, L".") && wcscmp(data.cFileName, L".."))
            names.push_back(data.cFileName);
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return names;
}

TEST(X264Encoder, TwoPassesLeaveNoStatisticsBehind)
{
    // The statistics path sits in a fresh temporary folder, so any file left behind shows up in
    // FilesIn.
    zctest::TempFolder folder(L"x264pass");
    ZX264Settings s;
    s.statsFile = folder.Path(L"out.ogm.stats");
    const CMediaType type = Yv12Type();
    {
        // The same record serves both passes, and only rateMode changes between them.
        s.rateMode = ZX264_RATE_PASS1;
        ZX264Encoder encoder;
        ASSERT_TRUE(encoder.Open(&type, &type, &s));
        // Frames are coded with firstPass TRUE, and every call must return size 0.
        for (const Coded& c : EncodeFrames(&encoder, 10, TRUE))
            EXPECT_EQ(0, c.size) << "the first pass writes nothing";
    }
    // The check runs after the first encoder's scope has closed, and only the statistics file may
    // remain.
    EXPECT_EQ(std::vector<std::wstring>{L"out.ogm.stats"}, FilesIn(folder));
    {
        s.rateMode = ZX264_RATE_PASS2;
        ZX264Encoder encoder;
        ASSERT_TRUE(encoder.Open(&type, &type, &s));
        // Open in pass 2 must read the statistics file and delete it before the first frame.
        EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(s.statsFile.c_str())) << "read, then deleted";
        for (const Coded& c : EncodeFrames(&encoder, 10))
            EXPECT_GT(c.size, 0);
    }
    // Once the second encoder is gone, the folder must be empty.
    EXPECT_TRUE(FilesIn(folder).empty());
}

TEST(X264Encoder, OutputNeverPassesTheGivenSize)
{
    ZX264Settings s;
    ZX264Lib lib;
    // Calls ZX264Lib directly, so the output limit is passed by hand rather than by a writer.
    ASSERT_EQ(S_OK, lib.Open(&s, kWidth, kHeight));
    Bytes picture = Picture(0);
    // The three planes of the one YV12 buffer start at 0, 25344 and 31680, with a stride of 176
    // for the first and 88 for the other two.
    const ZYuvPicture planes = {picture.data(), picture.data() + kWidth * kHeight,
                                picture.data() + kWidth * kHeight * 5 / 4, nullptr, kWidth, kWidth / 2, kWidth / 2};
    // 64 usable bytes followed by 16 guard bytes set to 0xEE; encoding into 64 bytes must fail and
    // leave every guard byte as it was.
    Bytes out(64 + 16, 0xEE);
    ZVideoEncodeResult result;
    EXPECT_EQ(E_FAIL, lib.Encode(&planes, out.data(), 64, &result));
    for (size_t i = 64; i < out.size(); i++)
        ASSERT_EQ(0xEE, out[i]) << "written past the end at " << i;
}

// ---- the outside H.264 library

TEST(UmcH264Encoder, RecordMatchesTheStream)
{
    // Level 30 must be copied into the record, while level 0 makes the record take its level byte
    // from the stream's sequence set.
    for (int level : {30, 0}) {
        ZUmcH264Encoder encoder;
        // Load comes first, because Params gives the library's settings only after a successful
        // load.
        ASSERT_TRUE(encoder.Library().Load());
        ZUmcH264Settings* p = encoder.Library().Params();
        p->frameRate = 25.0;
        p->bitRate = 300000;
        p->keyFrameInterval = 10;
        p->sliceThreads = 1;
        const CMediaType type = Yv12Type();
        ZUmcH264OpenSettings open;
        open.level = level;
        ASSERT_TRUE(encoder.Open(&type, &type, &open));
        BYTE* record = nullptr;
        LONG length = -1;
        EXPECT_TRUE(encoder.GetExtraData(&record, &length));
        // Before any frame, GetExtraData succeeds with length 0, since the record is built from
        // parameter sets seen in the output.
        EXPECT_EQ(0, length) << "no record before the parameter sets were seen";

        const std::vector<Coded> out = EncodeFrames(&encoder, 12);
        Bytes stream;
        for (size_t n = 0; n < out.size(); n++) {
            ASSERT_GT(out[n].size, 0) << n;
            EXPECT_EQ(n % 10 == 0 ? TRUE : FALSE, out[n].key) << n;
            stream.insert(stream.end(), out[n].bytes.begin(), out[n].bytes.end());
        }
        // Keeps the last sequence and picture sets found in the 12 frames, to compare with the
        // record.
        Bytes sps, pps;
        for (const Bytes& unit : Units(stream)) {
            if ((unit[0] & 0x1F) == 7)
                sps = unit;
            if ((unit[0] & 0x1F) == 8)
                pps = unit;
        }
        ASSERT_FALSE(sps.empty());
        ASSERT_TRUE(encoder.GetExtraData(&record, &length));
        ASSERT_GT(length, 8);
        const Bytes r(record, record + length);
        // Checks the decoder configuration record: version 1 at byte 0, profile at byte 1, level
        // at byte 3, 0xE1 at byte 5 (reserved bits and a count of one set), then a two-byte
        // big-endian length and the sequence set from byte 8.
        EXPECT_EQ(1, r[0]);
        EXPECT_EQ(66, r[1]);
        EXPECT_EQ(66, sps[1]) << "a baseline stream";
        EXPECT_EQ(level ? level : sps[3], r[3]);
        EXPECT_EQ(0xE1, r[5]) << "one sequence set";
        const size_t spsLength = r[6] << 8 | r[7];
        ASSERT_EQ(sps, Bytes(r.begin() + 8, r.begin() + 8 + spsLength));
        const size_t at = 8 + spsLength;
        EXPECT_EQ(1, r[at]) << "one picture set";
        EXPECT_EQ(pps, Bytes(r.begin() + at + 3, r.begin() + at + 3 + (r[at + 1] << 8 | r[at + 2])));
        EXPECT_EQ(r.size(), at + 3 + pps.size());
    }
}

TEST(UmcH264Lib, ParameterSetsAreCollected)
{
    // sps and pps are the sets CollectParameterSets must keep, in order; the record is expected
    // only when both lists are non-empty.
    struct Case {
        Bytes data;
        std::vector<Bytes> sps, pps;
        const char* what;
    } cases[] = {
        {{0, 0, 1, 0x67, 0xAA, 0xBB, 0, 0, 0, 1, 0x68, 0xCC}, {{0x67, 0xAA, 0xBB}}, {{0x68, 0xCC}},
         "a four-byte code's zero is not the set's"},
        {{0, 0, 0, 1, 0x67, 0xAA, 0, 0, 0, 0, 1, 0x68, 0xCC, 0, 0}, {{0x67, 0xAA}}, {{0x68, 0xCC}}, "trailing zeros"},
        {{0, 0, 1, 0x67, 1, 0, 0, 1, 0x67, 1, 0, 0, 1, 0x6D, 2, 0, 0, 1, 0x65, 9}, {{0x67, 1}, {0x6D, 2}}, {},
         "a set seen twice is held once; extensions are sequence sets; slices are not sets"},
        {{0, 0, 1, 0x65, 0x88, 0, 0, 1, 0x41, 0x9A}, {}, {}, "slices only"},
    };
    for (const Case& c : cases) {
        ZUmcH264Lib lib;
        lib.CollectParameterSets(c.data.data(), (LONG)c.data.size());
        ASSERT_EQ(c.sps.size(), lib.SpsCount()) << c.what;
        ASSERT_EQ(c.pps.size(), lib.PpsCount()) << c.what;
        const Bytes record = lib.BuildAvcDecoderConfig();
        if (c.sps.empty() || c.pps.empty()) {
            EXPECT_TRUE(record.empty()) << c.what;
            continue;
        }
        EXPECT_EQ(Bytes({c.sps[0][0]}), Bytes(record.begin() + 8, record.begin() + 9)) << c.what;
        EXPECT_EQ(c.sps[0], Bytes(record.begin() + 8, record.begin() + 8 + c.sps[0].size())) << c.what;
    }
}

TEST(UmcH264Lib, ListsAndRecordNeverOverflow)
{
    ZUmcH264Lib lib;
    Bytes data;
    // Makes 40 distinct four-byte sequence sets (byte i differs) and 300 distinct picture sets
    // (bytes i >> 8 and i), more than either list holds.
    for (int i = 0; i < 40; i++)
        data.insert(data.end(), {0, 0, 0, 1, 0x67, 0x42, (BYTE)i, 0x1E});
    for (int i = 0; i < 300; i++)
        data.insert(data.end(), {0, 0, 0, 1, 0x68, (BYTE)(i >> 8), (BYTE)i, 0x80});
    lib.CollectParameterSets(data.data(), (LONG)data.size());
    EXPECT_EQ((size_t)ZUmcH264Lib::MAX_SPS, lib.SpsCount());
    EXPECT_EQ((size_t)ZUmcH264Lib::MAX_PPS, lib.PpsCount());
    const Bytes record = lib.BuildAvcDecoderConfig();
    ASSERT_FALSE(record.empty());
    // The record holds at most 31 sequence sets, its five-bit count field, whatever MAX_SPS is.
    EXPECT_EQ(0xE0 | 31, record[5]) << "the count field has five bits";
    // Each stored sequence set takes 2 length bytes + 4 data bytes, so the picture count byte sits
    // at 6 + 31 * 6 = 192.
    const size_t ppsAt = 6 + 31 * (2 + 4);
    EXPECT_EQ(255, record[ppsAt]);
    // 255 picture sets of 6 bytes each follow, so the record is 193 + 1530 = 1723 bytes.
    EXPECT_EQ(ppsAt + 1 + 255 * (2 + 4), record.size());
}

}  // namespace
