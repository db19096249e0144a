// Encoders whose codec library is missing, lacks an entry point or is of another configuration
// version refuse to open, so that the writer refuses the pin's connection. This program runs
// from a folder that holds such libraries (CODEC_FOLDER_VARIANTS) or none at all.
#include <gtest/gtest.h>

#include <dsbase.h>

#include <memory>

#include "WriterTestFormat.h"
#include "ZCodecAudioEncoders.h"
#include "ZH264Encoders.h"

namespace {

TEST(CodecLibraries, EncodersRefuseToOpen)
{
    const CMediaType video = YuvVideoType(MEDIASUBTYPE_YV12, MAKEFOURCC('Y', 'V', '1', '2'), 12, 64, 48, 400000);
    const CMediaType audio = PcmType(44100, 2, 16);
    const ZX264Settings x264;
    ZLameSettings lame = {};
    lame.outSampleRate = 44100;
    lame.bitRate = 128;
    const ZFaacSettings faac;
    const ZUmcH264OpenSettings umc;
    struct Case {
        const char* library;
        std::unique_ptr<ZStreamEncoder> encoder;
        const CMediaType* type;
        const void* settings;
    } cases[] = {
        {"x264.dll", std::make_unique<ZX264Encoder>(), &video, &x264},
        {"umc_h264.dll", std::make_unique<ZUmcH264Encoder>(), &video, &umc},
        {"lame_enc.dll", std::make_unique<ZMp3Encoder>(), &audio, &lame},
        {"libfaac.dll", std::make_unique<ZAacEncoder>(), &audio, &faac},
    };
    for (Case& c : cases) {
#ifdef CODEC_FOLDER_VARIANTS
        // The library is there (an entry point short, or another version) and must not be taken.
        HMODULE present = LoadLibraryA(c.library);
        EXPECT_NE(nullptr, present) << c.library << " should lie beside this program";
        if (present)
            FreeLibrary(present);
#endif
        EXPECT_EQ(0, c.encoder->Open(c.type, c.type, c.settings)) << c.library;
    }
    ZUmcH264Lib lib;
    EXPECT_FALSE(lib.Load());
    EXPECT_EQ(nullptr, lib.Params());
}

}  // namespace
