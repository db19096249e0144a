// The screen-capture filter at work: a 1280 x 720 region of the display at 30 frames a second into a
// sink that only counts, for the given seconds. Prints the frames delivered and the process CPU time.
//   capture_bench SECONDS
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "CFakeRenderer.h"
#include "CaptureTestSupport.h"
#include "DsTestSupport.h"

namespace {

double CpuSeconds()
{
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    auto value = [](const FILETIME& t) {
        return static_cast<double>(static_cast<ULONGLONG>(t.dwHighDateTime) << 32 | t.dwLowDateTime) / 1e7;
    };
    return value(kernel) + value(user);
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 2)
        return 2;
    const DWORD seconds = static_cast<DWORD>(_wtoi(argv[1]));
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)))
        return 3;
    IGraphBuilder* graph = nullptr;
    IMediaControl* control = nullptr;
    if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                reinterpret_cast<void**>(&graph))))
        return 4;
    graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
    CVideoCapture_Filter* filter = NewVideoFilter();
    if (filter->Initialize(1280, 720, 30, 1, 1) == ZCF_FAILED || filter->SetSourceRect(0, 0, 0, 1280, 720) != ZCF_DONE)
        return 5;
    FakeRendererConfig config;
    config.acceptedSubtypes = {MEDIASUBTYPE_RGB24};
    config.useClock = false;
    CFakeRenderer* sink = CFakeRenderer::Create(config);
    graph->AddFilter(filter, L"capture");
    graph->AddFilter(sink, L"sink");
    IPin* out = FindPinByDirection(filter, PINDIR_OUTPUT);
    IPin* in = FindPinByDirection(sink, PINDIR_INPUT);
    if (!out || !in || FAILED(graph->ConnectDirect(out, in, nullptr)))
        return 6;
    out->Release();
    in->Release();

    const double before = CpuSeconds();
    control->Run();
    Sleep(seconds * 1000);
    control->Stop();
    const double cpu = CpuSeconds() - before;
    std::printf("frames %ld cpu %.3f\n", sink->RenderedCount(), cpu);

    control->Release();
    graph->Release();
    sink->Release();
    filter->NonDelegatingRelease();
    CoUninitialize();
    return 0;
}
