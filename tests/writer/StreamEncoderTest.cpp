// The stream encoders and the codec loader against the codec library stand-in (ZVC.dll in the
// build's player folder, found through the media player's registry entry).
#include <gtest/gtest.h>

#include <dsbase.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include <OggVorbisFormat.h>

#include "PlayerRegistry.h"
#include "TempFolder.h"
#include "ZAvcodecEncoder.h"
#include "ZAvcodecLib.h"
#include "ZCodecLoader.h"
#include "ZPassThroughEncoder.h"
#include "ZZvcLib.h"

namespace {

// Builds a VideoInfo media type with a zeroed header, so only the fields set here are non-zero;
// AvgTimePerFrame is 400000 units of 100 ns, that is 40 ms or 25 frames a second.
CMediaType VideoType(const GUID& subtype, int width, int height, WORD bits, DWORD compression)
{
    CMediaType mt;
    mt.SetType(&MEDIATYPE_Video);
    mt.SetSubtype(&subtype);
    mt.SetFormatType(&FORMAT_VideoInfo);
    VIDEOINFOHEADER* vih = (VIDEOINFOHEADER*)mt.AllocFormatBuffer(sizeof(VIDEOINFOHEADER));
    memset(vih, 0, sizeof(*vih));
    vih->AvgTimePerFrame = 400000;
    vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    vih->bmiHeader.biWidth = width;
    vih->bmiHeader.biHeight = height;
    vih->bmiHeader.biPlanes = 1;
    vih->bmiHeader.biBitCount = bits;
    vih->bmiHeader.biCompression = compression;
    // The image size follows from the bit depth: YUY2 at 320x240 and 16 bits gives 153600 bytes,
    // and the 12-bit XVID output type at the same size gives 115200.
    vih->bmiHeader.biSizeImage = width * height * bits / 8;
    return mt;
}

CMediaType Yuy2(int width, int height)
{
    // YUY2 packs two pixels into four bytes, which is why 16 bits per pixel and the YUY2 FOURCC go
    // together here.
    return VideoType(MEDIASUBTYPE_YUY2, width, height, 16, MAKEFOURCC('Y', 'U', 'Y', '2'));
}

// A type with no format block: only what the encoders look at to accept or refuse it.
CMediaType MajorAndFormat(const GUID& major, const GUID& format)
{
    // No subtype and no format block are set, so the encoders can decide only from the major type
    // and the format type.
    CMediaType mt;
    mt.SetType(&major);
    mt.SetFormatType(&format);
    return mt;
}

// YUY2 frames that move, so that the codec has something to code between key frames.
std::vector<BYTE> Yuy2Frame(int width, int height, int n)
{
    // Each row holds width / 2 groups of Y0, U, Y1, V, so the frame is width * height * 2 bytes
    // and x steps by two pixels.
    std::vector<BYTE> frame((size_t)width * height * 2);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x += 2) {
            BYTE* p = &frame[((size_t)y * width + x) * 2];
            // Luma shifts by 4 with each frame number n and wraps modulo 200, so it stays between
            // 16 and 215, while chroma depends only on position and stays the same from frame to
            // frame.
            p[0] = (BYTE)(16 + (x + y + 4 * n) % 200);
            p[1] = (BYTE)(128 + (y % 32) - 16);
            p[2] = (BYTE)(16 + (x + 1 + y + 4 * n) % 200);
            p[3] = (BYTE)(128 - (x % 32) + 16);
        }
    return frame;
}

// Each test builds a new fixture, so the shared player folder entry is written again (where it
// differs) before every test, and each test gets its own temporary folder.
class StreamEncoderTest : public ::testing::Test {
protected:
    zctest::SharedPlayerFolder m_player;
    zctest::TempFolder m_temp{L"encoders"};

    // Copies each wide character into a char, for checks that go through the narrow-character file
    // API.
    std::string NarrowPath(const std::wstring& relative)
    {
        const std::wstring wide = m_temp.Path(relative);
        return std::string(wide.begin(), wide.end());
    }
};

}  // namespace

// The loader takes the library from the program's search folders or the given full path, never
// from the current directory, and a library loaded by path finds its own dependencies beside it.
TEST_F(StreamEncoderTest, CodecLoaderNeverSearchesTheCurrentDirectory)
{
    // The current directory is set to the folder that does hold ZVC.dll, so any load that searched
    // it would succeed and fail the first two expectations.
    const std::string player = zctest::BuildFolder("player");
    char saved[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, saved);
    ASSERT_TRUE(SetCurrentDirectoryA(player.c_str()));
    HMODULE fromCurrent = LoadCodecLibrary("ZVC.dll", nullptr);
    HMODULE fromRelative = LoadCodecLibrary("ZVC.dll", "ZVC.dll");
    HMODULE fromPath = LoadCodecLibrary("ZVC.dll", (player + "\\ZVC.dll").c_str());
    // The directory is restored before any expectation runs, so a failed check cannot leave the
    // process in the player folder for the tests after it.
    SetCurrentDirectoryA(saved);
    EXPECT_EQ(fromCurrent, nullptr);
    EXPECT_EQ(fromRelative, nullptr);
    ASSERT_NE(fromPath, nullptr);
    EXPECT_NE(GetProcAddress(fromPath, "avcodec_encode_video"), nullptr);
    FreeLibrary(fromPath);
    // A relative path passed as the file name is refused as well, even though it points at the
    // real library.
    EXPECT_EQ(LoadCodecLibrary("..\\player\\ZVC.dll", nullptr), nullptr) << "a file name, not a path";
}

TEST_F(StreamEncoderTest, ZvcBindingFindsThePlayersLibraryThroughTheRegistry)
{
    // With no path given, the library is found through the ProgramFolder entry that the fixture
    // shared.
    ZZvcLib lib;
    EXPECT_TRUE(lib.LoadZvcLibrary());
    EXPECT_NE(lib.img_resample, nullptr);
    EXPECT_EQ(lib.avcodec_version(), ZVC_REQUIRED_VERSION);
    {
        // An empty name gives this process a machine root that has no player key, so the registry
        // lookup finds nothing.
        zctest::ProcessPlayerFolder none{""};
        ASSERT_TRUE(none.Active());
        EXPECT_FALSE(lib.LoadZvcLibrary()) << "no registry entry, no library beside the program";
        // A failed load leaves the entry points cleared rather than keeping the ones bound by the
        // earlier load.
        EXPECT_EQ(lib.avcodec_open, nullptr);
        // An explicit path needs no registry entry.
        EXPECT_TRUE(lib.LoadZvcLibrary((zctest::BuildFolder("player-51.40.3") + "\\ZVC.dll").c_str()));
        // The library in the other folder reports its own version, which differs from
        // ZVC_REQUIRED_VERSION.
        EXPECT_EQ(lib.avcodec_version(), 0x332803u);
    }
}

TEST_F(StreamEncoderTest, RefusesAnotherLibraryVersionAndUnknownCodecs)
{
    ZAvcodecLib codec;
    ZAvcodecSettings settings;
    ZAvcodecFrameInfo info;
    {
        // The registry entry points at the library with the other version, so Open refuses it
        // before looking at the codec.
        zctest::ProcessPlayerFolder other{zctest::BuildFolder("player-51.40.3")};
        ASSERT_TRUE(other.Active());
        EXPECT_EQ(codec.Open(&settings, 64, 48, &info), E_FAIL);
        EXPECT_FALSE(codec.IsOpen());
    }
    struct Case {
        const char* fourcc;
        bool opens;
    } cases[] = {{"XVID", true}, {"xvid", true}, {"DIV3", true}, {"FLV1", true}, {"WMV3", false},
                 {"FLV4", false} /* the library has no codec 95 */, {"H264", false} /* no H.264 in ZVC */};
    for (const Case& c : cases) {
        settings.fourcc = MAKEFOURCC(c.fourcc[0], c.fourcc[1], c.fourcc[2], c.fourcc[3]);
        // The lowercase xvid opens like XVID, so the FOURCC is matched without regard to case.
        EXPECT_EQ(codec.Open(&settings, 64, 48, &info) == S_OK, c.opens) << c.fourcc;
        EXPECT_EQ(codec.IsOpen() != FALSE, c.opens) << c.fourcc;
        codec.Close();
    }
    // The settings are reset so that only the rate mode differs from the defaults.
    settings = ZAvcodecSettings();
    settings.rateMode = 5;
    EXPECT_EQ(codec.Open(&settings, 64, 48, &info), E_FAIL) << "no such rate mode";
}

TEST(ZAvcodecLib, ConstantQualityValues)
{
    const struct {
        LONG quality;
        int value;
    } cases[] = {{100, 1}, {90, 129}, {80, 289}, {50, 961}, {1, 6401},
                 {0, 6401} /* clamped: log10(0) has no value */, {-3, 6401}, {250, 1}};
    // The cases cover both ends: 100 and above give 1, and 1 and below give 6401.
    for (const auto& c : cases)
        EXPECT_EQ(ZAvcodecLib::ConstantQuality(c.quality), c.value) << c.quality;
}

// What each rate mode sets in the library's context, read back after the open.
TEST_F(StreamEncoderTest, ContextValuesPerRateMode)
{
    struct Case {
        LONG mode;
        int bitRate, tolerance, flags;
        float qcompress;
        int maxQdiff, maxRate, bufferSize, initialOccupancy;
    };
    // The buffer size setting of 100 is scaled by 8192, giving 819200, and the initial occupancy
    // is three quarters of that, 614400.
    const int kBuffer = 100 * 8192;
    const Case cases[] = {
        {ZAVC_RATE_AVERAGE, 800000, 8192000, 0, 0.5f, 3, 800000, kBuffer, kBuffer * 3 / 4},
        {ZAVC_RATE_QUALITY, 400000, -1, ZVC_FLAG_QSCALE, -1, -1, 0, 0, 0},
        {ZAVC_RATE_QUANTIZER, 400000, -1, ZVC_FLAG_QSCALE, -1, -1, 0, 0, 0},
        {ZAVC_RATE_PASS1, 800000, 8192000, ZVC_FLAG_PASS1, 0.5f, 3, 800000, kBuffer, kBuffer * 3 / 4},
    };
    for (const Case& c : cases) {
        ZAvcodecSettings settings;
        settings.rateMode = c.mode;
        settings.bitRate = 800;
        // A bit rate of 800 comes back as 800000 in the context, a factor of 1000.
        settings.maxBitRate = 800;  // the library takes it as the minimum too
        settings.bufferSize = 100;
        settings.frameRateNumerator = 25000;
        settings.frameRateDenominator = 1000;
        settings.keyFrameInterval = 250;
        settings.statsFile = m_temp.Path(L"pass.stats");
        ZAvcodecLib codec;
        ZAvcodecFrameInfo info;
        ASSERT_EQ(codec.Open(&settings, 320, 240, &info), S_OK) << c.mode;
        const ZvcCodecContext* ctx = codec.Context();
        EXPECT_EQ(ctx->bit_rate, c.bitRate) << c.mode;
        // A tolerance of -1 means the mode has no tolerance to check.
        if (c.tolerance >= 0) {
            EXPECT_EQ(ctx->bit_rate_tolerance, c.tolerance) << c.mode;
        }
        EXPECT_EQ(ctx->flags & (ZVC_FLAG_QSCALE | ZVC_FLAG_PASS1 | ZVC_FLAG_PASS2), c.flags) << c.mode;
        // A qcompress of -1 marks the quality and quantizer modes, where the rate-control fields
        // are not checked.
        if (c.qcompress >= 0) {
            EXPECT_EQ(ctx->qcompress, c.qcompress);
            EXPECT_EQ(ctx->qblur, 0.5f);
            EXPECT_EQ(ctx->max_qdiff, c.maxQdiff);
            EXPECT_EQ(ctx->rc_max_rate, c.maxRate);
            EXPECT_EQ(ctx->rc_min_rate, c.maxRate);
            EXPECT_EQ(ctx->rc_buffer_size, c.bufferSize);
            EXPECT_EQ(ctx->rc_initial_buffer_occupancy, c.initialOccupancy);
            EXPECT_EQ(ctx->rc_buffer_aggressivity, 1.0f);
        }
        // Only the quantizer mode reports a fixed quantizer (2) to the caller; the other modes
        // report -1.
        EXPECT_EQ(info.quantizer, c.mode == ZAVC_RATE_QUANTIZER ? 2 : -1);
        // The same in every mode.
        EXPECT_EQ(ctx->width, 320);
        EXPECT_EQ(ctx->height, 240);
        // The frame rate fraction is inverted into the time base: 25000/1000 frames a second
        // becomes 1000/25000 seconds a frame.
        EXPECT_EQ(ctx->time_base.num, 1000);
        EXPECT_EQ(ctx->time_base.den, 25000);
        EXPECT_EQ(ctx->gop_size, 250);
        EXPECT_EQ(ctx->codec_tag, (unsigned)MAKEFOURCC('X', 'V', 'I', 'D'));
        EXPECT_EQ(ctx->qmin, 2);
        EXPECT_EQ(ctx->qmax, 31);
        EXPECT_EQ(ctx->i_quant_factor, -0.8f);
        EXPECT_EQ(ctx->intra_quant_bias, ZVC_DEFAULT_QUANT_BIAS);
        EXPECT_EQ(ctx->lmin, 236);
        EXPECT_EQ(ctx->lmax, 3658);
        EXPECT_EQ(ctx->mb_lmin, 236);
        EXPECT_EQ(ctx->mb_lmax, 3658);
        EXPECT_EQ(ctx->me_setting, 8);
        EXPECT_EQ(ctx->quant_limits[0], 2);
        EXPECT_EQ(ctx->quant_limits[3], 31);
        EXPECT_EQ(ctx->max_b_frames, 0);
    }
}

// Pass 1 writes the statistics and nothing to the output; pass 2 reads them, deletes the file and
// codes exactly as many frames: one more is a codec failure, which drops the packet instead of
// writing raw video into the compressed stream.
TEST_F(StreamEncoderTest, TwoPassStatisticsLifeCycle)
{
    const int w = 160, h = 120, frames = 6;
    CMediaType in = Yuy2(w, h);
    CMediaType out = VideoType(FourccSubtype(MAKEFOURCC('X', 'V', 'I', 'D')), w, h, 12, MAKEFOURCC('X', 'V', 'I', 'D'));
    ZAvcodecSettings settings;
    settings.statsFile = m_temp.Path(L"movie.ogm.stats");
    const std::string stats = NarrowPath(L"movie.ogm.stats");

    settings.rateMode = ZAVC_RATE_PASS1;
    {
        ZAvcodecEncoder pass1;
        ASSERT_EQ(pass1.Open(&in, &out, &settings), 1);
        EXPECT_TRUE(pass1.Codec().Context()->flags & ZVC_FLAG_PASS1);
        BYTE* buffer = nullptr;
        pass1.GetOutputBuffer(w * h * 2, &buffer);
        for (int n = 0; n < frames; n++) {
            std::vector<BYTE> frame = Yuy2Frame(w, h, n);
            LONG length = (LONG)frame.size();
            // -7 is neither TRUE nor FALSE, so the value left in key after each call shows whether
            // pass 1 wrote it.
            BOOL key = -7;
            EXPECT_EQ(pass1.Encode(frame.data(), &length, buffer, TRUE, &key), 0) << "nothing written in pass 1";
            EXPECT_EQ(length, 0);
        }
    }
    const std::string written = m_temp.Read(L"movie.ogm.stats");
    ASSERT_NE(written, "<missing>");
    // With 6 frames the file must hold at least 6 semicolons.
    EXPECT_GE(std::count(written.begin(), written.end(), ';'), frames) << "one statistics line per frame";

    settings.rateMode = ZAVC_RATE_PASS2;
    ZAvcodecEncoder pass2;
    ASSERT_EQ(pass2.Open(&in, &out, &settings), 1);
    EXPECT_TRUE(pass2.Codec().Context()->flags & ZVC_FLAG_PASS2);
    EXPECT_EQ(GetFileAttributesA(stats.c_str()), INVALID_FILE_ATTRIBUTES) << "read, then deleted";
    BYTE* buffer = nullptr;
    pass2.GetOutputBuffer(w * h * 2, &buffer);
    // The loop runs frames + 1 times; the last call asks for one frame more than pass 1 recorded.
    for (int n = 0; n <= frames; n++) {
        std::vector<BYTE> frame = Yuy2Frame(w, h, n);
        LONG length = (LONG)frame.size();
        BOOL key = FALSE;
        const LONG coded = pass2.Encode(frame.data(), &length, buffer, FALSE, &key);
        if (n < frames) {
            EXPECT_GT(coded, 0) << n;
            // Only the first frame of pass 2 is a key frame, because forceKey is FALSE and
            // gop_size is not reached within 7 frames.
            EXPECT_EQ(key, n == 0) << n;
        } else {
            EXPECT_EQ(coded, ZENCODE_FAILED) << "longer than the statistics of pass 1";
        }
    }

    // Without the statistics, pass 2 is an average-bit-rate encoding.
    ZAvcodecEncoder missing;
    // The same settings still ask for pass 2, but the statistics file was deleted by the open
    // above.
    ASSERT_EQ(missing.Open(&in, &out, &settings), 1);
    EXPECT_EQ(missing.Codec().Context()->flags & (ZVC_FLAG_PASS1 | ZVC_FLAG_PASS2), 0);
    EXPECT_EQ(missing.Codec().Context()->bit_rate, 1024000);
}

TEST_F(StreamEncoderTest, AvcodecEncoderCodesFramesIntoItsOwnBuffer)
{
    const int w = 320, h = 240;
    CMediaType in = Yuy2(w, h);
    CMediaType out = VideoType(FourccSubtype(MAKEFOURCC('X', 'V', 'I', 'D')), w, h, 12, MAKEFOURCC('X', 'V', 'I', 'D'));
    // The stride of both widths, 320 and 321, is pinned to 352.
    EXPECT_EQ(ZVideoEncoderBase::StrideOf(320), 352);
    EXPECT_EQ(ZVideoEncoderBase::StrideOf(321), 352);

    ZAvcodecSettings settings;
    settings.rateMode = ZAVC_RATE_QUALITY;
    settings.quality = 90;
    ZAvcodecEncoder encoder;
    ASSERT_EQ(encoder.Open(&in, &out, &settings), 1);
    EXPECT_EQ(encoder.Codec().Context()->width, w);
    // Non-null and negative starting values show that GetExtraData overwrote both outputs.
    BYTE* extra = (BYTE*)1;
    LONG extraLength = -1;
    EXPECT_EQ(encoder.GetExtraData(&extra, &extraLength), 1);
    EXPECT_EQ(extra, nullptr);
    EXPECT_EQ(extraLength, 0);
    EXPECT_EQ(encoder.GetExtraData(nullptr, &extraLength), 0);
    EXPECT_EQ(encoder.GetOutputTime(), -1);

    BYTE* buffer = nullptr;
    // The requested size of 1000 is ignored: the buffer always holds w * h * 3, here 230400 bytes.
    EXPECT_EQ(encoder.GetOutputBuffer(1000, &buffer), w * h * 3);
    ASSERT_NE(buffer, nullptr);
    for (int n = 0; n < 3; n++) {
        std::vector<BYTE> frame = Yuy2Frame(w, h, n);
        LONG length = (LONG)frame.size();
        BOOL key = -1;
        const LONG coded = encoder.Encode(frame.data(), &length, buffer, FALSE, &key);
        EXPECT_GT(coded, 0);
        EXPECT_EQ(length, 0);
        EXPECT_EQ(key, n == 0);
        if (n == 0) {  // the visual object sequence start code opens a key frame
            EXPECT_EQ(memcmp(buffer, "\x00\x00\x01\xb0", 4), 0);
        }
    }
    EXPECT_EQ(encoder.Codec().Context()->global_quality, 129) << "quality 90 in constant-quality mode";

    std::vector<BYTE> frame = Yuy2Frame(w, h, 9);
    LONG empty = 0;
    // An empty input is not a failure: nothing is consumed and nothing is coded.
    EXPECT_EQ(encoder.Encode(frame.data(), &empty, buffer, FALSE, nullptr), 0);
    LONG shortLength = (LONG)frame.size() / 2;
    EXPECT_EQ(encoder.Encode(frame.data(), &shortLength, buffer, FALSE, nullptr), ZENCODE_FAILED);
    LONG length = (LONG)frame.size();
    // A caller's buffer of the right size is still refused, because Encode accepts only the buffer
    // that GetOutputBuffer handed out.
    std::vector<BYTE> foreign(w * h * 3);
    EXPECT_EQ(encoder.Encode(frame.data(), &length, foreign.data(), FALSE, nullptr), ZENCODE_FAILED)
        << "an area of unknown size";

    // A global header moves the stream headers out of band.
    settings.globalHeader = 1;
    // Reopening the same encoder with a global header replaces the context made by the first open.
    ASSERT_EQ(encoder.Open(&in, &out, &settings), 1);
    ASSERT_EQ(encoder.GetExtraData(&extra, &extraLength), 1);
    ASSERT_GT(extraLength, 4);
    EXPECT_EQ(memcmp(extra, "\x00\x00\x01\xb0", 4), 0);

    CMediaType audio;
    audio.SetType(&MEDIATYPE_Audio);
    // An audio input type and missing settings are each refused with 0.
    EXPECT_EQ(encoder.Open(&audio, &out, &settings), 0);
    EXPECT_EQ(encoder.Open(&in, &out, nullptr), 0);
}

TEST(PassThroughEncoder, AcceptsWhatTheWriterPassesOnUnchanged)
{
    CMediaType video = Yuy2(64, 48);
    const CMediaType pcm = MajorAndFormat(MEDIATYPE_Audio, FORMAT_WaveFormatEx);
    const CMediaType vorbis = MajorAndFormat(MEDIATYPE_Audio, FORMAT_ZOggVorbis);
    const CMediaType video2 = MajorAndFormat(MEDIATYPE_Video, FORMAT_VideoInfo2);
    const CMediaType text = MajorAndFormat(MEDIATYPE_Text, FORMAT_None);
    const struct {
        const CMediaType* type;
        int accepted;
    } cases[] = {{&video, 1}, {&pcm, 1}, {&vorbis, 1}, {&video2, 0}, {&text, 0}};
    for (const auto& c : cases) {
        ZPassThroughEncoder encoder;
        EXPECT_EQ(encoder.Open(c.type, c.type, nullptr), c.accepted);
        // IsPassThrough is true even when Open refused the type.
        EXPECT_TRUE(encoder.IsPassThrough());
    }
    ZPassThroughEncoder encoder;
    ASSERT_EQ(encoder.Open(&video, &video, nullptr), 1);
    BYTE bytes[16] = {};
    LONG length = sizeof(bytes);
    BOOL key = 5;
    // No output buffer is needed: the input length is consumed and the writer is told to pass the
    // packet on unchanged.
    EXPECT_EQ(encoder.Encode(bytes, &length, nullptr, FALSE, &key), ZENCODE_PASS_THROUGH);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(key, 5) << "the writer takes the packet's own sync point";
    BYTE* extra = nullptr;
    EXPECT_EQ(encoder.GetExtraData(&extra, &length), 0);
    // A pass-through encoder has neither extra data nor a buffer of its own.
    EXPECT_EQ(encoder.GetOutputBuffer(100, &extra), 0);
}
