// Media types, samples and the memory allocator.
#include "DsTestSupport.h"
#include "FakeMedia.h"

#include <cstring>

namespace {

// Counts its references, to see that media-type helpers keep pUnk balanced.
class CCounted : public IUnknown {
public:
    // Every query fails; only the reference count is of interest.
    STDMETHODIMP QueryInterface(REFIID, void** ppv) override
    {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // Returns the new count; the object lives on the stack, so reaching zero deletes nothing.
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++m_ref); }
    STDMETHODIMP_(ULONG) Release() override { return static_cast<ULONG>(--m_ref); }
    // Starts at 1 for the owning test.
    LONG m_ref = 1;
};

// Builds a video type of the given subtype and size through MakeFakeVideoType, with a fixed last
// argument; the default size is 16 by 8.
CMediaType VideoType(const GUID& subtype, int w = 16, int h = 8)
{
    CMediaType mt;
    MakeFakeVideoType(&mt, subtype, w, h, 100000);
    return mt;
}

TEST(MediaTypeTest, CopiesOwnTheirFormatAndCompareByContent)
{
    CMediaType a = VideoType(MEDIASUBTYPE_RGB32);
    CMediaType b(a);
    // The copy owns a separate format buffer (different pointer), yet compares equal by content.
    EXPECT_NE(a.Format(), b.Format());
    EXPECT_TRUE(a == b);
    // A changed format byte makes them differ.
    reinterpret_cast<VIDEOINFOHEADER*>(b.Format())->bmiHeader.biWidth = 17;
    // Width 16 changed to 17 in the copy's header is enough to make the types unequal.
    EXPECT_TRUE(a != b);

    CMediaType c;
    c = a;
    EXPECT_TRUE(c == a);
    EXPECT_TRUE(c.IsValid());
    // A default-constructed type is not valid.
    EXPECT_FALSE(CMediaType().IsValid());
}

TEST(MediaTypeTest, PartialMatchAndPartialSpecification)
{
    const CMediaType full = VideoType(MEDIASUBTYPE_RGB32);
    CMediaType anyVideo(&MEDIATYPE_Video);
    CMediaType audio(&MEDIATYPE_Audio);
    CMediaType rgb24Only;
    rgb24Only.SetSubtype(&MEDIASUBTYPE_RGB24);
    CMediaType videoInfoNoBlock(&MEDIATYPE_Video);
    videoInfoNoBlock.SetFormatType(&FORMAT_VideoInfo);
    const CMediaType otherSize = VideoType(MEDIASUBTYPE_RGB32, 32, 8);

    // Each case pairs a partial type with whether the full RGB32 type matches it and whether the
    // partial type counts as partially specified.
    struct Case {
        const char* name;
        const CMediaType* partial;
        BOOL matches;
        BOOL partiallySpecified;
    } cases[] = {
        {"empty type", nullptr, TRUE, TRUE},
        {"major type only", &anyVideo, TRUE, TRUE},
        {"other major type", &audio, FALSE, TRUE},
        {"other subtype", &rgb24Only, FALSE, TRUE},
        {"format type without block", &videoInfoNoBlock, TRUE, FALSE},
        {"other format block", &otherSize, FALSE, FALSE},
        {"itself", &full, TRUE, FALSE},
    };
    // Null entries in the table stand for this default-constructed type.
    const CMediaType empty;
    for (const Case& c : cases) {
        const CMediaType* partial = c.partial ? c.partial : &empty;
        // Fields set in the partial type must equal the full type's, while unset ones match
        // anything. A format type without a block matches, but otherSize's block (width 32 against
        // 16) does not.
        EXPECT_EQ(full.MatchesPartial(partial), c.matches) << c.name;
        // Per the table, a type with a format type set is not partial even without a subtype or
        // block, while types with only a major type or only a subtype are.
        EXPECT_EQ(partial->IsPartiallySpecified(), c.partiallySpecified) << c.name;
    }
}

TEST(MediaTypeTest, FormatBufferResizeKeepsLeadingBytes)
{
    CMediaType mt;
    BYTE bytes[4] = {1, 2, 3, 4};
    ASSERT_TRUE(mt.SetFormat(bytes, sizeof(bytes)));
    // Growing from 4 to 8 bytes keeps the first four bytes and reports the new length.
    BYTE* grown = mt.ReallocFormatBuffer(8);
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(mt.FormatLength(), 8u);
    EXPECT_EQ(memcmp(grown, bytes, sizeof(bytes)), 0);
    // Shrinking to 2 keeps the leading bytes 1 and 2.
    BYTE* shrunk = mt.ReallocFormatBuffer(2);
    EXPECT_EQ(shrunk[1], 2);
    // Reset frees the block and leaves a null pointer and zero length.
    mt.ResetFormatBuffer();
    EXPECT_EQ(mt.Format(), nullptr);
    EXPECT_EQ(mt.FormatLength(), 0u);
}

TEST(MediaTypeTest, HelpersBalanceFormatAndUnknownReferences)
{
    // Count starts at 1, the test's own reference.
    CCounted unk;
    CMediaType mt = VideoType(MEDIASUBTYPE_RGB32);
    mt.pUnk = &unk;
    // Count 2 after this.
    unk.AddRef(); // the type's own reference

    // CreateMediaType makes a deep copy of the format block and adds a reference on pUnk, bringing
    // the count to 3.
    AM_MEDIA_TYPE* copy = CreateMediaType(&mt);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(unk.m_ref, 3);
    EXPECT_NE(copy->pbFormat, mt.pbFormat);
    EXPECT_EQ(memcmp(copy->pbFormat, mt.pbFormat, mt.cbFormat), 0);

    AM_MEDIA_TYPE plain;
    // Copying into a plain struct adds another reference, bringing the count to 4.
    ASSERT_EQ(CopyMediaType(&plain, copy), S_OK);
    EXPECT_EQ(unk.m_ref, 4);
    // FreeMediaType frees the block, releases pUnk and nulls both fields, bringing the count back
    // to 3.
    FreeMediaType(plain);
    EXPECT_EQ(plain.pbFormat, nullptr);
    EXPECT_EQ(plain.pUnk, nullptr);
    EXPECT_EQ(unk.m_ref, 3);

    // DeleteMediaType frees the contents and the struct itself, bringing the count to 2; a null
    // pointer is accepted.
    DeleteMediaType(copy);
    EXPECT_EQ(unk.m_ref, 2);
    DeleteMediaType(nullptr);
    // Freeing mt drops the type's own reference, leaving only the test's 1.
    FreeMediaType(mt);
    EXPECT_EQ(unk.m_ref, 1);
}

TEST(MediaTypeTest, AudioTypeFromWaveFormat)
{
    WAVEFORMATEX wfx{};
    wfx.wFormatTag = WAVE_FORMAT_PCM;
    wfx.nChannels = 2;
    wfx.nSamplesPerSec = 44100;
    wfx.wBitsPerSample = 16;
    wfx.nBlockAlign = 4;
    wfx.nAvgBytesPerSec = 176400;
    wfx.cbSize = 99; // ignored for PCM
    CMediaType mt;
    ASSERT_EQ(CreateAudioMediaType(&wfx, &mt, TRUE), S_OK);
    EXPECT_EQ(mt.majortype, MEDIATYPE_Audio);
    EXPECT_EQ(mt.subtype, MEDIASUBTYPE_PCM);
    EXPECT_EQ(mt.formattype, FORMAT_WaveFormatEx);
    // lSampleSize comes from nBlockAlign: 2 channels times 16 bits gives 4 bytes.
    EXPECT_EQ(mt.lSampleSize, 4u);
    ASSERT_EQ(mt.cbFormat, sizeof(WAVEFORMATEX));
    // For PCM the stored format is a plain WAVEFORMATEX with cbSize forced to 0, not the 99 passed
    // in.
    EXPECT_EQ(reinterpret_cast<WAVEFORMATEX*>(mt.pbFormat)->cbSize, 0);
}

TEST(VideoFormatTest, BitmapSizesFromTheHeader)
{
    // Each case sets the header's width, height and bit depth and gives the expected bytes per row
    // and per image.
    struct Case {
        LONG width, height;
        WORD bits;
        DWORD rowBytes, imageBytes;
    } cases[] = {
        {400, 302, 24, 1200, 362400},
        {398, 301, 24, 1196, 359996}, // rows padded to whole DWORDs
        {33, -10, 8, 36, 360},        // top-down rows
        {32, 24, 32, 128, 3072},
    };
    for (const Case& c : cases) {
        VIDEOINFOHEADER vih{};
        HEADER(&vih)->biWidth = c.width;
        HEADER(&vih)->biHeight = c.height;
        HEADER(&vih)->biBitCount = c.bits;
        // Rows round width times bits up to a multiple of 32 bits. For example, 398×24 = 9552 bits
        // rounds to 9568, which is 1196 bytes; 33×8 = 264 bits rounds to 288, which is 36 bytes.
        EXPECT_EQ(DIBWIDTHBYTES(vih.bmiHeader), c.rowBytes) << c.width;
        // Image size is row bytes times the absolute height: 1196×301 = 359996, and a negative
        // height of −10 gives 36×10 = 360.
        EXPECT_EQ(static_cast<DWORD>(DIBSIZE(vih.bmiHeader)), c.imageBytes) << c.width;
    }
    // Offset of bmiHeader: two RECTs (32) plus two DWORDs (8) plus AvgTimePerFrame (8) make 48.
    // The VIDEOINFOHEADER2 form adds six more DWORDs, giving 72.
    EXPECT_EQ(SIZE_PREHEADER, 48u);
    EXPECT_EQ(SIZE_PREHEADER2, 72u);
}

// Records the live CBaseObject count before creating the allocator and checks it again in
// TearDown, so a test that leaks a sample or the allocator fails.
class AllocatorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_before = CBaseObject::ObjectsActive();
        ASSERT_EQ(CreateMemoryAllocator(&m_alloc), S_OK);
    }
    void TearDown() override
    {
        // May be null when a test has already released the allocator itself.
        if (m_alloc)
            m_alloc->Release();
        // Every allocator and sample went away with the last reference.
        EXPECT_EQ(CBaseObject::ObjectsActive(), m_before);
    }
    // Requests properties and stores what the allocator actually granted in m_actual.
    HRESULT Configure(long count, long size, long align = 1, long prefix = 0)
    {
        ALLOCATOR_PROPERTIES want{count, size, align, prefix};
        return m_alloc->SetProperties(&want, &m_actual);
    }
    // One buffer of 16 bytes, committed, and taken: *s.
    void TakeOnlySample(IMediaSample** s)
    {
        // A failed ASSERT here only returns from this helper, which is why callers wrap it in
        // ASSERT_NO_FATAL_FAILURE.
        ASSERT_EQ(Configure(1, 16), S_OK);
        ASSERT_EQ(m_alloc->Commit(), S_OK);
        ASSERT_EQ(m_alloc->GetBuffer(s, nullptr, nullptr, 0), S_OK);
    }

    LONG m_before = 0;
    IMemAllocator* m_alloc = nullptr;
    ALLOCATOR_PROPERTIES m_actual{};
};

TEST_F(AllocatorTest, SetPropertiesRoundsToTheAlignment)
{
    // For example, 100 aligned to 16 gives 112; with an 8-byte prefix, 108 rounds to 112 and the
    // buffer is 104. Alignments 0 and 3 and a negative size are refused.
    struct Case {
        long size, align, prefix;
        HRESULT hr;
        long actualSize;
    } cases[] = {
        {100, 1, 0, S_OK, 100},
        {100, 16, 0, S_OK, 112},
        {100, 16, 8, S_OK, 104}, // buffer plus prefix is what gets aligned
        {128, 64, 0, S_OK, 128},
        {100, 0, 0, VFW_E_BADALIGN, 0},
        {100, 3, 0, VFW_E_BADALIGN, 0},
        {-1, 1, 0, E_INVALIDARG, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Configure(2, c.size, c.align, c.prefix), c.hr) << c.size << "/" << c.align << "/" << c.prefix;
        // Accepted cases keep the count of 2, and GetProperties reports the same granted size.
        if (c.hr == S_OK) {
            EXPECT_EQ(m_actual.cbBuffer, c.actualSize);
            EXPECT_EQ(m_actual.cBuffers, 2);
            ALLOCATOR_PROPERTIES now{};
            m_alloc->GetProperties(&now);
            EXPECT_EQ(now.cbBuffer, c.actualSize);
        }
    }
}

TEST_F(AllocatorTest, BuffersOnlyWhileCommitted)
{
    IMediaSample* s = nullptr;
    // Commit fails until a size has been set.
    EXPECT_EQ(m_alloc->Commit(), VFW_E_SIZENOTSET);
    ASSERT_EQ(Configure(2, 64), S_OK);
    // Buffers are handed out only after Commit.
    EXPECT_EQ(m_alloc->GetBuffer(&s, nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
    ASSERT_EQ(m_alloc->Commit(), S_OK);

    IMediaSample* a = nullptr;
    IMediaSample* b = nullptr;
    ASSERT_EQ(m_alloc->GetBuffer(&a, nullptr, nullptr, 0), S_OK);
    ASSERT_EQ(m_alloc->GetBuffer(&b, nullptr, nullptr, 0), S_OK);
    EXPECT_NE(a, b);
    EXPECT_EQ(a->GetSize(), 64);
    // With both buffers out, AM_GBF_NOWAIT returns a timeout instead of blocking.
    EXPECT_EQ(m_alloc->GetBuffer(&s, nullptr, nullptr, AM_GBF_NOWAIT), VFW_E_TIMEOUT);
    // Properties cannot change while committed.
    EXPECT_EQ(Configure(4, 64), VFW_E_ALREADY_COMMITTED);

    // Decommitted with buffers out: no new properties until they are back.
    ASSERT_EQ(m_alloc->Decommit(), S_OK);
    // Decommit succeeds with buffers outstanding, but the properties stay locked until both come
    // back.
    EXPECT_EQ(Configure(4, 64), VFW_E_BUFFERS_OUTSTANDING);
    a->Release();
    b->Release();
    EXPECT_EQ(Configure(4, 64), S_OK);
    ASSERT_EQ(m_alloc->Commit(), S_OK);
    ASSERT_EQ(m_alloc->GetBuffer(&a, nullptr, nullptr, AM_GBF_NOWAIT), S_OK);
    ASSERT_EQ(m_alloc->GetBuffer(&b, nullptr, nullptr, AM_GBF_NOWAIT), S_OK);
    a->Release();
    b->Release();
    m_alloc->Decommit();
}

// Shared with the worker thread; hr starts as E_PENDING so an unwritten result is visible.
struct BlockedGet {
    IMemAllocator* alloc;
    HRESULT hr;
    IMediaSample* sample;
};

DWORD WINAPI GetBufferThread(LPVOID p)
{
    auto* job = static_cast<BlockedGet*>(p);
    // Flags 0 makes this call wait for a buffer.
    job->hr = job->alloc->GetBuffer(&job->sample, nullptr, nullptr, 0);
    return 0;
}

TEST_F(AllocatorTest, BlockedGetBufferWakesOnReleaseAndOnDecommit)
{
    ASSERT_EQ(Configure(1, 32), S_OK);
    ASSERT_EQ(m_alloc->Commit(), S_OK);
    IMediaSample* held = nullptr;
    ASSERT_EQ(m_alloc->GetBuffer(&held, nullptr, nullptr, 0), S_OK);

    BlockedGet job{m_alloc, E_PENDING, nullptr};
    HANDLE t = CreateThread(nullptr, 0, GetBufferThread, &job, 0, nullptr);
    // A 50 ms timeout shows the worker is waiting, since the only buffer is held.
    EXPECT_EQ(WaitForSingleObject(t, 50), static_cast<DWORD>(WAIT_TIMEOUT)); // no buffer yet
    held->Release();
    ASSERT_EQ(WaitForSingleObject(t, 5000), WAIT_OBJECT_0);
    CloseHandle(t);
    EXPECT_EQ(job.hr, S_OK);
    // With a single buffer, the woken call receives the same sample object.
    EXPECT_EQ(job.sample, held); // the one buffer came back

    BlockedGet second{m_alloc, E_PENDING, nullptr};
    t = CreateThread(nullptr, 0, GetBufferThread, &second, 0, nullptr);
    EXPECT_EQ(WaitForSingleObject(t, 50), static_cast<DWORD>(WAIT_TIMEOUT));
    // Decommit wakes the waiting thread, whose GetBuffer then fails with VFW_E_NOT_COMMITTED.
    m_alloc->Decommit();
    ASSERT_EQ(WaitForSingleObject(t, 5000), WAIT_OBJECT_0);
    CloseHandle(t);
    EXPECT_EQ(second.hr, VFW_E_NOT_COMMITTED);
    // The first worker's sample is still outstanding and must be returned for TearDown's object
    // count.
    job.sample->Release();
}

TEST_F(AllocatorTest, OutstandingSampleKeepsTheAllocatorAlive)
{
    IMediaSample* s = nullptr;
    ASSERT_NO_FATAL_FAILURE(TakeOnlySample(&s));
    // Nulled so TearDown does not release the allocator a second time.
    m_alloc->Release();
    m_alloc = nullptr;
    // The sample is still usable; its release ends the allocator (checked in TearDown).
    BYTE* p = nullptr;
    EXPECT_EQ(s->GetPointer(&p), S_OK);
    // Index 15 is the last byte of the 16-byte buffer.
    p[15] = 7;
    s->Release();
}

TEST_F(AllocatorTest, SampleTimesFlagsAndReset)
{
    IMediaSample* s = nullptr;
    ASSERT_NO_FATAL_FAILURE(TakeOnlySample(&s));

    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    EXPECT_EQ(s->GetTime(&start, &stop), VFW_E_SAMPLE_TIME_NOT_SET);
    REFERENCE_TIME t0 = 100;
    REFERENCE_TIME t1 = 250;
    // With no stop time, GetTime returns VFW_S_NO_STOP_TIME and reports stop as start plus one:
    // 100 becomes 101.
    s->SetTime(&t0, nullptr);
    EXPECT_EQ(s->GetTime(&start, &stop), VFW_S_NO_STOP_TIME);
    EXPECT_EQ(start, 100);
    EXPECT_EQ(stop, 101);
    s->SetTime(&t0, &t1);
    EXPECT_EQ(s->GetTime(&start, &stop), S_OK);
    EXPECT_EQ(stop, 250);

    LONGLONG m0 = 5;
    LONGLONG m1 = 9;
    EXPECT_EQ(s->GetMediaTime(&m0, &m1), VFW_E_MEDIA_TIME_NOT_SET);
    s->SetMediaTime(&m0, &m1);
    LONGLONG g0 = 0;
    LONGLONG g1 = 0;
    EXPECT_EQ(s->GetMediaTime(&g0, &g1), S_OK);
    EXPECT_EQ(g0, 5);
    EXPECT_EQ(g1, 9);

    s->SetSyncPoint(TRUE);
    s->SetPreroll(TRUE);
    s->SetDiscontinuity(TRUE);
    EXPECT_EQ(s->IsSyncPoint(), S_OK);
    EXPECT_EQ(s->IsPreroll(), S_OK);
    EXPECT_EQ(s->IsDiscontinuity(), S_OK);
    // 17 exceeds the 16-byte buffer.
    EXPECT_EQ(s->SetActualDataLength(17), VFW_E_BUFFER_OVERFLOW);
    EXPECT_EQ(s->SetActualDataLength(12), S_OK);
    EXPECT_EQ(s->GetActualDataLength(), 12);

    // The next user of the buffer starts clean.
    s->Release();
    // The allocator has one buffer, so the same buffer comes back with its flags and times
    // cleared.
    ASSERT_EQ(m_alloc->GetBuffer(&s, nullptr, nullptr, 0), S_OK);
    EXPECT_EQ(s->IsSyncPoint(), S_FALSE);
    EXPECT_EQ(s->IsPreroll(), S_FALSE);
    EXPECT_EQ(s->IsDiscontinuity(), S_FALSE);
    EXPECT_EQ(s->GetTime(&start, &stop), VFW_E_SAMPLE_TIME_NOT_SET);
    EXPECT_EQ(s->GetMediaTime(&g0, &g1), VFW_E_MEDIA_TIME_NOT_SET);
    s->Release();
    m_alloc->Decommit();
}

TEST_F(AllocatorTest, SampleMediaTypeAndPropertiesAgree)
{
    IMediaSample* s = nullptr;
    ASSERT_NO_FATAL_FAILURE(TakeOnlySample(&s));
    IMediaSample2* s2 = nullptr;
    // Allocator samples expose IMediaSample2, unlike CPlainSample.
    ASSERT_EQ(s->QueryInterface(IID_IMediaSample2, reinterpret_cast<void**>(&s2)), S_OK);

    // The non-null sentinel shows that GetMediaType writes nullptr and returns S_FALSE when no
    // type is attached.
    AM_MEDIA_TYPE* got = reinterpret_cast<AM_MEDIA_TYPE*>(1);
    EXPECT_EQ(s->GetMediaType(&got), S_FALSE);
    EXPECT_EQ(got, nullptr);
    CMediaType mt = VideoType(MEDIASUBTYPE_RGB24);
    ASSERT_EQ(s->SetMediaType(&mt), S_OK);
    ASSERT_EQ(s->GetMediaType(&got), S_OK);
    // The returned copy is compared by content and must be freed with DeleteMediaType.
    EXPECT_TRUE(*reinterpret_cast<CMediaType*>(got) == mt);
    DeleteMediaType(got);

    REFERENCE_TIME t0 = 10;
    REFERENCE_TIME t1 = 20;
    s->SetTime(&t0, &t1);
    s->SetSyncPoint(TRUE);
    s->SetActualDataLength(8);
    AM_SAMPLE2_PROPERTIES props{};
    ASSERT_EQ(s2->GetProperties(sizeof(props), reinterpret_cast<BYTE*>(&props)), S_OK);
    // AM_SAMPLE_TYPECHANGED is set because a media type was attached above.
    EXPECT_EQ(props.dwSampleFlags & (AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID | AM_SAMPLE_SPLICEPOINT |
                                     AM_SAMPLE_TYPECHANGED),
              static_cast<DWORD>(AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID | AM_SAMPLE_SPLICEPOINT | AM_SAMPLE_TYPECHANGED));
    EXPECT_EQ(props.tStart, 10);
    EXPECT_EQ(props.tStop, 20);
    EXPECT_EQ(props.lActual, 8);
    // 16 is the buffer size chosen by TakeOnlySample.
    EXPECT_EQ(props.cbBuffer, 16);
    ASSERT_NE(props.pMediaType, nullptr);
    EXPECT_EQ(props.pMediaType->subtype, MEDIASUBTYPE_RGB24);

    // Properties written back change times and flags; a foreign buffer is refused.
    props.tStart = 30;
    props.tStop = 40;
    props.dwSampleFlags = AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID | AM_SAMPLE_DATADISCONTINUITY;
    // With a null pMediaType and no AM_SAMPLE_SPLICEPOINT flag, writing the properties back
    // removes the type and the sync point, as the checks below show.
    props.pMediaType = nullptr;
    ASSERT_EQ(s2->SetProperties(sizeof(props), reinterpret_cast<const BYTE*>(&props)), S_OK);
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    EXPECT_EQ(s->GetTime(&start, &stop), S_OK);
    EXPECT_EQ(start, 30);
    EXPECT_EQ(s->IsDiscontinuity(), S_OK);
    EXPECT_EQ(s->IsSyncPoint(), S_FALSE);
    EXPECT_EQ(s->GetMediaType(&got), S_FALSE);
    BYTE other[16];
    props.pbBuffer = other;
    // A pbBuffer that is not the sample's own buffer is refused with E_INVALIDARG.
    EXPECT_EQ(s2->SetProperties(sizeof(props), reinterpret_cast<const BYTE*>(&props)), E_INVALIDARG);

    s2->Release();
    s->Release();
    // Every sample is back at this point, so Decommit has nothing outstanding.
    m_alloc->Decommit();
}

} // namespace
