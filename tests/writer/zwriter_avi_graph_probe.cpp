// Runs "Tavrex Avi Writer" from zwriter.dll, as an application creates it, in a graph fed by a
// sample pusher of 320x240 YUY2 frames at 25 a second.
//   zwriter_avi_graph_probe OUT.avi FRAMES [--fourcc FCC] [--two-pass] [--mp3only] [--audio RATE] [--vbr]
// Prints "connected video 0|1" (and "connected audio 0|1" and the configuration's "audio vbr N"
// afterwards with --audio), what SetConfig answers while the graph runs, then, once the graph has
// completed without a writer error, "done". With --two-pass the graph runs twice (pass modes 1
// and 2, rate mode 2) and "pass1 avi BYTES stats 0|1" tells what the first pass left.
// Exit 0 when every connection made and every run completed; 2 when nothing was connected.
#include <dsbase.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include <ZAviWriterInterface.h>
#include <ZWriter.h>

#include "PlayerRegistry.h"
#include "WriterProbeSupport.h"
#include "WriterTestFormat.h"

namespace {

const REFERENCE_TIME kFrameTime = 400000;
const int kWidth = 320, kHeight = 240;

LONGLONG FileBytes(const std::wstring& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        return -1;
    return (LONGLONG)data.nFileSizeHigh << 32 | data.nFileSizeLow;
}

// One run of the graph: every frame pushed, then the end; true when it completed without error.
bool RunOnce(IMediaControl* control, IMediaEvent* events, CSamplePusher* video, int frames, IZAviWriter* avi)
{
    if (FAILED(control->Pause())) {
        Say("the graph did not start");
        return false;
    }
    ZAviWriterConfig config = {};
    avi->GetConfig(&config);
    Say("set config while running %08lx", (unsigned long)avi->SetConfig(&config));
    if (FAILED(control->Run())) {
        Say("the graph did not start");
        return false;
    }
    bool pushed = true;
    const long frameBytes = kWidth * kHeight * 2;
    for (int n = 0; n < frames && pushed; n++)
        pushed = video->Push(n * kFrameTime, (n + 1) * kFrameTime, frameBytes, (BYTE)(32 + (n * 5) % 192)) == S_OK;
    video->PushEndOfStream();
    const bool completed = pushed && CompletedWithoutError(events);
    control->Stop();
    return completed;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 3)
        return 9;
    const std::wstring out = argv[1];
    const int frames = _wtoi(argv[2]);
    ZAviWriterConfig config = ZAVI_DEFAULT_CONFIG;
    bool twoPass = false;
    DWORD audioRate = 0;
    for (int i = 3; i < argc; i++) {
        const std::wstring a = argv[i];
        if (a == L"--fourcc" && i + 1 < argc && wcslen(argv[i + 1]) == 4) {
            const wchar_t* f = argv[++i];
            config.videoFourcc = (LONG)MAKEFOURCC(f[0], f[1], f[2], f[3]);
        } else if (a == L"--two-pass") {
            twoPass = true;
            config.videoRateMode = 2;
        } else if (a == L"--mp3only") {
            config.mp3Only = 1;
        } else if (a == L"--vbr") {
            config.audioVbr = 1;
        } else if (a == L"--audio" && i + 1 < argc) {
            audioRate = (DWORD)_wtoi(argv[++i]);
        } else {
            return 9;
        }
    }

    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    zctest::ScopedPlayerFolder player{zctest::BuildFolder("player")};
    WriterGraphParts parts;
    if (!parts.Make(CLSID_ZAviWriter, L"Tavrex Avi Writer"))
        return 3;
    IGraphBuilder* graph = parts.graph;
    IBaseFilter* writer = parts.writer;
    IMediaControl* control = parts.control;
    IMediaEvent* events = parts.events;
    IZAviWriter* avi = nullptr;
    IFileSinkFilter* fileSink = nullptr;
    IZWriterSettings* settings = nullptr;
    writer->QueryInterface(IID_IZAviWriter, (void**)&avi);
    writer->QueryInterface(IID_IFileSinkFilter, (void**)&fileSink);
    writer->QueryInterface(IID_IZWriterSettings, (void**)&settings);
    if (!avi || !fileSink || !settings)
        return 4;
    avi->SetConfig(&config);
    fileSink->SetFileName(out.c_str(), nullptr);
    if (twoPass)
        settings->SetPassMode(ZWRITER_PASS_FIRST);
    IVideoWindow* window = nullptr;
    if (SUCCEEDED(writer->QueryInterface(IID_IVideoWindow, (void**)&window))) {
        window->put_AutoShow(OAFALSE);  // other tests own the desktop
        window->Release();
    }

    const CMediaType videoType =
        YuvVideoType(MEDIASUBTYPE_YUY2, MAKEFOURCC('Y', 'U', 'Y', '2'), 16, kWidth, kHeight, kFrameTime);
    CSamplePusher* video = CSamplePusher::Create(videoType, kWidth * kHeight * 2);
    graph->AddFilter(video, L"video");
    IPin* in = FreeInputPin(writer);
    const bool videoConnected = in && SUCCEEDED(graph->ConnectDirect(video->OutputPin(), in, &videoType));
    if (in)
        in->Release();
    Say("connected video %d", videoConnected ? 1 : 0);
    CSamplePusher* audio = nullptr;
    if (audioRate) {
        const CMediaType audioType = PcmType(audioRate, 2, 16);
        audio = CSamplePusher::Create(audioType, (long)(audioRate / 25 * 4));
        graph->AddFilter(audio, L"audio");
        in = FreeInputPin(writer);
        const bool connected = in && SUCCEEDED(graph->ConnectDirect(audio->OutputPin(), in, &audioType));
        if (in)
            in->Release();
        Say("connected audio %d", connected ? 1 : 0);
        ZAviWriterConfig now = {};
        avi->GetConfig(&now);
        Say("audio vbr %ld", now.audioVbr);
    }

    int result = videoConnected ? 0 : 2;
    if (result == 0 && twoPass) {
        if (!RunOnce(control, events, video, frames, avi))
            result = 1;
        const std::wstring stats = out + L".stats";
        Say("pass1 avi %lld stats %d", FileBytes(out), FileBytes(stats) >= 0 ? 1 : 0);
        if (result == 0 && FAILED(settings->SetPassMode(ZWRITER_PASS_SECOND)))
            result = 5;
    }
    if (result == 0 && !RunOnce(control, events, video, frames, avi))
        result = 1;
    if (result == 0)
        Say("done");
    ReleaseAll({settings, fileSink, static_cast<IUnknown*>(avi), events, control, graph,
                static_cast<IBaseFilter*>(video), writer});
    if (audio)
        audio->Release();
    CoUninitialize();
    return result;
}
