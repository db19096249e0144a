// The presenter behind the platform's VMR-9 renderer in a filter graph of the platform's manager:
// a source of known colours played into a window on screen, read back by GDI and from the back
// buffer; the picture moved; graphs and presenters made and released in either order.
#include <gtest/gtest.h>

#include <control.h>

#include <memory>

#include "CFakeVideoSource.h"
#include "DialogDriver.h"
#include "FreePin.h"
#include "PresenterTestUtil.h"
#include "ProcessCounts.h"
#include "TestWindow.h"

using namespace presentertest;

namespace {

const DWORD kBase = 0x30C000; // frame n is 0x30C000 + n: green, numbered in its blue

// Whether a colour is the source's green frame colour (any frame number).
bool IsFrameColour(DWORD rgb)
{
    return (rgb & 0xFFFF00) == kBase;
}

template <class T> void SafeRelease(T*& p)
{
    if (p) {
        p->Release();
        p = nullptr;
    }
}

// Source -> renderer (made by the presenter) in a graph of the platform's manager.
struct PreviewGraph {
    IGraphBuilder* graph = nullptr;
    IBaseFilter* renderer = nullptr;
    CFakeVideoSource* source = nullptr;

    HRESULT Build(IVMRAllocatorPresenter* presenter, const FakeSourceConfig& config)
    {
        HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                      reinterpret_cast<void**>(&graph));
        if (FAILED(hr))
            return hr;
        hr = presenter->CreateRenderer(&renderer);
        if (FAILED(hr))
            return hr;
        hr = graph->AddFilter(renderer, L"VMR9 - Renderless mode");
        if (FAILED(hr))
            return hr;
        source = CFakeVideoSource::Create(config);
        hr = graph->AddFilter(source, L"source");
        if (FAILED(hr))
            return hr;
        IPin* out = FindFreePin(source, PINDIR_OUTPUT);
        IPin* in = FindFreePin(renderer, PINDIR_INPUT);
        hr = out && in ? graph->ConnectDirect(out, in, nullptr) : E_FAIL;
        SafeRelease(out);
        SafeRelease(in);
        return hr;
    }
    // Runs to the end of the stream.
    HRESULT Play()
    {
        IMediaControl* control = nullptr;
        IMediaEvent* events = nullptr;
        HRESULT hr = graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
        if (SUCCEEDED(hr))
            hr = graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&events));
        if (SUCCEEDED(hr))
            hr = control->Run();
        if (SUCCEEDED(hr)) {
            long code = 0;
            hr = events->WaitForCompletion(120000, &code);
            control->Stop();
        }
        SafeRelease(events);
        SafeRelease(control);
        return hr;
    }
    void Release()
    {
        if (graph && source)
            graph->RemoveFilter(source);
        if (graph && renderer)
            graph->RemoveFilter(renderer);
        SafeRelease(graph);
        SafeRelease(renderer);
        SafeRelease(source);
    }
    ~PreviewGraph() { Release(); }
};

class PresenterGraphTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        m_window = zctest::MakePlainWindow({40, 40, 440, 340}, WS_VISIBLE);
        ASSERT_NE(nullptr, m_window);
    }
    void TearDown() override
    {
        DestroyWindow(m_window);
        CoUninitialize();
    }
    CTestVMR9Presenter* NewPresenter()
    {
        HRESULT hr = E_FAIL;
        auto* presenter = new CTestVMR9Presenter(m_window, &hr);
        EXPECT_EQ(S_OK, hr);
        return presenter;
    }
    // Whether the window shows the source's colour there (any frame), or black.
    bool ShowsFrame(int x, int y) { return IsFrameColour(WindowPixel(m_window, x, y, kBase, 0xFFFF00)); }
    bool ShowsBlack(int x, int y) { return WindowPixel(m_window, x, y, 0) == 0; }

    HWND m_window = nullptr;
};

struct PresenterReleaser {
    void operator()(CTestVMR9Presenter* p) const { p->Release(); }
};

TEST_F(PresenterGraphTest, FramesArePresentedInOrderAndFollowTheRectangles)
{
    for (const GUID& subtype : {MEDIASUBTYPE_RGB32, MEDIASUBTYPE_RGB24}) {
        SCOPED_TRACE(subtype == MEDIASUBTYPE_RGB32 ? "RGB32" : "RGB24");
        std::unique_ptr<CTestVMR9Presenter, PresenterReleaser> presenter(NewPresenter());
        presenter->recordCentre = true;
        presenter->SetRects({0, 0, 400, 300}, {0, 0, 400, 300});
        FakeSourceConfig config;
        config.width = 320;
        config.height = 240;
        config.frameTime = 400000; // 40 ms
        config.frameCount = 12;
        config.subtypes = {subtype};
        config.base = kBase;
        PreviewGraph graph;
        ASSERT_EQ(S_OK, graph.Build(presenter.get(), config));
        ASSERT_EQ(S_OK, graph.Play());

        // Every frame presented is the source's, each later than the one before.
        ASSERT_GE(presenter->centres.size(), 6u);
        for (size_t i = 0; i < presenter->centres.size(); ++i) {
            EXPECT_TRUE(IsFrameColour(presenter->centres[i])) << std::hex << presenter->centres[i];
            if (i > 0) {
                EXPECT_GT(presenter->centres[i] & 0xFF, presenter->centres[i - 1] & 0xFF) << i;
            }
        }
        SIZE size = {};
        EXPECT_EQ(S_OK, presenter->GetVideoSize(&size));
        EXPECT_EQ(320, size.cx);
        EXPECT_EQ(240, size.cy);
        EXPECT_TRUE(ShowsFrame(200, 150));

        // A smaller video rectangle: the last frame is drawn again inside it, black around it.
        presenter->SetRects({0, 0, 400, 300}, {50, 50, 250, 200});
        EXPECT_TRUE(ShowsFrame(150, 120));
        EXPECT_TRUE(ShowsBlack(20, 20));
        EXPECT_TRUE(ShowsBlack(300, 250));
        EXPECT_TRUE(ShowsBlack(255, 150));
        // Moved, same size: the back buffer as it was, presented at the new place.
        presenter->SetRects({10, 10, 410, 310}, {50, 50, 250, 200});
        EXPECT_TRUE(ShowsFrame(255, 150));
        EXPECT_TRUE(ShowsBlack(55, 55));
        graph.Release();
    }
}

TEST_F(PresenterGraphTest, GraphAndPresenterReleasedInEitherOrderLeaveNothingBehind)
{
    DWORD threads = 0, handles = 0;
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        CTestVMR9Presenter* presenter = NewPresenter();
        presenter->SetRects({0, 0, 400, 300}, {0, 0, 400, 300});
        presenter->SetMessageText(L"LIVE");
        FakeSourceConfig config;
        config.frameCount = 3;
        config.base = kBase;
        PreviewGraph graph;
        ASSERT_EQ(S_OK, graph.Build(presenter, config));
        ASSERT_EQ(S_OK, graph.Play());
        if (round % 2) {
            graph.Release();
            EXPECT_EQ(0u, presenter->Release()) << "the renderer held no reference";
        } else {
            presenter->Release();
            graph.Release();
        }
        if (round == 0) {
            threads = zctest::ThreadCount();
            handles = zctest::HandleCount();
        }
    }
    // Threads of the graph that are still ending are given a moment.
    zctest::WaitUntil([&] { return zctest::ThreadCount() <= threads && zctest::HandleCount() <= handles; }, 5000);
    EXPECT_LE(zctest::ThreadCount(), threads);
    EXPECT_LE(zctest::HandleCount(), handles);
}

} // namespace
