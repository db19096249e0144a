// Runs "Tavrex Flv Writer" from zwriter.dll, as an application creates it, in a graph fed by a
// sample pusher of 320x240 YUY2 frames at 25 a second (and 16-bit PCM of a tone with --audio).
//   zwriter_flv_graph_probe OUT FRAMES [--swf] [--fourcc FCC] [--two-pass] [--audio RATE] [--mono]
//       [--vbr] [--side] [--no-video] [--key SECONDS] [--expected SECONDS]
// Prints "connected video 0|1" (and "connected audio 0|1" with --audio), what SetConfig answers
// while the graph runs, every writer error, then, once the graph has completed without one, "done".
// With --two-pass the graph runs twice (pass modes 1 and 2, rate mode 2).
// Exit 0 when every connection made and every run completed; 1 when a run did not; 2 when nothing
// was connected.
#include <dsbase.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include <ZFlvWriterInterface.h>
#include <ZWriter.h>

#include "PlayerRegistry.h"
#include "WriterGraphProbe.h"

namespace {

const int kWidth = 320, kHeight = 240;

struct Sources {
    DWORD rate = 0;
    WORD channels = 2;
};

// A 440 Hz tone for one frame's time, continuing the phase of the one before.
std::vector<BYTE> Tone(const Sources& s, int frame)
{
    const long samples = (long)(s.rate / 25);
    std::vector<BYTE> out((size_t)samples * s.channels * 2);
    short* pcm = (short*)out.data();
    for (long i = 0; i < samples; i++) {
        const double t = (double)((long long)frame * samples + i) / s.rate;
        const short v = (short)(8000 * sin(2 * 3.14159265358979 * 440 * t));
        for (int c = 0; c < s.channels; c++)
            pcm[i * s.channels + c] = v;
    }
    return out;
}

// A diagonal ramp that moves with the frame number, as a camera pan would: the codec predicts
// most frames from the one before.
std::vector<BYTE> Picture(int frame)
{
    std::vector<BYTE> out((size_t)kWidth * kHeight * 2);
    for (int y = 0; y < kHeight; y++)
        for (int x = 0; x < kWidth; x++) {
            BYTE* p = &out[((size_t)y * kWidth + x) * 2];
            p[0] = (BYTE)(16 + (x + y + frame * 4) % 200);
            p[1] = (BYTE)(x & 1 ? 112 : 144);
        }
    return out;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    ProbeCommandLine<ZFlv4WriterConfig> line(ZFLV_DEFAULT_CONFIG);
    ZFlv4WriterConfig& config = line.config;
    Sources s;
    const bool parsed = line.Parse(argc, argv, [&](const std::wstring& a, int& i) {
        if (a == L"--swf")
            config.swfMode = 1;
        else if (a == L"--side")
            config.sideMp3File = 1;
        else if (a == L"--vbr")
            config.audioVbr = 1;
        else if (a == L"--mono")
            s.channels = 1;
        else if (a == L"--key" && i + 1 < argc)
            config.keyFrameInterval = _wtoi(argv[++i]);
        else if (a == L"--expected" && i + 1 < argc)
            config.expectedSeconds = _wtoi(argv[++i]);
        else
            return false;
        return true;
    });
    if (!parsed)
        return 9;
    s.rate = line.audioRate;

    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    zctest::SharePlayerFolder();
    WriterGraphProbe<IZFlv4Writer, ZFlv4WriterConfig> probe;
    if (!probe.parts.Make(CLSID_ZFlvWriter, L"Tavrex Flv Writer"))
        return 3;
    if (!probe.Setup(IID_IZFlv4Writer, config, line.out.c_str(), line.twoPass))
        return 4;

    bool connected = true;
    if (line.withVideo) {
        const CMediaType type =
            YuvVideoType(MEDIASUBTYPE_YUY2, MAKEFOURCC('Y', 'U', 'Y', '2'), 16, kWidth, kHeight, kProbeFrameTime);
        probe.video = ConnectPusher(probe.parts.graph, probe.parts.writer, type, kWidth * kHeight * 2, L"video");
        connected = probe.video != nullptr;
    }
    if (s.rate) {
        probe.audio = ConnectPusher(probe.parts.graph, probe.parts.writer, PcmType(s.rate, s.channels, 16),
                                    (long)(s.rate / 25 * s.channels * 2), L"audio");
        connected = connected && probe.audio;
    }
    int result = 2;
    if (connected)
        result = probe.Record(line.frames, line.twoPass, [&](int n, REFERENCE_TIME start, REFERENCE_TIME stop) {
            if (probe.audio) {
                const std::vector<BYTE> tone = Tone(s, n);
                if (probe.audio->PushBytes(start, stop, tone.data(), (long)tone.size()) != S_OK)
                    return false;
            }
            if (!probe.video)
                return true;
            const std::vector<BYTE> picture = Picture(n);
            return probe.video->PushBytes(start, stop, picture.data(), (long)picture.size()) == S_OK;
        });
    result = probe.Finish(result);
    CoUninitialize();
    return result;
}
