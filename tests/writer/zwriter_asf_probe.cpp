// Runs "Tavrex Asf Writer" from zwriter.dll, as any DirectShow application creates it
// (DllGetClassObject), in a graph fed by sample pushers: frames at 25 a second and 44.1 kHz stereo
// PCM, with a picture that changes from frame to frame and a tone.
//   zwriter_asf_probe ZWRITER_DLL SECONDS WIDTH HEIGHT yuy2|rgb24 OUTPUT.asf
// Prints every writer error ("EC_WRITER_ERROR n"). Exit 0 when the graph completed without one,
// 1 when it raised one, higher when the graph could not be built or run.
#include <dsbase.h>
#include <math.h>

#include <string>
#include <thread>
#include <vector>

#include <ZAsfWriterInterface.h>
#include <ZWriter.h>

#include "ProbeSay.h"
#include "WriterProbeSupport.h"
#include "WriterTestFormat.h"

namespace {

const REFERENCE_TIME kFrameTime = 400000;
const DWORD kRate = 44100;

// A picture whose brightness moves with n, so that every frame is coded anew.
std::vector<BYTE> Picture(bool rgb, int width, int height, int n)
{
    const int stride = rgb ? ((width * 3 + 3) & ~3) : width * 2;
    std::vector<BYTE> bytes((size_t)stride * height);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            const BYTE v = (BYTE)(16 + ((x + y + 4 * n) % 200));
            BYTE* p = bytes.data() + (size_t)y * stride;
            if (rgb) {
                p[3 * x] = v;
                p[3 * x + 1] = (BYTE)(255 - v);
                p[3 * x + 2] = (BYTE)(y * 255 / height);
            } else {
                p[2 * x] = v;
                p[2 * x + 1] = (BYTE)(x & 1 ? 160 : 96);
            }
        }
    return bytes;
}

std::vector<BYTE> Tone(int n)
{
    const DWORD samples = kRate / 25;
    std::vector<BYTE> bytes(samples * 4);
    for (DWORD i = 0; i < samples; i++) {
        const double t = (double)(n * samples + i) / kRate;
        const short v = (short)(6000 * sin(2 * 3.14159265358979 * 440 * t));
        memcpy(&bytes[4 * i], &v, 2);
        memcpy(&bytes[4 * i + 2], &v, 2);
    }
    return bytes;
}

int Run(LPCWSTR modulePath, double seconds, int width, int height, bool rgb, LPCWSTR fileName)
{
    WriterGraphParts parts;
    if (!parts.MakeWith(CreateFilterFromModule(modulePath, CLSID_ZAsfWriter), L"Tavrex Asf Writer"))
        return 3;
    IGraphBuilder* graph = parts.graph;
    IBaseFilter* writer = parts.writer;
    IMediaControl* control = parts.control;
    IMediaEvent* events = parts.events;
    IFileSinkFilter* sink = nullptr;
    writer->QueryInterface(IID_IFileSinkFilter, (void**)&sink);
    HidePreview(writer);
    if (*fileName)
        sink->SetFileName(fileName, nullptr);

    const CMediaType videoType =
        rgb ? YuvVideoType(MEDIASUBTYPE_RGB24, BI_RGB, 24, width, height, kFrameTime)
            : YuvVideoType(MEDIASUBTYPE_YUY2, MAKEFOURCC('Y', 'U', 'Y', '2'), 16, width, height, kFrameTime);
    const CMediaType audioType = PcmType(kRate, 2, 16);
    CSamplePusher* video = CSamplePusher::Create(videoType, (long)Picture(rgb, width, height, 0).size());
    CSamplePusher* audio = CSamplePusher::Create(audioType, (long)Tone(0).size());
    int result = 0;
    for (auto [pusher, type] : {std::make_pair(video, &videoType), std::make_pair(audio, &audioType)}) {
        graph->AddFilter(pusher, nullptr);
        if (FAILED(ConnectToFreeInput(graph, writer, pusher->OutputPin(), type))) {
            Say("connection failed");
            result = 5;
        }
    }
    if (result == 0 && (FAILED(control->Pause()) || FAILED(control->Run()))) {
        Say("the graph did not start");
        result = 6;
    }
    const int frames = (int)lround(seconds * 25);
    for (int n = 0; n < frames && result == 0; n++) {
        const std::vector<BYTE> picture = Picture(rgb, width, height, n), tone = Tone(n);
        const REFERENCE_TIME start = n * kFrameTime, stop = (n + 1) * kFrameTime;
        // A refused sample (the writer failed) ends the pushing, not the run.
        if (audio->PushBytes(start, stop, tone.data(), (long)tone.size()) != S_OK ||
            video->PushBytes(start, stop, picture.data(), (long)picture.size()) != S_OK)
            break;
    }
    audio->PushEndOfStream();
    video->PushEndOfStream();

    const bool completed = result == 0 && CompletedWithoutError(events);
    control->Stop();
    for (IUnknown* u : {(IUnknown*)sink, (IUnknown*)events, (IUnknown*)control, (IUnknown*)graph,
                        (IUnknown*)static_cast<IBaseFilter*>(audio), (IUnknown*)static_cast<IBaseFilter*>(video),
                        (IUnknown*)writer})
        u->Release();
    if (result)
        return result;
    return completed ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    // However the graph behaves, the probe ends.
    std::thread([] {
        Sleep(120000);
        ExitProcess(99);
    }).detach();
    if (argc != 7) {
        Say("usage: zwriter_asf_probe ZWRITER_DLL SECONDS WIDTH HEIGHT yuy2|rgb24 OUTPUT.asf");
        return 2;
    }
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    const int result = Run(argv[1], _wtof(argv[2]), _wtoi(argv[3]), _wtoi(argv[4]), wcscmp(argv[5], L"rgb24") == 0,
                           argv[6]);
    CoUninitialize();
    return result;
}
