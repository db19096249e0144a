// The Ogg writer's encoding path on raw input: YUY2 frames through the codec library encoder
// (MPEG-4, XVID), PCM through the Vorbis encoder, both into the Ogg muxer and a file, as the
// writer's defaults configure them. Prints the process CPU time of that work in seconds.
//   encode_bench VIDEO.yuy2 WIDTH HEIGHT FRAMES AUDIO.s16 OUTPUT.ogm
// The codec library is the stand-in in the build's player folder.
#include <dsbase.h>
#include <stdio.h>
#include <stdlib.h>

#include <vector>

#include <OggVorbisFormat.h>

#include "PlayerRegistry.h"
#include "ProcessCpu.h"
#include "ZAvcodecEncoder.h"
#include "ZOggMuxer.h"
#include "ZVorbisStreamEncoder.h"

int wmain(int argc, wchar_t** argv)
{
    // Exactly six arguments are required; anything else returns 2.
    if (argc != 7)
        return 2;
    // YUY2 takes 2 bytes a pixel, so a frame is w * h * 2 bytes; for example, 640 x 480 is 614,400
    // bytes.
    const int w = _wtoi(argv[2]), h = _wtoi(argv[3]), frames = _wtoi(argv[4]);
    // The player's registered folder, for this run only (removed at the end).
    HKEY key = nullptr;
    // Points the ProgramFolder value at this build's player folder so that the codec library is
    // found. The value is deleted after the run, but the key stays.
    RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\TAVREX\\ZevPlayer", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                    nullptr);
    const std::string player = zctest::BuildFolder("player");
    // The size includes the terminating zero that REG_SZ data carries.
    RegSetValueExA(key, "ProgramFolder", 0, REG_SZ, (const BYTE*)player.c_str(), (DWORD)player.size() + 1);

    FILE* video = _wfopen(argv[1], L"rb");
    FILE* audio = _wfopen(argv[5], L"rb");
    if (!video || !audio)
        return 3;

    CMediaType in;
    in.SetType(&MEDIATYPE_Video);
    in.SetSubtype(&MEDIASUBTYPE_YUY2);
    in.SetFormatType(&FORMAT_VideoInfo);
    VIDEOINFOHEADER* vih = (VIDEOINFOHEADER*)in.AllocFormatBuffer(sizeof(VIDEOINFOHEADER));
    *vih = VIDEOINFOHEADER{};
    // 400,000 units of 100 ns is 40 ms, which is 25 frames a second, matching 25000/1000 below.
    vih->AvgTimePerFrame = 400000;
    vih->bmiHeader = {sizeof(BITMAPINFOHEADER), w, h, 1, 16, MAKEFOURCC('Y', 'U', 'Y', '2'), (DWORD)(w * h * 2), 0, 0, 0, 0};
    // The output type is a copy of the input with only the subtype and biCompression changed to
    // XVID; the size fields stay those of the YUY2 frame.
    CMediaType out = in;
    const DWORD xvid = MAKEFOURCC('X', 'V', 'I', 'D');
    const GUID xvidSubtype = FourccSubtype(xvid);
    out.SetSubtype(&xvidSubtype);
    ((VIDEOINFOHEADER*)out.pbFormat)->bmiHeader.biCompression = xvid;
    ZAvcodecSettings videoSettings;  // the Ogg writer's: 1024 kbps, a key frame every 10 s at 25 fps
    videoSettings.frameRateNumerator = 25000;
    videoSettings.frameRateDenominator = 1000;
    videoSettings.keyFrameInterval = 250;

    // 44.1 kHz, 2 channels, 16 bits: 4 bytes per sample frame and 176,400 bytes a second.
    WAVEFORMATEX pcm = {WAVE_FORMAT_PCM, 2, 44100, 44100 * 4, 4, 16, 0};
    CMediaType pcmType;
    CreateAudioMediaType(&pcm, &pcmType, TRUE);
    CMediaType vorbisType = pcmType;
    WAVEFORMATEX* vf = (WAVEFORMATEX*)vorbisType.pbFormat;
    vf->wFormatTag = WAVE_FORMAT_ZOGGVORBIS;
    // 16,000 bytes a second is 128 kbps, the same rate as 128000 in the Vorbis settings.
    vf->nAvgBytesPerSec = 16000;
    const ZVorbisSettings vorbisSettings = {2, 128000, 0, 0};

    // Timing starts before the encoders open, so their setup is counted.
    const double start = ProcessCpuSeconds();
    ZAvcodecEncoder videoEncoder;
    ZVorbisStreamEncoder audioEncoder;
    if (!videoEncoder.Open(&in, &out, &videoSettings) || !audioEncoder.Open(&pcmType, &vorbisType, &vorbisSettings))
        return 4;
    ZOggMuxer muxer;
    std::vector<BYTE> header(sizeof(BITMAPINFOHEADER));
    memcpy(header.data(), &((VIDEOINFOHEADER*)out.pbFormat)->bmiHeader, sizeof(BITMAPINFOHEADER));
    // The video stream header is the XVID BITMAPINFOHEADER, at a rate of 25000/1000.
    muxer.AddStream(ZOGG_VIDEO, 0, header.data(), 25000, 1000);
    BYTE* extra = nullptr;
    LONG extraLength = 0;
    audioEncoder.GetExtraData(&extra, &extraLength);
    // The audio stream header is the WAVEFORMATEX followed by the encoder's extra data, with
    // cbSize set to that data's length.
    std::vector<BYTE> wave(sizeof(WAVEFORMATEX) + extraLength);
    memcpy(wave.data(), vf, sizeof(WAVEFORMATEX));
    ((WAVEFORMATEX*)wave.data())->cbSize = (WORD)extraLength;
    memcpy(wave.data() + sizeof(WAVEFORMATEX), extra, extraLength);
    muxer.AddStream(ZOGG_AUDIO, 1, wave.data(), 0, 0);
    if (FAILED(muxer.Start(argv[6], nullptr)))
        return 5;

    // 176,400 / 25 = 7,056 bytes of PCM (1,764 sample frames, 40 ms) go with each video frame, so
    // the two streams reach the muxer interleaved.
    std::vector<BYTE> frame((size_t)w * h * 2), samples(44100 * 4 / 25);
    for (int n = 0; n < frames; n++) {
        const REFERENCE_TIME t0 = n * 400000LL, t1 = t0 + 400000;
        // A short audio read skips audio for that frame while video goes on. A short video read
        // ends the run with 6.
        if (fread(samples.data(), 1, samples.size(), audio) == samples.size()) {
            LONG left = (LONG)samples.size();
            const BYTE* at = samples.data();
            // Each Encode consumes part of left; at advances by what was consumed. The output time
            // read before and after each Encode brackets the packet written. The loop ends once a
            // call produces nothing and no input is left.
            for (;;) {
                BYTE* buffer = nullptr;
                audioEncoder.GetOutputBuffer((LONG)samples.size(), &buffer);
                const REFERENCE_TIME a0 = audioEncoder.GetOutputTime();
                BOOL key = FALSE;
                const LONG before = left;
                const LONG bytes = audioEncoder.Encode(at, &left, buffer, FALSE, &key);
                at += before - left;
                if (bytes > 0)
                    muxer.WriteData(buffer, bytes, 1, a0, audioEncoder.GetOutputTime(), key);
                if (bytes <= 0 && left <= 0)
                    break;
            }
        }
        if (fread(frame.data(), 1, frame.size(), video) != frame.size())
            return 6;
        BYTE* buffer = nullptr;
        videoEncoder.GetOutputBuffer((LONG)frame.size(), &buffer);
        LONG length = (LONG)frame.size();
        BOOL key = FALSE;
        // One whole frame per call. A result of 0 means nothing came out for this frame, so
        // nothing is written; negative returns 7. Written packets carry that frame's t0 and t1.
        const LONG bytes = videoEncoder.Encode(frame.data(), &length, buffer, FALSE, &key);
        if (bytes < 0)
            return 7;
        if (bytes > 0)
            muxer.WriteData(buffer, bytes, 0, t0, t1, key);
    }
    // The muxer finishes before the encoders close, and the CPU time is printed after both.
    muxer.Finish();
    videoEncoder.Close();
    audioEncoder.Close();
    printf("cpu %.3f\n", ProcessCpuSeconds() - start);
    RegDeleteValueA(key, "ProgramFolder");
    RegCloseKey(key);
    fclose(video);
    fclose(audio);
    return 0;
}
