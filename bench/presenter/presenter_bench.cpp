// CPU time per presented frame of the preview: a 1280x720 RGB32 stream at 30 frames a second shown
// in a 640x360 window, by the studio's presenter (lockable back buffer on and off) and by the
// platform's VMR-9 in its own default (windowed) mode, in one run.
//   presenter_bench.exe [frames]
// Prints one line per variant: "<name> frames <n> cpu_ms_per_frame <x>".
#include <windows.h>
#include <control.h>
#include <strmif.h>
#include <uuids.h>

#include <cstdio>
#include <cstdlib>

#include "CFakeVideoSource.h"
#include "FreePin.h"
#include "ProcessCpu.h"
#include "VMR9Presenter.h"

namespace {

template <class T> void SafeRelease(T*& p)
{
    if (p) {
        p->Release();
        p = nullptr;
    }
}

LRESULT CALLBACK WindowProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(hWnd, msg, wParam, lParam);
}

HWND MakeWindow()
{
    WNDCLASSW wc = {};
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"ZcPresenterBench";
    RegisterClassW(&wc);
    return CreateWindowExW(0, wc.lpszClassName, L"presenter bench", WS_POPUP | WS_VISIBLE, 0, 0, 640, 360, nullptr,
                           nullptr, wc.hInstance, nullptr);
}

// Plays `frames` frames into the renderer; CPU seconds of the whole process while it ran.
bool Play(IBaseFilter* renderer, long frames, double* cpu)
{
    FakeSourceConfig config;
    config.width = 1280;
    config.height = 720;
    config.frameTime = 333333;
    config.frameCount = frames;
    config.base = 0x204080;
    IGraphBuilder* graph = nullptr;
    if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                reinterpret_cast<void**>(&graph))))
        return false;
    CFakeVideoSource* source = CFakeVideoSource::Create(config);
    graph->AddFilter(renderer, L"renderer");
    graph->AddFilter(source, L"source");
    IPin* out = FindFreePin(source, PINDIR_OUTPUT);
    IPin* in = FindFreePin(renderer, PINDIR_INPUT);
    bool ok = SUCCEEDED(graph->ConnectDirect(out, in, nullptr));
    SafeRelease(out);
    SafeRelease(in);
    IVideoWindow* window = nullptr;
    if (ok && SUCCEEDED(graph->QueryInterface(IID_IVideoWindow, reinterpret_cast<void**>(&window)))) {
        // Windowed mode only: the renderless renderer has no window of its own and says so.
        window->SetWindowPosition(0, 0, 640, 360);
        SafeRelease(window);
    }
    IMediaControl* control = nullptr;
    IMediaEvent* events = nullptr;
    graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
    graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&events));
    if (ok && control && events) {
        const double start = ProcessCpuSeconds();
        ok = SUCCEEDED(control->Run());
        long code = 0;
        if (ok)
            ok = events->WaitForCompletion(frames * 100 + 10000, &code) == S_OK;
        *cpu = ProcessCpuSeconds() - start;
        control->Stop();
    }
    SafeRelease(events);
    SafeRelease(control);
    graph->RemoveFilter(source);
    graph->RemoveFilter(renderer);
    SafeRelease(graph);
    source->Release();
    return ok;
}

// The lockable-back-buffer setting is read when the device is made: the bench makes it again.
class CBenchPresenter : public CVMR9AllocatorPresenter {
public:
    CBenchPresenter(HWND window, HRESULT* phr) : CVMR9AllocatorPresenter(window, phr) {}
    HRESULT RemakeDevice(BOOL lockable)
    {
        CAutoLock lock(&m_lock);
        SetLockableBackBuffer(lockable);
        return CreateDevice();
    }
};

void Report(const char* name, long frames, bool ok, double cpu)
{
    if (ok)
        printf("%s frames %ld cpu_ms_per_frame %.3f\n", name, frames, cpu * 1000.0 / frames);
    else
        printf("%s failed\n", name);
    fflush(stdout);
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    const long frames = argc > 1 ? wcstol(argv[1], nullptr, 10) : 300;
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    HWND hwnd = MakeWindow();
    for (BOOL lockable : {TRUE, FALSE}) {
        HRESULT hr = E_FAIL;
        auto* presenter = new CBenchPresenter(hwnd, &hr);
        double cpu = 0;
        bool ok = false;
        if (SUCCEEDED(hr))
            hr = presenter->RemakeDevice(lockable);
        if (SUCCEEDED(hr)) {
            presenter->SetRects({0, 0, 640, 360}, {0, 0, 640, 360});
            IBaseFilter* renderer = nullptr;
            ok = SUCCEEDED(presenter->CreateRenderer(&renderer)) && Play(renderer, frames, &cpu);
            SafeRelease(renderer);
        }
        presenter->Release();
        Report(lockable ? "ours_lockable" : "ours_not_lockable", frames, ok, cpu);
    }
    {
        IBaseFilter* vmr = nullptr;
        double cpu = 0;
        const bool ok = SUCCEEDED(CoCreateInstance(CLSID_VideoMixingRenderer9, nullptr, CLSCTX_INPROC_SERVER,
                                                   IID_IBaseFilter, reinterpret_cast<void**>(&vmr))) &&
                        Play(vmr, frames, &cpu);
        SafeRelease(vmr);
        Report("wine_vmr9_windowed", frames, ok, cpu);
    }
    DestroyWindow(hwnd);
    CoUninitialize();
    return 0;
}
