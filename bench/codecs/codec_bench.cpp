// The writer's H.264, MP3 and AAC encoders on raw input, fed as the writers feed them (a frame per
// packet, PCM in 100 ms packets, the end of the stream drained). Prints the process CPU time of
// that work in seconds and the bytes produced.
//   codec_bench x264 VIDEO.yuy2 WIDTH HEIGHT FRAMES
//   codec_bench mp3|aac AUDIO.s16 (44.1 kHz stereo)
#include <dsbase.h>
#include <mmreg.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "ProcessCpu.h"
#include "ZCodecAudioEncoders.h"
#include "ZH264Encoders.h"

namespace {

std::vector<BYTE> ReadAll(LPCWSTR path)
{
    std::vector<BYTE> data;
    FILE* file = _wfopen(path, L"rb");
    if (!file)
        return data;
    BYTE chunk[65536];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, file)) > 0)
        data.insert(data.end(), chunk, chunk + n);
    fclose(file);
    return data;
}

// The writers' packet loop: every output taken, then what the encoder holds at the end.
long long Feed(ZStreamEncoder* encoder, const std::vector<BYTE>& input, size_t packet)
{
    long long produced = 0;
    auto run = [&](const BYTE* data, LONG length) {
        LONG remaining = length;
        for (;;) {
            BYTE* out = nullptr;
            encoder->GetOutputBuffer(length, &out);
            BOOL key = FALSE;
            const LONG n = encoder->Encode(data ? data + (length - remaining) : nullptr, &remaining, out, FALSE, &key);
            if (n < 0)
                return false;
            produced += n;
            if (remaining <= 0 && n <= 0)
                return true;
        }
    };
    for (size_t at = 0; at < input.size(); at += packet)
        if (!run(input.data() + at, (LONG)std::min(packet, input.size() - at)))
            return -1;
    if (encoder->EndOfStream() && !run(nullptr, 0))
        return -1;
    return produced;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 3)
        return 2;
    const std::vector<BYTE> input = ReadAll(argv[2]);
    if (input.empty())
        return 3;
    double start = 0;
    long long produced = -1;
    if (wcscmp(argv[1], L"x264") == 0 && argc == 6) {
        const int w = _wtoi(argv[3]), h = _wtoi(argv[4]);
        CMediaType type;
        type.SetType(&MEDIATYPE_Video);
        type.SetSubtype(&MEDIASUBTYPE_YUY2);
        type.SetFormatType(&FORMAT_VideoInfo);
        VIDEOINFOHEADER* vih = (VIDEOINFOHEADER*)type.AllocFormatBuffer(sizeof(VIDEOINFOHEADER));
        *vih = VIDEOINFOHEADER{};
        vih->AvgTimePerFrame = 400000;
        vih->bmiHeader = {sizeof(BITMAPINFOHEADER), w, h, 1, 16, MAKEFOURCC('Y', 'U', 'Y', '2'), (DWORD)(w * h * 2),
                          0, 0, 0, 0};
        ZX264Settings settings;  // average bit rate 1024 kbps, 25 a second, a key frame every 10 s
        settings.frameRateNumerator = 25000;
        settings.frameRateDenominator = 1000;
        settings.keyFrameInterval = 250;
        start = ProcessCpuSeconds();
        ZX264Encoder encoder;
        if (!encoder.Open(&type, &type, &settings))
            return 4;
        produced = Feed(&encoder, input, (size_t)w * h * 2);
    } else if ((wcscmp(argv[1], L"mp3") == 0 || wcscmp(argv[1], L"aac") == 0) && argc == 3) {
        WAVEFORMATEX pcm = {WAVE_FORMAT_PCM, 2, 44100, 44100 * 4, 4, 16, 0};
        CMediaType type;
        CreateAudioMediaType(&pcm, &type, TRUE);
        start = ProcessCpuSeconds();
        if (argv[1][0] == L'm') {
            ZLameSettings settings = {};  // the AVI writer's: 128 kbps constant, quality 5, joint stereo
            settings.outSampleRate = 44100;
            settings.bitRate = 128;
            settings.quality = settings.vbrQuality = 5;
            settings.channelMode = 1;
            ZMp3Encoder encoder;
            if (!encoder.Open(&type, &type, &settings))
                return 4;
            produced = Feed(&encoder, input, 44100 / 10 * 4);
        } else {
            ZFaacSettings settings;  // 64 kbps a channel
            ZAacEncoder encoder;
            if (!encoder.Open(&type, &type, &settings))
                return 4;
            produced = Feed(&encoder, input, 44100 / 10 * 4);
        }
    } else {
        return 2;
    }
    if (produced < 0)
        return 5;
    printf("cpu %.3f bytes %lld\n", ProcessCpuSeconds() - start, produced);
    return 0;
}
