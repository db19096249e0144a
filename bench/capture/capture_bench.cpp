// The screen-capture filter at work: a W x H region of the display (1280 x 720 unless given) at 30
// frames a second into a sink that only counts, for the given seconds. Prints the frames delivered
// and the process CPU time.
//   capture_bench SECONDS [W H]
// What Wine's screen readout alone costs, each way the grabber could read the region into a 24-bit
// DIB section, COUNT times each: CPU milliseconds a frame.
//   capture_bench readout COUNT [W H]
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <vector>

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

// The region size, set by wmain before either path runs. The lambdas in Readout capture nothing so
// that they convert to plain function pointers, which is why they read these globals.
int W = 1280, H = 720;

// A 24-bit BI_RGB header of W x H. The positive height makes it a bottom-up DIB, and a zero image
// size is allowed for BI_RGB.
BITMAPINFO FrameInfo()
{
    BITMAPINFO bmi = {};
    bmi.bmiHeader = {sizeof(BITMAPINFOHEADER), W, H, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    return bmi;
}

// Times each way in the table on the same screen DC, memory DC and DIB section. Returns 7 if any
// of the three can't be made, otherwise 0.
int Readout(int count)
{
    HDC screen = CreateDCW(L"DISPLAY", nullptr, nullptr, nullptr);
    HDC frame = CreateCompatibleDC(screen);
    BITMAPINFO bmi = FrameInfo();
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(screen, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!screen || !frame || !dib)
        return 7;
    // The previous bitmap is kept so that the DIB can be deselected before DeleteObject at the
    // end.
    HGDIOBJ old = SelectObject(frame, dib);
    // The StretchBlt ways scale with COLORONCOLOR, which drops rows instead of blending them.
    SetStretchBltMode(frame, COLORONCOLOR);
    // The grabber's first way: a bitmap compatible with the screen, read out with GetDIBits.
    HBITMAP ddb = CreateCompatibleBitmap(screen, W, H);
    HDC ddbDC = CreateCompatibleDC(screen);
    HGDIOBJ oldDdb = SelectObject(ddbDC, ddb);
    // Receives the GetDIBits rows, W * 3 * H bytes; at 1280 x 720 that is 3840 bytes a row and
    // 2,764,800 in all.
    std::vector<BYTE> out(static_cast<size_t>(W) * 3 * H);
    // One measured way: its printed name and a captureless function taking every object any way
    // needs; each way ignores the ones it doesn't use.
    struct Way {
        const char* name;
        void (*run)(HDC screen, HDC frame, HDC ddbDC, HBITMAP ddb, BYTE* out);
    };
    // Bands as the grabber reads them: at most 512 Ki pixels a BitBlt.
    static auto bands = [](HDC to, HDC from, int w, int h) {
        // Rows per band keep each BitBlt under 524,288 pixels. At W = 1280 that is 409 rows, so
        // 720 rows take two blits, 409 then 311, and the last band is clipped by h - y. W is at
        // most 4096, so rows is at least 128.
        const int rows = 512 * 1024 / w;
        for (int y = 0; y < h; y += rows)
            BitBlt(to, 0, y, w, h - y < rows ? h - y : rows, from, 0, y, SRCCOPY);
    };
    // Static so that the captureless lambdas can reach it; it is created on the first call only.
    // It is a second W x H 24-bit DIB used as a memory stage.
    static HDC stage = CreateCompatibleDC(screen);
    static HBITMAP staged = CreateDIBSection(screen, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
    SelectObject(stage, staged);
    SetStretchBltMode(stage, COLORONCOLOR);
    // Run and printed in this order, each timed over the same count.
    const Way ways[] = {
        {"1:1, BitBlt in one piece", [](HDC s, HDC f, HDC, HBITMAP, BYTE*) { BitBlt(f, 0, 0, W, H, s, 0, 0, SRCCOPY); }},
        {"1:1, StretchBlt in one piece",
         [](HDC s, HDC f, HDC, HBITMAP, BYTE*) { StretchBlt(f, 0, 0, W, H, s, 0, 0, W, H, SRCCOPY); }},
        {"1:1, BitBlt in bands (the grabber)", [](HDC s, HDC f, HDC, HBITMAP, BYTE*) { bands(f, s, W, H); }},
        {"1:1, BitBlt to a screen bitmap, GetDIBits",
         [](HDC s, HDC, HDC d, HBITMAP b, BYTE* o) {
             // Both steps are timed together: the screen copy into the screen-compatible bitmap,
             // then GetDIBits converting it into 24-bit rows in out.
             BitBlt(d, 0, 0, W, H, s, 0, 0, SRCCOPY);
             BITMAPINFO info = FrameInfo();
             GetDIBits(d, b, 0, H, o, &info, DIB_RGB_COLORS);
         }},
        {"scaled to one row more, StretchBlt from the screen",
         [](HDC s, HDC f, HDC, HBITMAP, BYTE*) { StretchBlt(f, 0, 0, W, H, s, 0, 0, W, H - 1, SRCCOPY); }},
        {"the background fill of the whole frame (FillRect)",
         [](HDC, HDC f, HDC, HBITMAP, BYTE*) {
             // Created once and kept across calls, so the timed loop measures only the fill.
             static HBRUSH brush = CreateSolidBrush(RGB(0x11, 0x22, 0x33));
             const RECT all = {0, 0, W, H};
             FillRect(f, &all, brush);
         }},
        {"scaled to one row more, bands, then from memory",
         [](HDC s, HDC f, HDC, HBITMAP, BYTE*) {
             // Screen reading and scaling are separated: H - 1 rows are read in bands into the
             // memory DIB, and then only the memory copy is stretched to H rows.
             bands(stage, s, W, H - 1);
             StretchBlt(f, 0, 0, W, H, stage, 0, 0, W, H - 1, SRCCOPY);
         }},
    };
    std::printf("desktop %d x %d\n", GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    for (const Way& way : ways) {
        // One untimed run first, so that first-use setup inside GDI is not charged to the way.
        way.run(screen, frame, ddbDC, ddb, out.data());
        // GdiFlush makes batched GDI work finish inside the timed interval rather than after it.
        GdiFlush();
        const double before = CpuSeconds();
        for (int i = 0; i < count; ++i) {
            way.run(screen, frame, ddbDC, ddb, out.data());
            GdiFlush();
        }
        // Milliseconds a frame; for example, 0.5 s of CPU over a count of 100 prints 5.00.
        std::printf("%-45s %7.2f ms CPU a frame\n", way.name, (CpuSeconds() - before) * 1000 / count);
    }
    // Each bitmap is deselected before it and its DC are deleted.
    SelectObject(ddbDC, oldDdb);
    DeleteDC(ddbDC);
    DeleteObject(ddb);
    SelectObject(frame, old);
    DeleteObject(dib);
    DeleteDC(frame);
    DeleteDC(screen);
    return 0;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    // With "readout", argv[2] is the count and the size starts at argv[3]. Otherwise argv[1] is
    // the seconds and the size starts at argv[2].
    const bool readout = argc >= 2 && std::wcscmp(argv[1], L"readout") == 0;
    const int sizeAt = readout ? 3 : 2;
    // argc must be exactly sizeAt (default size) or sizeAt + 2 (W and H given); for example,
    // "readout 50 640 480" gives argc 5 = 3 + 2. Any other count returns 2.
    if (argc == sizeAt + 2) {
        W = _wtoi(argv[sizeAt]);
        H = _wtoi(argv[sizeAt + 1]);
        if (W <= 0 || H <= 0 || W > 4096 || H > 4096)
            return 2;
    } else if (argc != sizeAt) {
        return 2;
    }
    if (readout)
        return Readout(_wtoi(argv[2]) > 0 ? _wtoi(argv[2]) : 100);
    // A non-numeric argument gives 0 seconds, so the graph is stopped right after it starts.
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
    // The filter is set to 30 frames a second over the full W x H region; either step failing
    // returns 5.
    if (filter->Initialize(W, H, 30, 1, 1) == ZCF_FAILED || filter->SetSourceRect(0, 0, 0, W, H) != ZCF_DONE)
        return 5;
    FakeRendererConfig config;
    // The sink accepts only RGB24, so the direct connection succeeds only on that subtype.
    config.acceptedSubtypes = {MEDIASUBTYPE_RGB24};
    config.useClock = false;
    CFakeRenderer* sink = CFakeRenderer::Create(config);
    graph->AddFilter(filter, L"capture");
    graph->AddFilter(sink, L"sink");
    IPin* out = FindPinByDirection(filter, PINDIR_OUTPUT);
    IPin* in = FindPinByDirection(sink, PINDIR_INPUT);
    // A null media type lets the two pins negotiate within what the sink accepts.
    if (!out || !in || FAILED(graph->ConnectDirect(out, in, nullptr)))
        return 6;
    // The input pin reference is dropped at once, while the output pin is kept for the
    // dropped-frame query after the run.
    in->Release();

    // The CPU interval spans Run, the sleep and Stop, so starting and stopping the graph are
    // counted too.
    const double before = CpuSeconds();
    control->Run();
    Sleep(seconds * 1000);
    control->Stop();
    const double cpu = CpuSeconds() - before;
    std::printf("frames %ld cpu %.3f", sink->RenderedCount(), cpu);
    IAMDroppedFrames* dropped = nullptr;
    long count = 0;
    // The dropped count is printed only when the output pin exposes IAMDroppedFrames.
    if (SUCCEEDED(out->QueryInterface(IID_IAMDroppedFrames, reinterpret_cast<void**>(&dropped)))) {
        dropped->GetNumDropped(&count);
        std::printf(" dropped %ld", count);
        dropped->Release();
    }
    std::printf("\n");
    out->Release();

    control->Release();
    // The graph is released first, dropping its references to both filters before the sink and the
    // filter drop their own.
    graph->Release();
    sink->Release();
    filter->NonDelegatingRelease();
    CoUninitialize();
    return 0;
}
