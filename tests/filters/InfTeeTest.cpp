// The Infinite Pin Tee in a graph: a source of numbered pictures into the tee and three sinks.
// Every sink must get every picture in order; a sink that refuses after a few must be cut off
// without stopping the others, and one that holds its first picture (a paused renderer) must not
// keep the others from theirs nor lose any; one that writes into its samples gets whole frames of
// its own; outputs appear one at a time and only behind a connected input.
#include <gtest/gtest.h>

#include "CFakeRenderer.h"
#include "CFakeVideoSource.h"
#include "DsTestSupport.h"
#include "FreePin.h"
#include "InfTee.h"

#include <vector>

namespace {

// A sink that takes RGB32 and refuses every sample after its first `accept`.
class CRefusingSink : public CBaseFilter {
public:
    explicit CRefusingSink(long accept)
        : CBaseFilter(L"RefusingSink", nullptr, &m_lock, CLSID_NULL), m_accept(accept)
    {
        HRESULT hr = S_OK;
        m_pin = new Pin(this, &hr);
    }
    ~CRefusingSink() override { delete m_pin; }
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? m_pin : nullptr; }
    long Received()
    {
        CAutoLock lock(&m_lock);
        return m_received;
    }
    long Refused()
    {
        CAutoLock lock(&m_lock);
        return m_refused;
    }

private:
    class Pin : public CBaseInputPin {
    public:
        Pin(CRefusingSink* sink, HRESULT* phr) : CBaseInputPin(L"RefusingPin", sink, &sink->m_lock, phr, L"In"), m_sink(sink) {}
        HRESULT CheckMediaType(const CMediaType* pmt) override { return CheckFakeRgb32Video(pmt); }
        STDMETHODIMP Receive(IMediaSample* sample) override
        {
            const HRESULT hr = CBaseInputPin::Receive(sample);
            if (hr != S_OK)
                return hr;
            CAutoLock lock(&m_sink->m_lock);
            if (m_sink->m_received >= m_sink->m_accept) {
                ++m_sink->m_refused;
                return E_FAIL;
            }
            ++m_sink->m_received;
            return S_OK;
        }

    private:
        CRefusingSink* m_sink;
    };
    CCritSec m_lock;
    Pin* m_pin = nullptr;
    const long m_accept;
    long m_received = 0;
    long m_refused = 0;
};

// A sink that takes RGB32 and holds its first sample until told to let go, then takes the rest,
// keeping each sample's length and first and last pixel. One that writes into what it gets
// refuses a read-only allocator.
class CHoldingSink : public CBaseFilter {
public:
    struct Frame {
        long length;
        DWORD first, last;
    };
    explicit CHoldingSink(bool writes = false) : CBaseFilter(L"HoldingSink", nullptr, &m_lock, CLSID_NULL), m_writes(writes)
    {
        HRESULT hr = S_OK;
        m_pin = new Pin(this, &hr);
        m_holding = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        m_letGo = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }
    ~CHoldingSink() override
    {
        delete m_pin;
        CloseHandle(m_holding);
        CloseHandle(m_letGo);
    }
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? m_pin : nullptr; }
    bool WaitUntilHolding() { return WaitForSingleObject(m_holding, 30000) == WAIT_OBJECT_0; }
    void LetGo() { SetEvent(m_letGo); }
    std::vector<Frame> Frames()
    {
        CAutoLock lock(&m_dataLock);
        return m_frames;
    }
    std::vector<DWORD> FirstPixels()
    {
        std::vector<DWORD> pixels;
        for (const Frame& frame : Frames())
            pixels.push_back(frame.first);
        return pixels;
    }
    bool Ended()
    {
        CAutoLock lock(&m_dataLock);
        return m_ended;
    }

private:
    class Pin : public CBaseInputPin {
    public:
        Pin(CHoldingSink* sink, HRESULT* phr) : CBaseInputPin(L"HoldingPin", sink, &sink->m_lock, phr, L"In"), m_sink(sink) {}
        HRESULT CheckMediaType(const CMediaType* pmt) override { return CheckFakeRgb32Video(pmt); }
        STDMETHODIMP NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) override
        {
            return m_sink->m_writes && readOnly ? E_FAIL : CBaseInputPin::NotifyAllocator(allocator, readOnly);
        }
        STDMETHODIMP Receive(IMediaSample* sample) override
        {
            const HRESULT hr = CBaseInputPin::Receive(sample);
            if (hr != S_OK)
                return hr;
            SetEvent(m_sink->m_holding);
            // Bounded only so that a broken tee fails the test instead of hanging it.
            WaitForSingleObject(m_sink->m_letGo, 60000);
            BYTE* data = nullptr;
            sample->GetPointer(&data);
            const long length = sample->GetActualDataLength();
            Frame frame = {length, 0xFFFFFFFF, 0xFFFFFFFF};
            if (data && length >= 4) {
                frame.first = *reinterpret_cast<const DWORD*>(data);
                frame.last = *reinterpret_cast<const DWORD*>(data + length - 4);
            }
            CAutoLock lock(&m_sink->m_dataLock);
            m_sink->m_frames.push_back(frame);
            return S_OK;
        }
        STDMETHODIMP EndOfStream() override
        {
            CAutoLock lock(&m_sink->m_dataLock);
            m_sink->m_ended = true;
            return S_OK;
        }

    private:
        CHoldingSink* m_sink;
    };
    CCritSec m_lock;
    CCritSec m_dataLock;
    Pin* m_pin = nullptr;
    HANDLE m_holding = nullptr;
    HANDLE m_letGo = nullptr;
    const bool m_writes;
    std::vector<Frame> m_frames;
    bool m_ended = false;
};

IBaseFilter* NewTee()
{
    HRESULT hr = S_OK;
    CUnknown* tee = CInfTee::CreateInstance(nullptr, &hr);
    IBaseFilter* filter = nullptr;
    tee->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&filter));
    return filter;
}

std::vector<std::wstring> PinNames(IBaseFilter* filter)
{
    std::vector<std::wstring> names;
    IEnumPins* pins = nullptr;
    filter->EnumPins(&pins);
    IPin* pin = nullptr;
    while (pins->Next(1, &pin, nullptr) == S_OK) {
        PIN_INFO info;
        pin->QueryPinInfo(&info);
        names.push_back(info.achName);
        if (info.pFilter)
            info.pFilter->Release();
        pin->Release();
    }
    pins->Release();
    return names;
}

IPin* FreeOutput(IBaseFilter* tee)
{
    return FindFreePin(tee, PINDIR_OUTPUT);
}

class InfTeeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                   reinterpret_cast<void**>(&m_graph)),
                  S_OK);
        FakeSourceConfig config;
        config.frameCount = 20;
        m_source = CFakeVideoSource::Create(config);
        m_tee = NewTee();
        ASSERT_TRUE(m_source && m_tee);
        m_graph->AddFilter(m_source, L"Source");
        m_graph->AddFilter(m_tee, L"Infinite Pin Tee");
    }
    void TearDown() override
    {
        if (m_graph) {
            IMediaControl* control = nullptr;
            m_graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
            control->Stop();
            control->Release();
            m_graph->Release();
        }
        if (m_tee)
            m_tee->Release();
        if (m_source)
            m_source->Release();
        CoUninitialize();
    }
    HRESULT ConnectInput()
    {
        IPin* out = FindPinByDirection(m_source, PINDIR_OUTPUT);
        IPin* in = FindPinByDirection(m_tee, PINDIR_INPUT);
        const HRESULT hr = m_graph->ConnectDirect(out, in, nullptr);
        out->Release();
        in->Release();
        return hr;
    }
    HRESULT ConnectSink(IBaseFilter* sink)
    {
        m_graph->AddFilter(sink, nullptr);
        IPin* out = FreeOutput(m_tee);
        IPin* in = FindPinByDirection(sink, PINDIR_INPUT);
        const HRESULT hr = m_graph->ConnectDirect(out, in, nullptr);
        out->Release();
        in->Release();
        return hr;
    }
    void RunWithoutClock()
    {
        IMediaFilter* mf = nullptr;
        m_graph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&mf));
        mf->SetSyncSource(nullptr);
        mf->Release();
        IMediaControl* control = nullptr;
        m_graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
        ASSERT_TRUE(SUCCEEDED(control->Run()));
        control->Release();
    }

    // A source of `frames` pictures in two buffers into a sink that holds its first picture and a
    // free one; the held one lets go once the free one has had its end (or after a generous wait).
    // With mayDrop its branch is marked to drop frames while it is behind.
    struct HeldRun {
        std::vector<DWORD> heldPixels;
        size_t freeFrames = 0;
        bool freeEnded = false;
        LONG dropped = -1;
    };
    HeldRun RunBesideAHeldSink(long frames, bool mayDrop)
    {
        HeldRun run;
        FakeSourceConfig config;
        config.frameCount = frames;
        config.buffers = 2;
        ReplaceSource(config);
        EXPECT_EQ(ConnectInput(), S_OK);
        FakeRendererConfig rendererConfig;
        rendererConfig.useClock = false;
        CFakeRenderer* free = CFakeRenderer::Create(rendererConfig);
        auto* holding = new CHoldingSink;
        holding->AddRef();
        EXPECT_EQ(ConnectSink(holding), S_OK);
        IPin* heldInput = FindPinByDirection(holding, PINDIR_INPUT);
        IPin* heldOutput = nullptr;
        heldInput->ConnectedTo(&heldOutput);
        heldInput->Release();
        IZcTeeOutput* mark = nullptr;
        if (heldOutput)
            heldOutput->QueryInterface(IID_IZcTeeOutput, reinterpret_cast<void**>(&mark));
        EXPECT_TRUE(mark);
        if (mark && mayDrop)
            mark->SetDropWhenBehind(TRUE);
        EXPECT_EQ(ConnectSink(free), S_OK);
        RunWithoutClock();
        EXPECT_TRUE(holding->WaitUntilHolding());
        run.freeEnded = free->Signal().WaitFor([&] { return free->m_endOfStreams > 0; }, 30000);
        holding->LetGo();
        const DWORD start = GetTickCount();
        while (!holding->Ended() && GetTickCount() - start < 30000)
            Sleep(10);
        run.heldPixels = holding->FirstPixels();
        free->Signal().Update([&] { run.freeFrames = free->m_frames.size(); });
        if (mark) {
            mark->GetDropped(&run.dropped);
            mark->Release();
        }
        if (heldOutput)
            heldOutput->Release();
        holding->Release();
        free->Release();
        return run;
    }

    // The source of the fixture, replaced (before anything connects) by one of other settings.
    void ReplaceSource(const FakeSourceConfig& config)
    {
        m_graph->RemoveFilter(m_source);
        m_source->Release();
        m_source = CFakeVideoSource::Create(config);
        ASSERT_TRUE(m_source);
        m_graph->AddFilter(m_source, L"Source");
    }

    IGraphBuilder* m_graph = nullptr;
    CFakeVideoSource* m_source = nullptr;
    IBaseFilter* m_tee = nullptr;
};

TEST_F(InfTeeTest, OutputsComeOneAtATimeBehindTheInput)
{
    EXPECT_EQ(PinNames(m_tee), (std::vector<std::wstring>{L"Input", L"Output1"}));
    FakeRendererConfig config;
    config.useClock = false;
    CFakeRenderer* sink = CFakeRenderer::Create(config);
    m_graph->AddFilter(sink, L"Sink");
    IPin* out = FreeOutput(m_tee);
    IPin* in = FindPinByDirection(sink, PINDIR_INPUT);
    EXPECT_FALSE(SUCCEEDED(m_graph->ConnectDirect(out, in, nullptr))) << "an output before the input";
    ASSERT_EQ(ConnectInput(), S_OK);
    EXPECT_EQ(m_graph->ConnectDirect(out, in, nullptr), S_OK);
    out->Release();
    in->Release();
    EXPECT_EQ(PinNames(m_tee), (std::vector<std::wstring>{L"Input", L"Output1", L"Output2"}));
    sink->Release();
}

TEST_F(InfTeeTest, EverySinkGetsEverySampleInOrderAndARefusingOneStopsNone)
{
    ASSERT_EQ(ConnectInput(), S_OK);
    FakeRendererConfig config;
    config.useClock = false;
    CFakeRenderer* sinks[2] = {CFakeRenderer::Create(config), CFakeRenderer::Create(config)};
    auto* refusing = new CRefusingSink(5);
    refusing->AddRef();
    ASSERT_EQ(ConnectSink(sinks[0]), S_OK);
    ASSERT_EQ(ConnectSink(refusing), S_OK);
    ASSERT_EQ(ConnectSink(sinks[1]), S_OK);
    RunWithoutClock();
    for (CFakeRenderer* sink : sinks) {
        ASSERT_TRUE(sink->Signal().WaitFor([&] { return sink->m_endOfStreams > 0; }, 10000))
            << sink->RenderedCount() << " rendered, refusing sink got " << refusing->Received();
        sink->Signal().Update([&] {
            ASSERT_EQ(sink->m_frames.size(), 20u);
            for (size_t i = 0; i < sink->m_frames.size(); ++i)
                EXPECT_EQ(sink->m_frames[i].firstPixel & 0xFF, i & 0xFF) << "picture " << i;
        });
    }
    // Each branch has a thread and a queue of its own: the refusing one may still be behind.
    EXPECT_TRUE(PumpUntil([&] { return refusing->Refused() > 0; }, 30000)) << refusing->Received() << " received";
    EXPECT_EQ(refusing->Received(), 5);
    refusing->Release();
    for (CFakeRenderer* sink : sinks)
        sink->Release();
}

TEST_F(InfTeeTest, ASinkHoldingItsFirstPictureKeepsNoOtherFromTheirsAndLosesNone)
{
    // As many pictures as a held branch can have waiting for it without holding up the rest.
    const HeldRun run = RunBesideAHeldSink(6, false);
    EXPECT_TRUE(run.freeEnded) << run.freeFrames << " rendered while the other sink held its first";
    EXPECT_EQ(run.freeFrames, 6u);
    ASSERT_EQ(run.heldPixels.size(), 6u);
    for (size_t i = 0; i < run.heldPixels.size(); ++i)
        EXPECT_EQ(run.heldPixels[i] & 0xFF, i & 0xFF) << "picture " << i;
}

TEST_F(InfTeeTest, ABranchThatMayDropLosesFramesWhileHeldAndHoldsUpNoOther)
{
    // More pictures than any pool could hold for the held branch: it must drop, not hold up.
    const HeldRun run = RunBesideAHeldSink(40, true);
    EXPECT_TRUE(run.freeEnded) << run.freeFrames << " rendered while the other sink held its first";
    EXPECT_EQ(run.freeFrames, 40u);
    ASSERT_GE(run.heldPixels.size(), 1u);
    EXPECT_EQ(run.heldPixels[0] & 0xFF, 0u);
    // What it got and what it dropped make every picture, each once.
    EXPECT_EQ(long(run.heldPixels.size()) + run.dropped, 40);
    EXPECT_GT(run.dropped, 0);
}

// A source that connects with buffers a third of a frame, grows them when it starts and whose type
// gives no sample size, as the screen capture does: a branch that cannot share its buffers gets
// every frame whole in buffers of its own.
TEST_F(InfTeeTest, ABranchThatRefusesTheSharedAllocatorGetsWholeFrames)
{
    FakeSourceConfig config;
    config.frameCount = 10;
    const long frameBytes = config.width * config.height * 4;
    config.bufferBytes = frameBytes / 3;
    config.typeSampleSize = 1;
    ReplaceSource(config);
    ASSERT_EQ(ConnectInput(), S_OK);
    auto* writing = new CHoldingSink(true);
    writing->AddRef();
    writing->LetGo();
    ASSERT_EQ(ConnectSink(writing), S_OK);
    RunWithoutClock();
    EXPECT_TRUE(PumpUntil([&] { return writing->Ended(); }, 30000));
    const std::vector<CHoldingSink::Frame> frames = writing->Frames();
    ASSERT_EQ(frames.size(), 10u);
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].length, frameBytes) << "picture " << i;
        EXPECT_EQ(frames[i].last & 0xFF, i & 0xFF) << "picture " << i;
    }
    writing->Release();
}

} // namespace
