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

#include <algorithm>
#include <cstdio>
#include <string>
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
    // With an allocator of its own, the sink offers it to a peer that does not share (GetAllocator).
    explicit CHoldingSink(bool writes = false, IMemAllocator* allocator = nullptr)
        : CBaseFilter(L"HoldingSink", nullptr, &m_lock, CLSID_NULL), m_writes(writes), m_allocator(allocator)
    {
        if (m_allocator)
            m_allocator->AddRef();
        HRESULT hr = S_OK;
        m_pin = new Pin(this, &hr);
        m_holding = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        m_letGo = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }
    ~CHoldingSink() override
    {
        delete m_pin;
        if (m_allocator)
            m_allocator->Release();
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
        STDMETHODIMP GetAllocator(IMemAllocator** allocator) override
        {
            if (!m_sink->m_allocator)
                return CBaseInputPin::GetAllocator(allocator);
            CheckPointer(allocator, E_POINTER);
            m_sink->m_allocator->AddRef();
            *allocator = m_sink->m_allocator;
            return S_OK;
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
    IMemAllocator* const m_allocator;
    std::vector<Frame> m_frames;
    bool m_ended = false;
};

// A sink that writes into what it gets (it refuses a read-only allocator, so the tee copies into
// buffers of the sink's own allocator) and keeps every sample until it stops, as a writer whose
// queue to a slow disk is full: once all its buffers are out, whoever wants the next one waits in
// GetBuffer, and the sink's stop decommits that allocator under it.
class CKeepingSink : public CBaseFilter {
public:
    CKeepingSink() : CBaseFilter(L"KeepingSink", nullptr, &m_lock, CLSID_NULL)
    {
        HRESULT hr = S_OK;
        m_pin = new Pin(this, &hr);
    }
    ~CKeepingSink() override
    {
        m_pin->LetGo();
        delete m_pin;
    }
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? m_pin : nullptr; }
    // Whether it holds every buffer of its allocator (a copier then waits for one).
    bool HoldsAll() { return m_pin->HoldsAll(); }

private:
    class Pin : public CBaseInputPin {
    public:
        Pin(CKeepingSink* sink, HRESULT* phr) : CBaseInputPin(L"KeepingPin", sink, &sink->m_lock, phr, L"In") {}
        HRESULT CheckMediaType(const CMediaType* pmt) override { return CheckFakeRgb32Video(pmt); }
        STDMETHODIMP NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) override
        {
            return readOnly ? E_FAIL : CBaseInputPin::NotifyAllocator(allocator, readOnly);
        }
        STDMETHODIMP Receive(IMediaSample* sample) override
        {
            const HRESULT hr = CBaseInputPin::Receive(sample);
            if (hr != S_OK)
                return hr;
            sample->AddRef();
            CAutoLock lock(&m_keptLock);
            m_kept.push_back(sample);
            return S_OK;
        }
        HRESULT Inactive() override
        {
            // The allocator is decommitted first, as a stopping filter does while its samples
            // are still out; they come back after.
            const HRESULT hr = CBaseInputPin::Inactive();
            LetGo();
            return hr;
        }
        bool HoldsAll()
        {
            ALLOCATOR_PROPERTIES props = {};
            if (!m_pAllocator || FAILED(m_pAllocator->GetProperties(&props)))
                return false;
            CAutoLock lock(&m_keptLock);
            return props.cBuffers > 0 && long(m_kept.size()) >= props.cBuffers;
        }
        void LetGo()
        {
            std::vector<IMediaSample*> kept;
            {
                CAutoLock lock(&m_keptLock);
                kept.swap(m_kept);
            }
            for (IMediaSample* sample : kept)
                sample->Release();
        }

    private:
        CCritSec m_keptLock;
        std::vector<IMediaSample*> m_kept;
    };
    CCritSec m_lock;
    Pin* m_pin = nullptr;
};

// An allocator as memory runs short, with the returns IMemAllocator documents: a Commit that finds no
// memory (E_OUTOFMEMORY), or buffers that do not come (GetBuffer: VFW_E_TIMEOUT), here the
// `failedBuffers` asked for from the `firstFailed`-th on (1-based).
class CShortAllocator : public CMemAllocator {
public:
    // A new one, with the caller's reference.
    static IMemAllocator* Create(bool commitFails, long firstFailed = 0, long failedBuffers = 0)
    {
        HRESULT hr = S_OK;
        IMemAllocator* allocator = nullptr;
        (new CShortAllocator(&hr, commitFails, firstFailed, failedBuffers))
            ->NonDelegatingQueryInterface(IID_IMemAllocator, reinterpret_cast<void**>(&allocator));
        return allocator;
    }
    STDMETHODIMP Commit() override { return m_commitFails ? E_OUTOFMEMORY : CMemAllocator::Commit(); }
    STDMETHODIMP GetBuffer(IMediaSample** buffer, REFERENCE_TIME* start, REFERENCE_TIME* stop, DWORD flags) override
    {
        const long asked = InterlockedIncrement(&m_asked);
        if (asked >= m_firstFailed && asked < m_firstFailed + m_failedBuffers) {
            *buffer = nullptr;
            return VFW_E_TIMEOUT;
        }
        return CMemAllocator::GetBuffer(buffer, start, stop, flags);
    }

private:
    CShortAllocator(HRESULT* phr, bool commitFails, long firstFailed, long failedBuffers)
        : CMemAllocator(L"ShortAllocator", nullptr, phr), m_commitFails(commitFails), m_firstFailed(firstFailed),
          m_failedBuffers(failedBuffers)
    {
    }
    const bool m_commitFails;
    const long m_firstFailed;
    const long m_failedBuffers;
    LONG m_asked = 0;
};

HRESULT WINAPI MakeUncommittablePool(IMemAllocator** pool)
{
    *pool = CShortAllocator::Create(true);
    return *pool ? S_OK : E_OUTOFMEMORY;
}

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
        IZcTeeOutput* mark = MarkOf(holding);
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
        holding->Release();
        free->Release();
        return run;
    }

    // The mark of the tee's output that feeds `sink` (the caller's reference); null without one.
    IZcTeeOutput* MarkOf(IBaseFilter* sink)
    {
        IPin* input = FindPinByDirection(sink, PINDIR_INPUT);
        IPin* output = nullptr;
        if (input) {
            input->ConnectedTo(&output);
            input->Release();
        }
        IZcTeeOutput* mark = nullptr;
        if (output) {
            output->QueryInterface(IID_IZcTeeOutput, reinterpret_cast<void**>(&mark));
            output->Release();
        }
        return mark;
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

// A copy that cannot be made while running: a branch that must get every frame (the writer) is cut
// off and the graph told why; one that may drop frames (the preview) loses that frame, counted, and
// goes on. Either way the other branch gets every frame.
TEST_F(InfTeeTest, ACopyThatCannotBeMadeCutsTheBranchOffOrIsCountedAsADrop)
{
    struct Case {
        const char* name;
        bool mayDrop;
        // Downstream's own allocator, used for every copy, gives no buffer for its 3rd and 4th;
        // otherwise downstream shares the input's and the tee's own pool of copies, made when the
        // branch falls behind (its sink holds its first picture), cannot be committed.
        bool downstreamPool;
        // What the graph is told for a branch that must not drop.
        HRESULT told;
    };
    const Case cases[] = {
        {"a branch that must not drop", false, false, E_OUTOFMEMORY},
        {"a branch that must not drop, in downstream's buffers", false, true, VFW_E_TIMEOUT},
        {"a branch that may drop", true, true, S_OK},
    };
    bool first = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!first) {
            TearDown();
            SetUp();
        }
        first = false;
        ASSERT_EQ(ConnectInput(), S_OK);
        IMemAllocator* own = c.downstreamPool ? CShortAllocator::Create(false, 3, 2) : nullptr;
        if (!c.downstreamPool)
            static_cast<CInfTee*>(m_tee)->SetCopyPoolMaker(MakeUncommittablePool);
        auto* branch = new CHoldingSink(c.downstreamPool, own);
        branch->AddRef();
        if (own)
            own->Release();
        if (c.downstreamPool)
            branch->LetGo();
        // The other branch takes its copies in buffers of its own, never from the tee's pool.
        auto* other = new CHoldingSink(true);
        other->AddRef();
        other->LetGo();
        ASSERT_EQ(ConnectSink(branch), S_OK);
        ASSERT_EQ(ConnectSink(other), S_OK);
        IZcTeeOutput* mark = MarkOf(branch);
        ASSERT_TRUE(mark);
        mark->SetDropWhenBehind(c.mayDrop);
        RunWithoutClock();

        EXPECT_TRUE(PumpUntil([&] { return other->Ended(); }, 30000));
        const std::vector<DWORD> all = other->FirstPixels();
        ASSERT_EQ(all.size(), 20u);
        for (size_t i = 0; i < all.size(); ++i)
            EXPECT_EQ(all[i] & 0xFF, i & 0xFF) << "picture " << i;
        branch->LetGo();
        std::vector<std::pair<long, LONG_PTR>> events;
        IMediaEvent* graphEvents = nullptr;
        m_graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&graphEvents));
        const auto told = [&] {
            for (const auto& e : events)
                if (e.first == EC_ERRORABORT || e.first == EC_STREAM_ERROR_STILLPLAYING)
                    return true;
            return false;
        };
        if (c.mayDrop) {
            EXPECT_TRUE(PumpUntil([&] { return branch->Ended(); }, 30000));
        } else {
            const DWORD start = GetTickCount();
            while (!told() && GetTickCount() - start < 30000) {
                long code = 0;
                LONG_PTR p1 = 0, p2 = 0;
                if (graphEvents->GetEvent(&code, &p1, &p2, 100) == S_OK) {
                    events.push_back({code, p1});
                    graphEvents->FreeEventParams(code, p1, p2);
                }
            }
        }
        long code = 0;
        LONG_PTR p1 = 0, p2 = 0;
        while (graphEvents->GetEvent(&code, &p1, &p2, 0) == S_OK) {
            events.push_back({code, p1});
            graphEvents->FreeEventParams(code, p1, p2);
        }
        graphEvents->Release();
        LONG dropped = -1;
        mark->GetDropped(&dropped);
        mark->Release();
        const std::vector<DWORD> got = branch->FirstPixels();
        if (c.mayDrop) {
            EXPECT_FALSE(told()) << "the graph was told of a frame the branch may lose";
            EXPECT_GE(dropped, 2) << "the two frames without a buffer";
            EXPECT_EQ(long(got.size()) + dropped, 20) << got.size() << " got, " << dropped << " dropped";
            for (size_t i = 1; i < got.size(); ++i)
                EXPECT_LT(got[i - 1] & 0xFF, got[i] & 0xFF) << "in order at " << i;
        } else {
            const auto abort = std::find_if(events.begin(), events.end(),
                                            [](const auto& e) { return e.first == EC_ERRORABORT; });
            EXPECT_TRUE(abort != events.end()) << "the graph was not told";
            if (abort != events.end()) {
                EXPECT_EQ(abort->second, LONG_PTR(c.told));
            }
            EXPECT_EQ(dropped, 0);
            // Cut off once a copy was due: what it had got, and nothing after. How many it got
            // before depends on its thread: a picture still queued for it when the copy fails goes
            // with the branch.
            EXPECT_LT(got.size(), 20u);
        }
        branch->Release();
        other->Release();
    }
}

// A branch that must get every frame, copied into downstream's own allocator, and a graph stopped
// while it runs. The graph stops its filters downstream first, and a writer takes its time over its
// stop (its streams' ends, its file) while the tee still runs: the sink's stop decommits the buffers
// that a copy waits for, and the capture's thread has its answer before the tee stops. That is the
// stop on its way, not a failure: the graph is never told to abort, round after round.
TEST_F(InfTeeTest, AStopThatDecommitsDownstreamsBuffersUnderACopyIsNoFailure)
{
    FakeSourceConfig config;
    config.frameCount = -1;
    ReplaceSource(config);
    ASSERT_EQ(ConnectInput(), S_OK);
    auto* keeping = new CKeepingSink;
    keeping->AddRef();
    ASSERT_EQ(ConnectSink(keeping), S_OK);
    IZcTeeOutput* mark = MarkOf(keeping);
    ASSERT_TRUE(mark);
    mark->SetDropWhenBehind(FALSE);
    mark->Release();
    ASSERT_FALSE(static_cast<CInfTeeOutput*>(static_cast<CInfTee*>(m_tee)->GetPin(1))->Shares())
        << "the branch must copy into the sink's allocator";
    IMediaControl* control = nullptr;
    IMediaEvent* events = nullptr;
    m_graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
    m_graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&events));
    IMediaFilter* mf = nullptr;
    m_graph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&mf));
    mf->SetSyncSource(nullptr);
    mf->Release();
    int aborted = 0;
    std::string first;
    int round = 0;
    const auto takeEvents = [&] {
        long code = 0;
        LONG_PTR p1 = 0, p2 = 0;
        while (events->GetEvent(&code, &p1, &p2, 0) == S_OK) {
            if (code == EC_ERRORABORT && aborted++ == 0) {
                char text[64];
                snprintf(text, sizeof(text), "round %d, 0x%08lX", round, static_cast<unsigned long>(p1));
                first = text;
            }
            events->FreeEventParams(code, p1, p2);
        }
    };
    for (; round < 50 && !HasFatalFailure(); ++round) {
        ASSERT_TRUE(SUCCEEDED(control->Run())) << "round " << round;
        // Every buffer of the sink's is out: the next copy waits for one.
        ASSERT_TRUE(PumpUntil([&] { return keeping->HoldsAll(); }, 30000)) << "round " << round;
        // The stop reaches the sink first; the graph's own stop follows once the capture's thread
        // has had the answer to its copy and gone on to its next frame (or the graph was told).
        const int abortedBefore = aborted;
        const long filled = m_source->Stream()->FramesFilled();
        ASSERT_EQ(keeping->Stop(), S_OK) << "round " << round;
        EXPECT_TRUE(PumpUntil(
            [&] {
                takeEvents();
                return aborted > abortedBefore || m_source->Stream()->FramesFilled() > filled;
            },
            30000))
            << "round " << round << ": the capture's thread still waits for a buffer";
        ASSERT_TRUE(SUCCEEDED(control->Stop())) << "round " << round;
        takeEvents();
    }
    EXPECT_EQ(aborted, 0) << "the graph was told to abort, first in " << first;
    events->Release();
    control->Release();
    keeping->Release();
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
