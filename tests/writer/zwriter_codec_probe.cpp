// Runs a 1 kHz tone through the MP3 or AAC stream encoder as a writer feeds it (packets of 100 ms,
// then the end of the stream) and writes what comes out to a file, for ffprobe and ffmpeg:
//   zwriter_codec_probe mp3 <rate> <channels> <bits> <kbps> <vbr 0|1> <seconds> <out.mp3>
//   zwriter_codec_probe aac <rate> <channels> <bits> <bits/s per channel> <seconds> <out.aac>
// AAC frames are raw; the probe puts an ADTS header before each, from the decoder information.
#include <dsbase.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "WriterTestFormat.h"
#include "ZCodecAudioEncoders.h"
#include "ZEncoderSetup.h"

namespace {

using Bytes = std::vector<BYTE>;

// A 1 kHz sine at half of full scale, in the given sample size (8-bit unsigned, else signed LE).
Bytes Tone(DWORD rate, WORD channels, WORD bits, double seconds)
{
    const size_t frames = (size_t)(rate * seconds);
    const int bytes = bits / 8;
    Bytes pcm(frames * channels * bytes);
    for (size_t i = 0; i < frames; i++) {
        const double v = 0.5 * sin(2 * 3.14159265358979 * 1000.0 * i / rate);
        for (int c = 0; c < channels; c++) {
            BYTE* p = &pcm[(i * channels + c) * bytes];
            if (bits == 8) {
                p[0] = (BYTE)lround(128 + v * 127);
                continue;
            }
            const long s = lround(v * ((1L << (bits - 1)) - 1));
            for (int b = 0; b < bytes; b++)
                p[b] = (BYTE)(s >> (8 * b));
        }
    }
    return pcm;
}

// ADTS header of one raw frame, from the AudioSpecificConfig.
Bytes Adts(const Bytes& config, size_t frameLength)
{
    const int objectType = config[0] >> 3;
    const int rateIndex = (config[0] & 7) << 1 | config[1] >> 7;
    const int channels = (config[1] >> 3) & 15;
    const size_t length = frameLength + 7;
    return {0xFF, 0xF1, (BYTE)((objectType - 1) << 6 | rateIndex << 2 | channels >> 2),
            (BYTE)((channels & 3) << 6 | length >> 11), (BYTE)(length >> 3), (BYTE)((length & 7) << 5 | 0x1F), 0xFC};
}

// Feeds the packets as the writer's packet loop does; calls write for every output.
template <typename Write>
bool Feed(ZStreamEncoder* encoder, const Bytes& pcm, size_t packetBytes, Write write)
{
    auto drain = [&](const BYTE* data, LONG length) {
        LONG remaining = length;
        for (;;) {
            BYTE* out = nullptr;
            encoder->GetOutputBuffer(length, &out);
            BOOL key = FALSE;
            const LONG n = encoder->Encode(data ? data + (length - remaining) : nullptr, &remaining, out, FALSE, &key);
            if (n < 0)
                return false;
            if (n > 0)
                write(out, n, encoder->GetOutputTime());
            if (remaining <= 0 && n <= 0)
                return true;
        }
    };
    for (size_t at = 0; at < pcm.size(); at += packetBytes) {
        const size_t n = pcm.size() - at < packetBytes ? pcm.size() - at : packetBytes;
        if (!drain(pcm.data() + at, (LONG)n))
            return false;
    }
    return !encoder->EndOfStream() || drain(nullptr, 0);
}

}  // namespace

int main(int argc, char** argv)
{
    const bool mp3 = argc == 9 && strcmp(argv[1], "mp3") == 0;
    const bool aac = argc == 8 && strcmp(argv[1], "aac") == 0;
    if (!mp3 && !aac) {
        fprintf(stderr, "usage: see the source\n");
        return 2;
    }
    const DWORD rate = (DWORD)atol(argv[2]);
    const WORD channels = (WORD)atoi(argv[3]);
    const WORD bits = (WORD)atoi(argv[4]);
    const double seconds = atof(argv[mp3 ? 7 : 6]);
    FILE* file = fopen(argv[mp3 ? 8 : 7], "wb");
    if (!file)
        return 3;
    const CMediaType type = PcmType(rate, channels, bits);
    const Bytes pcm = Tone(rate, channels, bits, seconds);
    const size_t packetBytes = (size_t)(rate / 10) * channels * (bits / 8);
    int frames = 0;
    REFERENCE_TIME end = 0;
    bool ok;
    if (mp3) {
        ZLameSettings s = {};
        const LONG kbps = SnapMp3BitRate(atol(argv[5]), rate);
        s.outSampleRate = (LONG)rate;
        s.bitRate = kbps;
        s.vbrMode = atoi(argv[6]) ? 3 : 0;
        s.minBitRate = SnapMp3BitRate(kbps - kbps / 3, rate);
        s.maxBitRate = SnapMp3BitRate(kbps + kbps / 3, rate);
        s.quality = s.vbrQuality = 5;
        s.reserved7 = 3;
        s.channelMode = 1;
        s.reserved12 = 1;
        ZMp3Encoder encoder;
        if (!encoder.Open(&type, &type, &s))
            return 4;
        ok = Feed(&encoder, pcm, packetBytes, [&](const BYTE* data, LONG n, REFERENCE_TIME t) {
            fwrite(data, 1, n, file);
            frames++;
            end = t;
        });
    } else {
        ZFaacSettings s;
        s.bitRate = atol(argv[5]);
        ZAacEncoder encoder;
        if (!encoder.Open(&type, &type, &s))
            return 4;
        BYTE* info = nullptr;
        LONG infoLength = 0;
        encoder.GetExtraData(&info, &infoLength);
        if (infoLength < 2)
            return 5;
        const Bytes config(info, info + infoLength);
        ok = Feed(&encoder, pcm, packetBytes, [&](const BYTE* data, LONG n, REFERENCE_TIME t) {
            const Bytes header = Adts(config, n);
            fwrite(header.data(), 1, header.size(), file);
            fwrite(data, 1, n, file);
            frames++;
            end = t;
        });
    }
    fclose(file);
    printf("frames %d end %.4f\n", frames, end / 1e7);
    return ok ? 0 : 1;
}
