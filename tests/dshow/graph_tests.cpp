// Filters on our base classes inside the platform's filter graph manager: type and allocator
// negotiation, streaming from Pause, state cycles, flushing, end of stream.
#include "CFakeCopyFilter.h"
#include "CFakeInPlaceFilter.h"
#include "CFakeRenderer.h"
#include "CFakeVideoSource.h"
#include "DsTestSupport.h"

#include <vector>

namespace {

// The bound for every wait here: state changes, renders and completion. Longer steps get multiples
// of it.
constexpr DWORD kWaitMs = 10000;

// Which filter, if any, sits between the source and the sink.
enum class Middle { None, InPlace, Copy };

// Each test gets a fresh graph manager. TearDown stops it, releases every interface and filter,
// and checks that the count of live base-class objects is back to what SetUp saw. Table tests call
// TearDown and SetUp between cases to get a clean graph for each case.
class GraphTest : public ComTest {
protected:
    void SetUp() override
    {
        ComTest::SetUp();
        // Taken before any filter is made, so the TearDown comparison covers everything a test
        // creates.
        m_before = CBaseObject::ObjectsActive();
        ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                   reinterpret_cast<void**>(&m_graph)),
                  S_OK);
        // The three queries are checked together just below, before any of them is used.
        m_graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&m_control));
        m_graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&m_events));
        m_graph->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&m_seeking));
        ASSERT_TRUE(m_control && m_events && m_seeking);
    }

    void TearDown() override
    {
        // The graph is stopped first, so no streaming thread is still using the filters while
        // their references are released.
        RunBounded("graph Stop at teardown", kWaitMs, [&] { m_control->Stop(); });
        m_seeking->Release();
        m_events->Release();
        m_control->Release();
        m_graph->Release();
        // Each filter pointer is released and cleared, so the next case's Create starts from null
        // and a later TearDown does not release it twice.
        for (IBaseFilter** filter : {reinterpret_cast<IBaseFilter**>(&m_source), reinterpret_cast<IBaseFilter**>(&m_inPlace),
                                     reinterpret_cast<IBaseFilter**>(&m_copy), reinterpret_cast<IBaseFilter**>(&m_sink)}) {
            if (*filter)
                (*filter)->Release();
            *filter = nullptr;
        }
        // Every filter, pin, allocator and sample of ours is gone again.
        EXPECT_EQ(CBaseObject::ObjectsActive(), m_before);
        ComTest::TearDown();
    }

    // Source, sink and the chosen middle filter are made and added to the graph. The fixture keeps
    // the references from Create, and TearDown releases them.
    void Create(const FakeSourceConfig& src, Middle middle, const FakeRendererConfig& sink)
    {
        m_source = CFakeVideoSource::Create(src);
        m_sink = CFakeRenderer::Create(sink);
        ASSERT_TRUE(m_source && m_sink);
        ASSERT_EQ(m_graph->AddFilter(m_source, L"source"), S_OK);
        if (middle == Middle::InPlace) {
            m_inPlace = CFakeInPlaceFilter::Create();
            ASSERT_EQ(m_graph->AddFilter(m_inPlace, L"in-place"), S_OK);
        } else if (middle == Middle::Copy) {
            m_copy = CFakeCopyFilter::Create();
            ASSERT_EQ(m_graph->AddFilter(m_copy, L"copy"), S_OK);
        }
        ASSERT_EQ(m_graph->AddFilter(m_sink, L"sink"), S_OK);
    }

    // Returns the in-place filter when there is one, else the copy filter, which is null when
    // there is no middle filter.
    IBaseFilter* MiddleFilter()
    {
        if (m_inPlace)
            return m_inPlace;
        return m_copy;
    }

    // Connects up's output pin straight to down's input pin, with no filters inserted; pmt may be
    // null or partial. A missing pin gives E_FAIL, and both pin references are released here.
    HRESULT ConnectPair(IBaseFilter* up, IBaseFilter* down, const AM_MEDIA_TYPE* pmt = nullptr)
    {
        IPin* out = FindPinByDirection(up, PINDIR_OUTPUT);
        IPin* in = FindPinByDirection(down, PINDIR_INPUT);
        const HRESULT hr = out && in ? m_graph->ConnectDirect(out, in, pmt) : E_FAIL;
        if (out)
            out->Release();
        if (in)
            in->Release();
        return hr;
    }

    // Source to sink through the middle filter, if any.
    void ConnectChain()
    {
        if (IBaseFilter* middle = MiddleFilter()) {
            ASSERT_EQ(ConnectPair(m_source, middle), S_OK);
            ASSERT_EQ(ConnectPair(middle, m_sink), S_OK);
        } else {
            ASSERT_EQ(ConnectPair(m_source, m_sink), S_OK);
        }
    }

    // The type the sink's input agreed on. After a failed connection, MediaTypeNegotiation expects
    // its subtype to be GUID_NULL.
    CMediaType SinkConnectionType()
    {
        CMediaType mt;
        IPin* in = FindPinByDirection(m_sink, PINDIR_INPUT);
        in->ConnectionMediaType(&mt);
        in->Release();
        return mt;
    }

    // Waits under the sink's signal for at least atLeast rendered frames; returns false after
    // kWaitMs.
    bool WaitRendered(long atLeast)
    {
        return m_sink->Signal().WaitFor([&] { return static_cast<long>(m_sink->m_frames.size()) >= atLeast; }, kWaitMs);
    }

    // GetState waits up to kWaitMs; the returned HRESULT tells a finished transition from one
    // still pending.
    FILTER_STATE GraphState(HRESULT* phr)
    {
        OAFilterState state = -1;
        *phr = m_control->GetState(kWaitMs, &state);
        return static_cast<FILTER_STATE>(state);
    }

    LONG m_before = 0;
    IGraphBuilder* m_graph = nullptr;
    IMediaControl* m_control = nullptr;
    IMediaEvent* m_events = nullptr;
    IMediaSeeking* m_seeking = nullptr;
    CFakeVideoSource* m_source = nullptr;
    CFakeInPlaceFilter* m_inPlace = nullptr;
    CFakeCopyFilter* m_copy = nullptr;
    CFakeRenderer* m_sink = nullptr;
};

// Each case connects a source that offers the listed subtypes in order to a sink that accepts its
// own list, optionally through the in-place filter. It then checks the result and the agreed
// subtype.
TEST_F(GraphTest, MediaTypeNegotiation)
{
    // Only the major type and subtype are set, so this matches any RGB32 video the source offers.
    CMediaType partialRgb32(&MEDIATYPE_Video);
    partialRgb32.SetSubtype(&MEDIASUBTYPE_RGB32);
    CMediaType fullRgb32;
    // A complete 32x24 RGB32 type, equal to the source's default offer.
    MakeFakeVideoType(&fullRgb32, MEDIASUBTYPE_RGB32, 32, 24, 100000);

    // In the first case the source's first offer wins whenever the sink takes it, even though the
    // sink lists RGB32 first. In the last case the in-place filter, taking only RGB32, hands RGB32
    // on to the sink.
    struct Case {
        const char* name;
        std::vector<GUID> offered;
        Middle middle;
        std::vector<GUID> accepted;
        const AM_MEDIA_TYPE* asked;
        HRESULT hr;
        GUID agreed;
    } cases[] = {
        {"first type both take", {MEDIASUBTYPE_RGB24, MEDIASUBTYPE_RGB32}, Middle::None, {MEDIASUBTYPE_RGB32, MEDIASUBTYPE_RGB24}, nullptr, S_OK, MEDIASUBTYPE_RGB24},
        {"skips what the sink refuses", {MEDIASUBTYPE_RGB24, MEDIASUBTYPE_RGB32}, Middle::None, {MEDIASUBTYPE_RGB32}, nullptr, S_OK, MEDIASUBTYPE_RGB32},
        {"nothing in common", {MEDIASUBTYPE_RGB24, MEDIASUBTYPE_RGB32}, Middle::None, {MEDIASUBTYPE_RGB565}, nullptr, VFW_E_NO_ACCEPTABLE_TYPES, GUID_NULL},
        {"asked type refused", {MEDIASUBTYPE_RGB32}, Middle::None, {MEDIASUBTYPE_RGB24}, &fullRgb32, VFW_E_TYPE_NOT_ACCEPTED, GUID_NULL},
        {"partial type picks the match", {MEDIASUBTYPE_RGB24, MEDIASUBTYPE_RGB32}, Middle::None, {MEDIASUBTYPE_RGB24, MEDIASUBTYPE_RGB32}, &partialRgb32, S_OK, MEDIASUBTYPE_RGB32},
        {"in-place filter passes its type on", {MEDIASUBTYPE_RGB24, MEDIASUBTYPE_RGB32}, Middle::InPlace, {MEDIASUBTYPE_RGB24, MEDIASUBTYPE_RGB32}, nullptr, S_OK, MEDIASUBTYPE_RGB32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSourceConfig src;
        src.subtypes = c.offered;
        FakeRendererConfig sink;
        sink.acceptedSubtypes = c.accepted;
        // A fresh graph for each case; the first TearDown also clears the graph SetUp made for the
        // test.
        TearDown();
        SetUp();
        Create(src, c.middle, sink);
        HRESULT hr;
        // With a middle filter, the asked type applies to the source side and must succeed; the
        // result under test is the middle-to-sink connection.
        if (IBaseFilter* middle = MiddleFilter()) {
            ASSERT_EQ(ConnectPair(m_source, middle, c.asked), S_OK);
            hr = ConnectPair(middle, m_sink);
        } else {
            hr = ConnectPair(m_source, m_sink, c.asked);
        }
        EXPECT_EQ(hr, c.hr);
        // After a failed connection the sink is unconnected and the expected subtype is GUID_NULL.
        const CMediaType agreed = SinkConnectionType();
        EXPECT_EQ(agreed.subtype, c.agreed);
    }
}

// A source offering only RGB24 cannot feed a filter that takes only RGB32.
TEST_F(GraphTest, InPlaceFilterRefusesTypesItCannotTake)
{
    FakeSourceConfig src;
    src.subtypes = {MEDIASUBTYPE_RGB24};
    Create(src, Middle::InPlace, FakeRendererConfig{});
    EXPECT_EQ(ConnectPair(m_source, m_inPlace), VFW_E_NO_ACCEPTABLE_TYPES);
    // The output has nothing to offer before the input is connected.
    EXPECT_EQ(ConnectPair(m_inPlace, m_sink), VFW_E_NO_ACCEPTABLE_TYPES);
}

// Checks the allocator each path ends with. The source's buffers are always one frame; the count
// and alignment at the sink follow the case.
TEST_F(GraphTest, AllocatorsAreDecidedAsAsked)
{
    // 32x24 pixels of RGB32 give 3072 bytes.
    const long frameBytes = 32 * 24 * 4;
    // Here the sink's requirement of 5 beats the source's 3 and brings alignment 16. The copy
    // filter's output uses kFakeCopyBuffers whatever the source asks for.
    struct Case {
        const char* name;
        Middle middle;
        long sourceBuffers;
        long sinkRequires;
        long sinkBuffers;
        long sinkAlign;
    } cases[] = {
        {"source decides", Middle::None, 3, 0, 3, 1},
        {"sink asks for more", Middle::None, 3, 5, 5, 16},
        {"in-place copies the input's sizes", Middle::InPlace, 4, 0, 4, 1},
        {"copy filter uses its own", Middle::Copy, 4, 0, kFakeCopyBuffers, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        FakeSourceConfig src;
        src.buffers = c.sourceBuffers;
        FakeRendererConfig sink;
        sink.requiredBuffers = c.sinkRequires;
        Create(src, c.middle, sink);
        ConnectChain();

        // What the source's DecideBufferSize was granted. With a middle filter this belongs to the
        // source-to-middle connection.
        const ALLOCATOR_PROPERTIES decided = m_source->Stream()->DecidedProperties();
        EXPECT_EQ(decided.cbBuffer, frameBytes);
        ALLOCATOR_PROPERTIES atSink{};
        ASSERT_EQ(m_sink->AllocatorProperties(&atSink), S_OK);
        EXPECT_EQ(atSink.cBuffers, c.sinkBuffers);
        EXPECT_EQ(atSink.cbAlign, c.sinkAlign);
        EXPECT_GE(atSink.cbBuffer, frameBytes);
        // The buffer size must be a whole number of alignment units.
        EXPECT_EQ(atSink.cbBuffer % atSink.cbAlign, 0);
        // Only with a direct connection is the source's allocator also the sink's.
        if (c.middle == Middle::None) {
            EXPECT_EQ(decided.cBuffers, c.sinkBuffers);
        }
        if (m_inPlace) {
            EXPECT_TRUE(m_inPlace->CopiesSamples()); // the sink brought an allocator of its own
        }
    }
}

// Runs each chain to EC_COMPLETE, then checks every frame's first pixel, times, length and render
// time, and that one end of stream arrived.
TEST_F(GraphTest, RunsToCompletion)
{
    // The expected first pixel of frame k is (k XOR pixelXor) OR pixelOf0. The copy filter inverts
    // the low 24 bits and the in-place filter sets the top byte. The zero-frame source must still
    // complete.
    struct Case {
        const char* name;
        Middle middle;
        long frames;
        DWORD pixelOf0;     // what frame 0's first pixel becomes on its way
        DWORD pixelXor;     // applied to the frame number
    } cases[] = {
        {"straight", Middle::None, 10, 0, 0},
        {"in-place", Middle::InPlace, 10, kFakeInPlaceMark, 0},
        {"copy", Middle::Copy, 10, 0, 0x00FFFFFF},
        {"no frames at all", Middle::InPlace, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        FakeSourceConfig src;
        src.frameCount = c.frames;
        Create(src, c.middle, FakeRendererConfig{});
        ConnectChain();

        HRESULT hr = S_OK;
        // Run and the completion wait share one bound of 2 * kWaitMs.
        RunBounded("run to completion", 2 * kWaitMs, [&] {
            hr = m_control->Run();
            ASSERT_TRUE(SUCCEEDED(hr));
            long code = 0;
            EXPECT_EQ(m_events->WaitForCompletion(static_cast<long>(kWaitMs), &code), S_OK);
            EXPECT_EQ(code, EC_COMPLETE);
        });

        std::vector<FakeRenderedFrame> frames;
        // Copied under the lock, so the checks below read a stable list.
        m_sink->Signal().Read([&] { frames = m_sink->m_frames; });
        ASSERT_EQ(static_cast<long>(frames.size()), c.frames);
        for (long k = 0; k < c.frames; k++) {
            // For example, in the copy case frame 3 arrives as 3 ^ 0x00FFFFFF = 0x00FFFFFC.
            EXPECT_EQ(frames[k].firstPixel, (static_cast<DWORD>(k) ^ c.pixelXor) | c.pixelOf0) << k;
            EXPECT_EQ(frames[k].start, k * src.frameTime) << k;
            EXPECT_EQ(frames[k].stop, (k + 1) * src.frameTime) << k;
            EXPECT_EQ(frames[k].length, 32 * 24 * 4) << k;
            // Shown at its time on the graph's clock, not as soon as it arrived (a little
            // slack for the clock's own granularity).
            EXPECT_GE(frames[k].streamTimeAtRender, frames[k].start - 5 * (UNITS / MILLISECONDS)) << k;
        }
        long eos = 0;
        m_sink->Signal().Read([&] { eos = m_sink->m_endOfStreams; });
        // Exactly one end of stream reaches the sink, even when there were no frames.
        EXPECT_EQ(eos, 1);
    }
}

// Pause alone must start the source's worker and bring a sample to the sink.
TEST_F(GraphTest, DeliveryStartsInPause)
{
    FakeSourceConfig src;
    // Endless, so the stream cannot end during the test.
    src.frameCount = -1;
    Create(src, Middle::InPlace, FakeRendererConfig{});
    ConnectChain();

    RunBounded("pause", kWaitMs * 2, [&] {
        m_control->Pause();
        HRESULT hr;
        // The renderer completes its pause only with a sample in hand.
        EXPECT_EQ(GraphState(&hr), State_Paused);
        EXPECT_EQ(hr, S_OK);
    });
    // Never run: what reached the sink was delivered in Pause.
    EXPECT_GE(m_source->Stream()->FramesFilled(), 1);
    long whilePaused = 0;
    m_sink->Signal().Read([&] { whilePaused = m_sink->m_receivedWhilePaused; });
    // The renderer takes exactly one sample while paused.
    EXPECT_EQ(whilePaused, 1);
    EXPECT_EQ(m_sink->RenderedCount(), 0); // held, not shown, until Run
}

// Twenty bounded Pause, Run, Pause, Stop cycles, with frames flowing in each.
TEST_F(GraphTest, PauseRunStopCyclesDoNotDeadlock)
{
    FakeSourceConfig src;
    src.frameCount = -1;
    Create(src, Middle::InPlace, FakeRendererConfig{});
    ConnectChain();

    for (int cycle = 0; cycle < 20; cycle++) {
        SCOPED_TRACE(cycle);
        RunBounded("pause/run/stop cycle", kWaitMs * 3, [&] {
            m_control->Pause();
            HRESULT hr;
            EXPECT_EQ(GraphState(&hr), State_Paused);
            EXPECT_EQ(hr, S_OK);
            // Counted before Run, so the wait needs two new frames from this cycle.
            const long before = m_sink->RenderedCount();
            EXPECT_TRUE(SUCCEEDED(m_control->Run()));
            EXPECT_TRUE(WaitRendered(before + 2));
            // Pause again while frames flow, then stop from there.
            m_control->Pause();
            EXPECT_EQ(GraphState(&hr), State_Paused);
            EXPECT_EQ(m_control->Stop(), S_OK);
        });
        // Stop must have ended the source's worker thread.
        EXPECT_FALSE(m_source->Stream()->WorkerRunning());
    }
    // Every run started a new segment at time 0.
    long segments = 0;
    m_sink->Signal().Read([&] { segments = static_cast<long>(m_sink->m_segments.size()); });
    // The source delivers a segment each time its worker starts, and the test expects one per
    // cycle.
    EXPECT_EQ(segments, 20);
}

// After a flush the sink must see the new segment, then frames from `frame` on, stamped from 0.
void ExpectRestartedAt(CFakeRenderer* sink, REFERENCE_TIME position, long frame)
{
    // Looks for the frame whose first pixel, with the in-place mark masked off, equals the target
    // frame number.
    const bool arrived = sink->Signal().WaitFor(
        [&] {
            for (const FakeRenderedFrame& f : sink->m_frames) {
                if ((f.firstPixel & ~kFakeInPlaceMark) == static_cast<DWORD>(frame))
                    return true;
            }
            return false;
        },
        kWaitMs);
    ASSERT_TRUE(arrived);
    sink->Signal().Read([&] {
        EXPECT_GE(sink->m_beginFlushes, 1);
        // Every begin flush was matched by an end flush.
        EXPECT_EQ(sink->m_beginFlushes, sink->m_endFlushes);
        ASSERT_FALSE(sink->m_segments.empty());
        // The last segment starts at the seek position, at normal rate.
        EXPECT_EQ(sink->m_segments.back().start, position);
        EXPECT_EQ(sink->m_segments.back().rate, 1.0);
        for (const FakeRenderedFrame& f : sink->m_frames) {
            if ((f.firstPixel & ~kFakeInPlaceMark) == static_cast<DWORD>(frame)) {
                // The target frame is stamped at the very start of its segment.
                EXPECT_EQ(f.start, 0);
                break;
            }
        }
    });
}

// Restart on the source pin flushes downstream through the in-place filter, as a seek does, and
// resumes at frame 500.
TEST_F(GraphTest, ExplicitFlushFromTheSourceStartsANewSegment)
{
    FakeSourceConfig src;
    // 1000 frames, so frames 500 and 700 lie well inside the stream.
    src.frameCount = 1000;
    Create(src, Middle::InPlace, FakeRendererConfig{});
    ConnectChain();
    RunBounded("run, flush, stop", kWaitMs * 3, [&] {
        ASSERT_TRUE(SUCCEEDED(m_control->Run()));
        ASSERT_TRUE(WaitRendered(3));
        ASSERT_EQ(m_source->Stream()->Restart(500 * src.frameTime), S_OK);
        ExpectRestartedAt(m_sink, 500 * src.frameTime, 500);
        // The flush passed through the in-place filter on its way to the sink.
        EXPECT_GE(m_inPlace->Flushes(), 1);
        m_control->Stop();
    });
}

// A seek through the graph's IMediaSeeking must reach the source pin's seeking and restart it at
// frame 700.
TEST_F(GraphTest, GraphSeekReachesTheSource)
{
    FakeSourceConfig src;
    src.frameCount = 1000;
    Create(src, Middle::InPlace, FakeRendererConfig{});
    ConnectChain();
    RunBounded("run, seek, stop", kWaitMs * 3, [&] {
        ASSERT_TRUE(SUCCEEDED(m_control->Run()));
        ASSERT_TRUE(WaitRendered(3));
        LONGLONG duration = 0;
        EXPECT_EQ(m_seeking->GetDuration(&duration), S_OK);
        // The duration is frameCount * frameTime = 1000 * 100000.
        EXPECT_EQ(duration, 1000 * src.frameTime);
        LONGLONG position = 700 * src.frameTime;
        ASSERT_EQ(m_seeking->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning),
                  S_OK);
        ExpectRestartedAt(m_sink, 700 * src.frameTime, 700);
        m_control->Stop();
    });
}

// Pins without a graph: the IPin rules every filter relies on.
TEST(PinTest, ConnectionRulesAndIdentity)
{
    // There is no fixture here, so this test sets up and shuts down COM itself.
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    const LONG before = CBaseObject::ObjectsActive();
    {
        FakeSourceConfig src;
        src.subtypes = {MEDIASUBTYPE_RGB24, MEDIASUBTYPE_RGB32};
        CFakeVideoSource* source = CFakeVideoSource::Create(src);
        CFakeVideoSource* other = CFakeVideoSource::Create(src);
        CFakeRenderer* sink = CFakeRenderer::Create(FakeRendererConfig{});
        IPin* out = FindPinByDirection(source, PINDIR_OUTPUT);
        IPin* otherOut = FindPinByDirection(other, PINDIR_OUTPUT);
        IPin* in = FindPinByDirection(sink, PINDIR_INPUT);

        AM_MEDIA_TYPE mt;
        EXPECT_EQ(in->ConnectionMediaType(&mt), VFW_E_NOT_CONNECTED);
        // A failed ConnectionMediaType leaves the type cleared.
        EXPECT_EQ(mt.majortype, GUID_NULL);
        // A non-null sentinel, so the test can see ConnectedTo clear it.
        IPin* peer = reinterpret_cast<IPin*>(1);
        EXPECT_EQ(in->ConnectedTo(&peer), VFW_E_NOT_CONNECTED);
        EXPECT_EQ(peer, nullptr);

        // Two output pins cannot connect.
        EXPECT_EQ(out->Connect(otherOut, nullptr), VFW_E_INVALID_DIRECTION);
        ASSERT_EQ(out->Connect(in, nullptr), S_OK);
        EXPECT_EQ(out->Connect(in, nullptr), VFW_E_ALREADY_CONNECTED);
        ASSERT_EQ(in->ConnectedTo(&peer), S_OK);
        EXPECT_TRUE(IsEqualObject(peer, out));
        peer->Release();
        ASSERT_EQ(in->ConnectionMediaType(&mt), S_OK);
        // With no type asked for, the sink refuses the first offer, RGB24, so RGB32 is agreed.
        EXPECT_EQ(mt.subtype, MEDIASUBTYPE_RGB32);
        FreeMediaType(mt);

        // A running filter keeps its connections.
        ASSERT_EQ(source->Pause(), S_OK);
        EXPECT_EQ(out->Disconnect(), VFW_E_NOT_STOPPED);
        ASSERT_EQ(source->Stop(), S_OK);

        LPWSTR id = nullptr;
        ASSERT_EQ(out->QueryId(&id), S_OK);
        EXPECT_STREQ(id, L"Out");
        IPin* found = nullptr;
        ASSERT_EQ(source->FindPin(id, &found), S_OK);
        // FindPin returns the same pin that reported this id.
        EXPECT_EQ(found, out);
        found->Release();
        CoTaskMemFree(id);
        // An unknown id finds nothing.
        EXPECT_EQ(source->FindPin(L"nope", &found), VFW_E_NOT_FOUND);
        PIN_INFO info;
        ASSERT_EQ(in->QueryPinInfo(&info), S_OK);
        EXPECT_EQ(info.dir, PINDIR_INPUT);
        EXPECT_STREQ(info.achName, L"In");
        // QueryPinInfo hands back a filter reference that the caller must release.
        EXPECT_EQ(info.pFilter, static_cast<IBaseFilter*>(sink));
        info.pFilter->Release();

        // Each side disconnects on its own; a second Disconnect reports S_FALSE.
        EXPECT_EQ(out->Disconnect(), S_OK);
        EXPECT_EQ(in->Disconnect(), S_OK);
        EXPECT_EQ(in->Disconnect(), S_FALSE);
        out->Release();
        otherOut->Release();
        in->Release();
        source->Release();
        other->Release();
        sink->Release();
    }
    EXPECT_EQ(CBaseObject::ObjectsActive(), before);
    CoUninitialize();
}

// With a source offering RGB24 then RGB32, checks enumeration order, short reads, skipping and
// cloning.
TEST(PinTest, MediaTypeEnumerator)
{
    FakeSourceConfig src;
    src.subtypes = {MEDIASUBTYPE_RGB24, MEDIASUBTYPE_RGB32};
    CFakeVideoSource* source = CFakeVideoSource::Create(src);
    IPin* out = FindPinByDirection(source, PINDIR_OUTPUT);
    IEnumMediaTypes* types = nullptr;
    ASSERT_EQ(out->EnumMediaTypes(&types), S_OK);

    AM_MEDIA_TYPE* got[3] = {};
    ULONG fetched = 0;
    // Asking for 3 types when only 2 exist returns both, with S_FALSE.
    EXPECT_EQ(types->Next(3, got, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 2u);
    EXPECT_EQ(got[0]->subtype, MEDIASUBTYPE_RGB24);
    EXPECT_EQ(got[1]->subtype, MEDIASUBTYPE_RGB32);
    DeleteMediaType(got[0]);
    DeleteMediaType(got[1]);
    // Asking for more than one type without a count pointer is refused.
    EXPECT_EQ(types->Next(2, got, nullptr), E_INVALIDARG);

    EXPECT_EQ(types->Reset(), S_OK);
    // After skipping past RGB24, the clone keeps the enumerator's position.
    EXPECT_EQ(types->Skip(1), S_OK);
    IEnumMediaTypes* clone = nullptr;
    ASSERT_EQ(types->Clone(&clone), S_OK);
    ASSERT_EQ(clone->Next(1, got, nullptr), S_OK);
    EXPECT_EQ(got[0]->subtype, MEDIASUBTYPE_RGB32);
    DeleteMediaType(got[0]);
    // Skipping beyond the end reports S_FALSE.
    EXPECT_EQ(types->Skip(5), S_FALSE);

    clone->Release();
    types->Release();
    out->Release();
    source->Release();
}

} // namespace
