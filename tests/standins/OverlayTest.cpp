// The video filter's overlays in a graph: flat numbered pictures from a test source through ZVF
// into a sink that keeps every picture. The message must be drawn on every picture near the top,
// the provider's subtitle only on the pictures inside its entry, near the bottom.
#include <gtest/gtest.h>

#include <ZFilterControl.h>

#include "CFakeVideoSource.h"
#include "DsTestSupport.h"
#include "FakeSubPicProvider.h"
#include "StandInModules.h"

#include <cstdlib>
#include <mutex>
#include <vector>

namespace {

constexpr int W = 320, H = 240;

// Keeps every RGB32 picture (rows as they arrive: bottom-up) with its start time.
class CFrameSink : public CBaseFilter {
public:
    CFrameSink() : CBaseFilter(L"FrameSink", nullptr, &m_lock, CLSID_NULL)
    {
        HRESULT hr = S_OK;
        m_pin = new Pin(this, &hr);
    }
    ~CFrameSink() override { delete m_pin; }
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? m_pin : nullptr; }
    CFakeSignal& Signal() { return m_signal; }
    std::vector<std::vector<BYTE>> m_frames;
    std::vector<REFERENCE_TIME> m_starts;
    bool m_ended = false;

private:
    class Pin : public CBaseInputPin {
    public:
        Pin(CFrameSink* sink, HRESULT* phr) : CBaseInputPin(L"FramePin", sink, &sink->m_lock, phr, L"In"), m_sink(sink) {}
        HRESULT CheckMediaType(const CMediaType* pmt) override { return CheckFakeRgb32Video(pmt); }
        STDMETHODIMP Receive(IMediaSample* sample) override
        {
            const HRESULT hr = CBaseInputPin::Receive(sample);
            if (hr != S_OK)
                return hr;
            BYTE* data = nullptr;
            sample->GetPointer(&data);
            REFERENCE_TIME start = 0, stop = 0;
            sample->GetTime(&start, &stop);
            std::vector<BYTE> copy(data, data + sample->GetActualDataLength());
            m_sink->m_signal.Update([&] {
                m_sink->m_frames.push_back(std::move(copy));
                m_sink->m_starts.push_back(start);
            });
            return S_OK;
        }
        STDMETHODIMP EndOfStream() override
        {
            m_sink->m_signal.Update([&] { m_sink->m_ended = true; });
            return S_OK;
        }

    private:
        CFrameSink* m_sink;
    };
    CCritSec m_lock;
    CFakeSignal m_signal;
    Pin* m_pin = nullptr;
};

// Pixels of picture rows [top, bottom) that stand out from the picture's flat background.
int MarkedPixels(const std::vector<BYTE>& frame, int top, int bottom)
{
    const BYTE* background = &frame[size_t(H - 1) * W * 4]; // top-left pixel (bottom-up rows)
    int marked = 0;
    for (int row = top; row < bottom; ++row) {
        const BYTE* line = &frame[size_t(H - 1 - row) * W * 4];
        for (int x = 0; x < W; ++x)
            for (int c = 0; c < 3; ++c)
                if (std::abs(int(line[x * 4 + c]) - int(background[c])) > 60) {
                    ++marked;
                    break;
                }
    }
    return marked;
}

TEST(VideoOverlayTest, MessageAlwaysAndSubtitleOnlyWhileItsEntryIsDue)
{
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    IGraphBuilder* graph = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                               reinterpret_cast<void**>(&graph)),
              S_OK);
    FakeSourceConfig config;
    config.width = W;
    config.height = H;
    config.frameCount = 20;
    CFakeVideoSource* source = CFakeVideoSource::Create(config);
    IBaseFilter* zvf = CreateFromModule(L"ZVF.ax", CLSID_ZVideoFilter);
    ASSERT_TRUE(source && zvf);
    auto* sink = new CFrameSink;
    sink->AddRef();
    IVideoFilterControl* control = nullptr;
    ASSERT_EQ(zvf->QueryInterface(IID_IVideoFilterControl, reinterpret_cast<void**>(&control)), S_OK);
    // Pictures are 10 ms apart: the entry covers pictures 5 to 9.
    auto* provider = new FakeSubPicProvider({{50, L"SUBTITLE"}, {100, L""}});
    SFontStyle style;
    style.size = 40;
    control->SetSubtitleStyle(&style);
    control->SetSubtitleProvider(provider);
    control->SetSubtitleFlag(1);
    control->SetOverlayStyle(&style);
    control->SetOverlayPosX(50);
    control->SetOverlayPosY(0);
    control->SetOverlayText(L"ON AIR");

    graph->AddFilter(source, L"Source");
    graph->AddFilter(zvf, L"Tavrex Video");
    graph->AddFilter(sink, L"Sink");
    IPin* out = FindPinByDirection(source, PINDIR_OUTPUT);
    IPin* in = FindPinByDirection(zvf, PINDIR_INPUT);
    ASSERT_EQ(graph->ConnectDirect(out, in, nullptr), S_OK);
    out->Release();
    in->Release();
    out = FindPinByDirection(zvf, PINDIR_OUTPUT);
    ASSERT_EQ(graph->ConnectDirect(out, sink->GetPin(0), nullptr), S_OK);
    out->Release();
    IMediaFilter* mf = nullptr;
    graph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&mf));
    mf->SetSyncSource(nullptr);
    mf->Release();
    IMediaControl* run = nullptr;
    graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&run));
    ASSERT_TRUE(SUCCEEDED(run->Run()));
    ASSERT_TRUE(sink->Signal().WaitFor([&] { return sink->m_ended; }, 20000));
    run->Stop();
    run->Release();

    sink->Signal().Update([&] {
        ASSERT_EQ(sink->m_frames.size(), 20u);
        for (size_t i = 0; i < sink->m_frames.size(); ++i) {
            const std::vector<BYTE>& frame = sink->m_frames[i];
            ASSERT_GE(frame.size(), size_t(W) * H * 4);
            EXPECT_GT(MarkedPixels(frame, 0, H / 4), 50) << "no message on picture " << i;
            const bool due = i >= 5 && i < 10;
            const int subtitle = MarkedPixels(frame, H * 3 / 4, H);
            if (due)
                EXPECT_GT(subtitle, 50) << "no subtitle on picture " << i;
            else
                EXPECT_EQ(subtitle, 0) << "a subtitle on picture " << i;
        }
    });
    EXPECT_TRUE(provider->WasCalled("FindAt"));
    control->Release();
    graph->Release();
    zvf->Release();
    source->Release();
    sink->Release();
    provider->Release();
    CoUninitialize();
}

} // namespace
