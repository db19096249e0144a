// The checks every input pin's Receive makes, on a filter that is nothing but one input pin.
#include "DsTestSupport.h"
#include "FakeMedia.h"

namespace {

class CProbeFilter;

// Input pin that accepts only the RGB32 subtype. It keeps two counters that the tests read
// directly: EndOfStream calls, and samples for which the base Receive returned S_OK.
class CProbePin : public CBaseInputPin {
public:
    CProbePin(CProbeFilter* pFilter, CCritSec* pLock, HRESULT* phr);
    HRESULT CheckMediaType(const CMediaType* pmt) override
    {
        // Every other subtype is refused, including the RGB24 the tests use, so a sample carrying
        // RGB24 is a refused type change.
        return pmt->subtype == MEDIASUBTYPE_RGB32 ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    STDMETHODIMP EndOfStream() override
    {
        // Counted before delegating, so calls made by the base Receive itself after a refused type
        // change are counted too.
        m_endOfStreams++;
        return CBaseInputPin::EndOfStream();
    }
    STDMETHODIMP Receive(IMediaSample* pSample) override
    {
        const HRESULT hr = CBaseInputPin::Receive(pSample);
        // Only S_OK is counted; S_FALSE while flushing and every error code leave m_accepted
        // unchanged.
        if (hr == S_OK)
            m_accepted++;
        return hr;
    }
    long m_endOfStreams = 0;
    long m_accepted = 0;
};

// Filter with a single input pin and no output pins; the pin shares the filter's lock and reports
// construction errors into m_hr.
class CProbeFilter : public CBaseFilter {
public:
    // m_lock and m_hr are declared before m_pin, so both are constructed before the pin's
    // constructor receives their addresses; the base class only stores the lock's address.
    CProbeFilter() : CBaseFilter(NAME("probe"), nullptr, &m_lock, GUID_NULL), m_pin(this, &m_lock, &m_hr) {}
    int GetPinCount() override { return 1; }
    // Any index other than 0 yields nullptr, consistent with a pin count of 1.
    CBasePin* GetPin(int n) override { return n == 0 ? &m_pin : nullptr; }
    CProbePin& Pin() { return m_pin; }

private:
    CCritSec m_lock;
    HRESULT m_hr = S_OK;
    CProbePin m_pin;
};

// The base pin gets the filter's shared lock and HRESULT slot and the name "In".
CProbePin::CProbePin(CProbeFilter* pFilter, CCritSec* pLock, HRESULT* phr)
    : CBaseInputPin(NAME("probe pin"), pFilter, pLock, phr, L"In")
{
}

// A sample that offers IMediaSample only, as older allocators do.
class CPlainSample : public IMediaSample {
public:
    // Wraps a real sample and forwards every IMediaSample call to it. QueryInterface answers only
    // IUnknown and IMediaSample, so the pin cannot obtain IMediaSample2 here and must build the
    // sample properties from the IMediaSample getters.
    explicit CPlainSample(IMediaSample* inner) : m_inner(inner) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        // IID_IMediaSample2 and every other IID fall through to E_NOINTERFACE with *ppv set to
        // null.
        if (riid == IID_IUnknown || riid == IID_IMediaSample) {
            *ppv = static_cast<IMediaSample*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // The counts are fixed values: the wrapper lives on the test's stack, its lifetime ignores
    // AddRef and Release, and the inner sample's count is not touched.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP GetPointer(BYTE** pp) override { return m_inner->GetPointer(pp); }
    STDMETHODIMP_(LONG) GetSize() override { return m_inner->GetSize(); }
    STDMETHODIMP GetTime(REFERENCE_TIME* a, REFERENCE_TIME* b) override { return m_inner->GetTime(a, b); }
    STDMETHODIMP SetTime(REFERENCE_TIME* a, REFERENCE_TIME* b) override { return m_inner->SetTime(a, b); }
    STDMETHODIMP IsSyncPoint() override { return m_inner->IsSyncPoint(); }
    STDMETHODIMP SetSyncPoint(BOOL b) override { return m_inner->SetSyncPoint(b); }
    STDMETHODIMP IsPreroll() override { return m_inner->IsPreroll(); }
    STDMETHODIMP SetPreroll(BOOL b) override { return m_inner->SetPreroll(b); }
    STDMETHODIMP_(LONG) GetActualDataLength() override { return m_inner->GetActualDataLength(); }
    STDMETHODIMP SetActualDataLength(LONG l) override { return m_inner->SetActualDataLength(l); }
    STDMETHODIMP GetMediaType(AM_MEDIA_TYPE** pp) override { return m_inner->GetMediaType(pp); }
    STDMETHODIMP SetMediaType(AM_MEDIA_TYPE* p) override { return m_inner->SetMediaType(p); }
    STDMETHODIMP IsDiscontinuity() override { return m_inner->IsDiscontinuity(); }
    STDMETHODIMP SetDiscontinuity(BOOL b) override { return m_inner->SetDiscontinuity(b); }
    STDMETHODIMP GetMediaTime(LONGLONG* a, LONGLONG* b) override { return m_inner->GetMediaTime(a, b); }
    STDMETHODIMP SetMediaTime(LONGLONG* a, LONGLONG* b) override { return m_inner->SetMediaTime(a, b); }

private:
    // Not owned; the fixture holds and releases the wrapped sample.
    IMediaSample* m_inner;
};

// Each test gets a filter held by one reference, a committed allocator of two 64-byte buffers, and
// one sample already taken from it.
class InputPinTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_filter = new CProbeFilter();
        // This reference keeps the filter alive for the whole test; TearDown drops it after
        // stopping the filter.
        m_filter->NonDelegatingAddRef();
        ASSERT_EQ(CreateMemoryAllocator(&m_alloc), S_OK);
        // Count 2, 64 bytes, alignment 1, no prefix; the property test expects the 64 back as
        // cbBuffer.
        ALLOCATOR_PROPERTIES want{2, 64, 1, 0};
        ALLOCATOR_PROPERTIES got{};
        ASSERT_EQ(m_alloc->SetProperties(&want, &got), S_OK);
        ASSERT_EQ(m_alloc->Commit(), S_OK);
        ASSERT_EQ(m_alloc->GetBuffer(&m_sample, nullptr, nullptr, 0), S_OK);
    }
    void TearDown() override
    {
        // The sample goes back before the allocator is decommitted and released, and the filter is
        // stopped before its last reference is dropped.
        m_sample->Release();
        m_alloc->Decommit();
        m_alloc->Release();
        m_filter->Stop();
        m_filter->NonDelegatingRelease();
    }
    // Without an argument the fixture's own sample is delivered.
    HRESULT Receive(IMediaSample* s = nullptr) { return m_filter->Pin().Receive(s ? s : m_sample); }

    CProbeFilter* m_filter = nullptr;
    IMemAllocator* m_alloc = nullptr;
    IMediaSample* m_sample = nullptr;
};

TEST_F(InputPinTest, ReceiveFollowsStateAndFlushing)
{
    // A new filter is stopped, so the pin refuses samples.
    EXPECT_EQ(Receive(), VFW_E_WRONG_STATE);
    ASSERT_EQ(m_filter->Pause(), S_OK);
    EXPECT_EQ(Receive(), S_OK);
    m_filter->Pin().BeginFlush();
    EXPECT_TRUE(m_filter->Pin().IsFlushing());
    // While flushing, samples are dropped with S_FALSE and not counted.
    EXPECT_EQ(Receive(), S_FALSE);
    m_filter->Pin().EndFlush();
    EXPECT_EQ(Receive(), S_OK);
    ASSERT_EQ(m_filter->Run(0), S_OK);
    EXPECT_EQ(Receive(), S_OK);
    // The three S_OK results are paused, after EndFlush, and running; the flushed and stopped
    // calls are not counted.
    EXPECT_EQ(m_filter->Pin().m_accepted, 3);
}

TEST_F(InputPinTest, RefusedTypeChangeEndsTheStreamUntilFlushed)
{
    ASSERT_EQ(m_filter->Pause(), S_OK);
    CMediaType rgb24;
    MakeFakeVideoType(&rgb24, MEDIASUBTYPE_RGB24, 8, 8, 100000);
    m_sample->SetMediaType(&rgb24);
    // CheckMediaType refuses RGB24, so Receive fails and the base pin signals end of stream once.
    EXPECT_EQ(Receive(), VFW_E_INVALIDMEDIATYPE);
    EXPECT_EQ(m_filter->Pin().m_endOfStreams, 1);

    m_sample->SetMediaType(nullptr);
    // With no type attached, the pin still refuses, now with VFW_E_RUNTIME_ERROR; only a flush
    // clears the state.
    EXPECT_EQ(Receive(), VFW_E_RUNTIME_ERROR);
    m_filter->Pin().BeginFlush();
    m_filter->Pin().EndFlush();
    EXPECT_EQ(Receive(), S_OK);

    // An acceptable change goes through and is visible in the sample properties.
    CMediaType rgb32;
    MakeFakeVideoType(&rgb32, MEDIASUBTYPE_RGB32, 8, 8, 100000);
    m_sample->SetMediaType(&rgb32);
    EXPECT_EQ(Receive(), S_OK);
    // SampleProps reflects the sample most recently passed to Receive.
    const AM_SAMPLE2_PROPERTIES* props = m_filter->Pin().SampleProps();
    EXPECT_TRUE(props->dwSampleFlags & AM_SAMPLE_TYPECHANGED);
    ASSERT_NE(props->pMediaType, nullptr);
    EXPECT_EQ(props->pMediaType->subtype, MEDIASUBTYPE_RGB32);
}

TEST_F(InputPinTest, PropertiesOfSamplesWithAndWithoutMediaSample2)
{
    ASSERT_EQ(m_filter->Pause(), S_OK);
    REFERENCE_TIME t0 = 1000;
    REFERENCE_TIME t1 = 2000;
    m_sample->SetTime(&t0, &t1);
    m_sample->SetSyncPoint(TRUE);
    m_sample->SetDiscontinuity(TRUE);
    m_sample->SetActualDataLength(40);
    CMediaType rgb32;
    MakeFakeVideoType(&rgb32, MEDIASUBTYPE_RGB32, 8, 8, 100000);
    m_sample->SetMediaType(&rgb32);

    CPlainSample plain(m_sample);
    // The same sample is delivered twice: directly, with IMediaSample2 available, then through the
    // wrapper without it. Both paths must yield identical properties.
    for (IMediaSample* s : {m_sample, static_cast<IMediaSample*>(&plain)}) {
        ASSERT_EQ(Receive(s), S_OK);
        const AM_SAMPLE2_PROPERTIES* props = m_filter->Pin().SampleProps();
        const DWORD expected = AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID | AM_SAMPLE_SPLICEPOINT |
                               AM_SAMPLE_DATADISCONTINUITY | AM_SAMPLE_TYPECHANGED;
        EXPECT_EQ(props->dwSampleFlags & expected, expected);
        EXPECT_EQ(props->tStart, 1000);
        EXPECT_EQ(props->tStop, 2000);
        EXPECT_EQ(props->lActual, 40);
        // The 64 comes from the fixture's allocator properties.
        EXPECT_EQ(props->cbBuffer, 64);
        EXPECT_EQ(props->dwStreamId, static_cast<DWORD>(AM_STREAM_MEDIA));
        ASSERT_NE(props->pMediaType, nullptr);
        // Compared by content through CMediaType equality, not by pointer.
        EXPECT_TRUE(*reinterpret_cast<const CMediaType*>(props->pMediaType) == rgb32);
    }
}

TEST_F(InputPinTest, ReceiveMultipleStopsAtTheFirstRefusal)
{
    ASSERT_EQ(m_filter->Pause(), S_OK);
    IMediaSample* second = nullptr;
    ASSERT_EQ(m_alloc->GetBuffer(&second, nullptr, nullptr, 0), S_OK);
    CMediaType rgb24;
    MakeFakeVideoType(&rgb24, MEDIASUBTYPE_RGB24, 8, 8, 100000);
    second->SetMediaType(&rgb24);
    // The middle sample carries the refused RGB24 type, so the third is never handled.
    IMediaSample* batch[] = {m_sample, second, m_sample};
    long done = -1;
    EXPECT_EQ(m_filter->Pin().ReceiveMultiple(batch, 3, &done), VFW_E_INVALIDMEDIATYPE);
    // done reports how many samples were processed before the refusal, here only the first.
    EXPECT_EQ(done, 1);
    second->Release();
}

TEST_F(InputPinTest, AllocatorIsMadeOnRequestAndReplacedOnNotify)
{
    IMemAllocator* own = nullptr;
    // Before NotifyAllocator the pin creates its own allocator, and a second request returns the
    // same object.
    ASSERT_EQ(m_filter->Pin().GetAllocator(&own), S_OK);
    IMemAllocator* again = nullptr;
    ASSERT_EQ(m_filter->Pin().GetAllocator(&again), S_OK);
    EXPECT_EQ(own, again);
    again->Release();
    // TRUE marks the samples read-only; afterwards GetAllocator returns the notified allocator
    // instead of the pin's own.
    EXPECT_EQ(m_filter->Pin().NotifyAllocator(m_alloc, TRUE), S_OK);
    EXPECT_TRUE(m_filter->Pin().IsReadOnly());
    ASSERT_EQ(m_filter->Pin().GetAllocator(&again), S_OK);
    EXPECT_EQ(again, m_alloc);
    again->Release();
    // Balances the first GetAllocator reference, released only after the replacement was checked.
    own->Release();
    // No output pins: nothing downstream could block, so Receive may.
    EXPECT_EQ(m_filter->Pin().ReceiveCanBlock(), S_OK);
}

} // namespace
