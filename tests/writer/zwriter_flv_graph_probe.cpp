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
#include "WriterProbeSupport.h"
#include "WriterTestFormat.h"

namespace {

const REFERENCE_TIME kFrameTime = 400000;
const int kWidth = 320, kHeight = 240;

struct Sources {
    CSamplePusher* video = nullptr;
    CSamplePusher* audio = nullptr;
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

bool RunOnce(IMediaControl* control, IMediaEvent* events, const Sources& s, int frames, IZFlv4Writer* flv)
{
    if (FAILED(control->Pause())) {
        Say("the graph did not start");
        return false;
    }
    ZFlv4WriterConfig config = {};
    flv->GetConfig(&config);
    Say("set config while running %08lx", (unsigned long)flv->SetConfig(&config));
    if (FAILED(control->Run())) {
        Say("the graph did not start");
        return false;
    }
    bool pushed = true;
    for (int n = 0; n < frames && pushed; n++) {
        const REFERENCE_TIME start = n * kFrameTime, stop = (n + 1) * kFrameTime;
        if (s.audio) {
            const std::vector<BYTE> tone = Tone(s, n);
            pushed = s.audio->PushBytes(start, stop, tone.data(), (long)tone.size()) == S_OK;
        }
        if (s.video && pushed) {
            const std::vector<BYTE> picture = Picture(n);
            pushed = s.video->PushBytes(start, stop, picture.data(), (long)picture.size()) == S_OK;
        }
    }
    for (CSamplePusher* pusher : {s.audio, s.video})
        if (pusher)
            pusher->PushEndOfStream();
    const bool completed = pushed && CompletedWithoutError(events);
    control->Stop();
    return completed;
}

// Connects a pusher of this type to the writer's free pin; the pusher is kept only when it did.
CSamplePusher* Connect(IGraphBuilder* graph, IBaseFilter* writer, const CMediaType& type, long bytes, LPCWSTR name)
{
    CSamplePusher* pusher = CSamplePusher::Create(type, bytes);
    graph->AddFilter(pusher, name);
    IPin* in = FreeInputPin(writer);
    const bool connected = in && SUCCEEDED(graph->ConnectDirect(pusher->OutputPin(), in, &type));
    if (in)
        in->Release();
    Say("connected %ls %d", name, connected ? 1 : 0);
    if (!connected) {
        graph->RemoveFilter(pusher);
        pusher->Release();
        return nullptr;
    }
    return pusher;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 3)
        return 9;
    const std::wstring out = argv[1];
    const int frames = _wtoi(argv[2]);
    ZFlv4WriterConfig config = ZFLV_DEFAULT_CONFIG;
    bool twoPass = false, withVideo = true;
    Sources s;
    for (int i = 3; i < argc; i++) {
        const std::wstring a = argv[i];
        if (a == L"--fourcc" && i + 1 < argc && wcslen(argv[i + 1]) == 4) {
            const wchar_t* f = argv[++i];
            config.videoFourcc = (LONG)MAKEFOURCC(f[0], f[1], f[2], f[3]);
        } else if (a == L"--swf") {
            config.swfMode = 1;
        } else if (a == L"--two-pass") {
            twoPass = true;
            config.videoRateMode = 2;
        } else if (a == L"--side") {
            config.sideMp3File = 1;
        } else if (a == L"--no-video") {
            withVideo = false;
        } else if (a == L"--vbr") {
            config.audioVbr = 1;
        } else if (a == L"--mono") {
            s.channels = 1;
        } else if (a == L"--key" && i + 1 < argc) {
            config.keyFrameInterval = _wtoi(argv[++i]);
        } else if (a == L"--expected" && i + 1 < argc) {
            config.expectedSeconds = _wtoi(argv[++i]);
        } else if (a == L"--audio" && i + 1 < argc) {
            s.rate = (DWORD)_wtoi(argv[++i]);
        } else {
            return 9;
        }
    }

    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    zctest::ScopedPlayerFolder player{zctest::BuildFolder("player")};
    WriterGraphParts parts;
    if (!parts.Make(CLSID_ZFlvWriter, L"Tavrex Flv Writer"))
        return 3;
    IZFlv4Writer* flv = nullptr;
    IFileSinkFilter* fileSink = nullptr;
    IZWriterSettings* settings = nullptr;
    parts.writer->QueryInterface(IID_IZFlv4Writer, (void**)&flv);
    parts.writer->QueryInterface(IID_IFileSinkFilter, (void**)&fileSink);
    parts.writer->QueryInterface(IID_IZWriterSettings, (void**)&settings);
    if (!flv || !fileSink || !settings)
        return 4;
    flv->SetConfig(&config);
    fileSink->SetFileName(out.c_str(), nullptr);
    if (twoPass)
        settings->SetPassMode(ZWRITER_PASS_FIRST);
    IVideoWindow* window = nullptr;
    if (SUCCEEDED(parts.writer->QueryInterface(IID_IVideoWindow, (void**)&window))) {
        window->put_AutoShow(OAFALSE);  // other tests own the desktop
        window->Release();
    }

    bool connected = true;
    if (withVideo) {
        const CMediaType type =
            YuvVideoType(MEDIASUBTYPE_YUY2, MAKEFOURCC('Y', 'U', 'Y', '2'), 16, kWidth, kHeight, kFrameTime);
        s.video = Connect(parts.graph, parts.writer, type, kWidth * kHeight * 2, L"video");
        connected = s.video != nullptr;
    }
    if (s.rate) {
        s.audio = Connect(parts.graph, parts.writer, PcmType(s.rate, s.channels, 16),
                          (long)(s.rate / 25 * s.channels * 2), L"audio");
        connected = connected && s.audio;
    }
    int result = connected ? 0 : 2;
    if (result == 0 && twoPass) {
        if (!RunOnce(parts.control, parts.events, s, frames, flv))
            result = 1;
        if (result == 0 && FAILED(settings->SetPassMode(ZWRITER_PASS_SECOND)))
            result = 5;
    }
    if (result == 0 && !RunOnce(parts.control, parts.events, s, frames, flv))
        result = 1;
    if (result == 0)
        Say("done");
    ReleaseAll({settings, fileSink, static_cast<IUnknown*>(flv), parts.events, parts.control, parts.graph,
                parts.writer});
    for (CSamplePusher* pusher : {s.video, s.audio})
        if (pusher)
            pusher->Release();
    CoUninitialize();
    return result;
}
