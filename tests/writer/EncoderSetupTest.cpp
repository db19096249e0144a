/*
 * Checks the pure setup arithmetic that turns the writer's choices into encoder settings and media
 * types, without running any codec. Video engine choice depends on the fourcc and the umc flag,
 * and frame rate, key interval, rate mode and statistics file all come out of MakeVideoSetup.
 * MakeVideoOutputType renames the codec and may replace the frame time. On the MP3 side it covers
 * bit-rate snapping, the 30-byte output format and the LAME record laid out as consecutive LONGs.
 */
#include <gtest/gtest.h>

#include <dsbase.h>
#include <mmreg.h>

#include "ZEncoderSetup.h"

TEST(EncoderSetup, EngineFrameArithmeticAndRateModes)
{
    // XVID and DIVX always use avcodec. H264 and x264 use the UMC library only when umc is 1 and
    // x264 otherwise, avc1 with 0 uses x264, and DAVC uses avcodec even with umc 1.
    const struct {
        const char* fourcc;
        LONG umc;
        ZVideoEngine expected;
    } engines[] = {{"XVID", 0, ZENGINE_AVCODEC}, {"DIVX", 1, ZENGINE_AVCODEC}, {"H264", 0, ZENGINE_X264},
                   {"H264", 1, ZENGINE_UMC_H264}, {"avc1", 0, ZENGINE_X264},  {"x264", 0, ZENGINE_X264},
                   {"x264", 1, ZENGINE_UMC_H264}, {"DAVC", 1, ZENGINE_AVCODEC}};
    for (const auto& e : engines)
        EXPECT_EQ(SelectVideoEngine(MAKEFOURCC(e.fourcc[0], e.fourcc[1], e.fourcc[2], e.fourcc[3]), e.umc), e.expected)
            << e.fourcc << " " << e.umc;

    // F from the frame time, N and K from F; 120 frames a second is taken as 23.98.
    const struct {
        // N is frames per second times 1000 and K is truncated: 400000 gives 25 fps, so N = 25000
        // and K = 25 * 10 = 250. 333334 gives 29999 and, at 2 seconds, K = 59 from 59.998. 0 falls
        // back to 23.98, giving 239.
        REFERENCE_TIME frameTime;
        LONG keySeconds, n, k;
    } frames[] = {{400000, 10, 25000, 250}, {0, 10, 23980, 239}, {83333, 10, 23980, 239}, {333334, 2, 29999, 59}};
    for (const auto& f : frames) {
        const ZVideoSetup s = MakeVideoSetup({MAKEFOURCC('X', 'V', 'I', 'D'), 0, 1024, 90, f.keySeconds},
                                             FramesPerSecond(f.frameTime), 0, nullptr);
        EXPECT_EQ(f.n, s.rateNumerator) << f.frameTime;
        EXPECT_EQ(f.k, s.keyFrameInterval) << f.frameTime;
    }

    const struct {
        // Config mode 0 gives average rate and 1 gives quality, whatever the pass. Config 2 gives
        // pass 1 for pass modes 0 and 1 and pass 2 for mode 2, and only config 2 names a
        // statistics file, the output path plus .stats.
        LONG configMode, passMode, expected;
        const wchar_t* stats;
    } modes[] = {{0, 0, ZAVC_RATE_AVERAGE, L""},           {1, 2, ZAVC_RATE_QUALITY, L""},
                 {2, 0, ZAVC_RATE_PASS1, L"C:\\o.avi.stats"}, {2, 1, ZAVC_RATE_PASS1, L"C:\\o.avi.stats"},
                 {2, 2, ZAVC_RATE_PASS2, L"C:\\o.avi.stats"}};
    for (const auto& m : modes) {
        const ZVideoSetup s = MakeVideoSetup({0, m.configMode, 1024, 90, 10}, 25, m.passMode, L"C:\\o.avi");
        EXPECT_EQ(m.expected, s.rateMode);
        EXPECT_EQ(std::wstring(m.stats), s.statsFile);
        // The avcodec settings must carry the same rate mode as the setup they are made from.
        EXPECT_EQ(m.expected, MakeAvcodecSettings(s).rateMode);
    }
}

TEST(EncoderSetup, VideoOutputTypeNamesTheCodec)
{
    VIDEOINFOHEADER in = {};
    in.AvgTimePerFrame = 83333;
    // The output header must be cut back to the 40-byte BITMAPINFOHEADER size whatever the input's
    // biSize is.
    in.bmiHeader.biSize = 44;  // a longer header than the codec's
    in.bmiHeader.biWidth = 320;
    in.bmiHeader.biHeight = 240;
    in.bmiHeader.biBitCount = 16;
    in.bmiHeader.biCompression = MAKEFOURCC('Y', 'U', 'Y', '2');
    const DWORD xvid = MAKEFOURCC('X', 'V', 'I', 'D');
    for (REFERENCE_TIME grid : {0LL, 417014LL}) {
        const CMediaType out = MakeVideoOutputType(in, xvid, grid);
        ASSERT_EQ(FORMAT_VideoInfo, out.formattype);
        const VIDEOINFOHEADER* v = (const VIDEOINFOHEADER*)out.pbFormat;
        EXPECT_EQ(xvid, v->bmiHeader.biCompression);
        EXPECT_EQ(xvid, out.subtype.Data1);
        EXPECT_EQ(40u, v->bmiHeader.biSize);
        EXPECT_EQ(320, v->bmiHeader.biWidth);
        // A grid of 0 keeps the input frame time of 83333, while a non-zero grid replaces it.
        EXPECT_EQ(grid ? grid : 83333, v->AvgTimePerFrame);
    }
}

TEST(EncoderSetup, Mp3SnappingFormatAndRecord)
{
    const struct {
        LONG kbps;
        DWORD rate;
        LONG snapped;
    } snaps[] = {{100, 44100, 96}, {100, 22050, 96}, {36, 44100, 32}, {128, 44100, 128}, {500, 48000, 320},
                 {1, 11025, 8},    {150, 16000, 144}};
    for (const auto& s : snaps)
        EXPECT_EQ(s.snapped, SnapMp3BitRate(s.kbps, s.rate)) << s.kbps << " at " << s.rate;

    // Stereo 16-bit PCM at 22050 Hz with 4-byte frames; only nSamplesPerSec changes per case.
    WAVEFORMATEX pcm = {WAVE_FORMAT_PCM, 2, 22050, 88200, 4, 16, 0};
    const struct {
        DWORD rate;
        LONG kbps;
        BOOL vbr;
        DWORD avgBytes;
    } formats[] = {{44100, 128, FALSE, 16000}, {22050, 100, FALSE, 12000}, {44100, 128, TRUE, 0}};
    for (const auto& f : formats) {
        pcm.nSamplesPerSec = f.rate;
        const CMediaType out = MakeMp3OutputType(pcm, f.kbps, f.vbr);
        ASSERT_EQ(sizeof(MPEGLAYER3WAVEFORMAT), out.cbFormat);
        ASSERT_EQ(30u, out.cbFormat);
        const MPEGLAYER3WAVEFORMAT* mp3 = (const MPEGLAYER3WAVEFORMAT*)out.pbFormat;
        EXPECT_EQ(WAVE_FORMAT_MPEGLAYER3, mp3->wfx.wFormatTag);
        EXPECT_EQ(2, mp3->wfx.nChannels);
        EXPECT_EQ(f.rate, mp3->wfx.nSamplesPerSec);
        EXPECT_EQ(f.avgBytes, mp3->wfx.nAvgBytesPerSec);
        EXPECT_EQ(1, mp3->wfx.nBlockAlign);
        // The bit depth of the PCM input, 16, is carried into the MP3 format.
        EXPECT_EQ(16, mp3->wfx.wBitsPerSample);
        EXPECT_EQ(12, mp3->wfx.cbSize);
        EXPECT_EQ(1, mp3->wID);
        EXPECT_EQ(2u, mp3->fdwFlags);
        EXPECT_EQ(1, mp3->nBlockSize);
        EXPECT_EQ(1, mp3->nFramesPerBlock);
        // The subtype's first field is the MP3 format tag, 0x55.
        EXPECT_EQ(0x55u, out.subtype.Data1);
    }

    const ZLameSettings s = MakeLameSettings(44100, 128, TRUE, 30);
    // The record is compared byte for byte as 23 consecutive LONGs, so any change in field order
    // or size fails here.
    const LONG expected[23] = {44100, 128, 3, 80, 160, 7, 7, 3, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(0, memcmp(expected, &s, sizeof(expected)));
    EXPECT_EQ(0, MakeLameSettings(44100, 128, FALSE, 30).vbrMode);
    // The quality scale runs the other way: 1 maps to 9 and 100 maps to 0.
    EXPECT_EQ(9, MakeLameSettings(44100, 128, FALSE, 1).quality);
    EXPECT_EQ(0, MakeLameSettings(44100, 128, FALSE, 100).quality);
}
