// The asynchronous reader against the file's own bytes: synchronous and queued reads, flushing,
// the end of the stream, positions past 4 GiB, and the connection contract in the system's graph.
#include "CFileStreamReader.h"
#include "CSrcFileStream.h"

#include "MediaTestUtil.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

// Sample times carry byte positions scaled by this factor, as IAsyncReader expects, so a read at
// byte 1000 starts at 10,000,000,000.
const LONGLONG kUnits = 10000000;
// The bound in milliseconds on each WaitForNext, so a lost request fails the test instead of
// hanging it.
const DWORD kWaitMs = 10000;

using mediatest::RandomBytes;

// A reader over a file, with its pin's IAsyncReader.
class ReaderFixture : public ::testing::Test
{
protected:
    // The ASSERTs return from Open early on failure, and gtest then fails the test. The stream
    // must already be open when the reader is built over it.
    void Open(const std::wstring& path)
    {
        ASSERT_EQ(S_OK, m_stream.Open(path.c_str()));
        CMediaType mt(&MEDIATYPE_Stream);
        HRESULT hr = S_OK;
        m_pReader = new CFileStreamReader(&m_stream, &hr, &mt);
        // The fixture's own reference, which TearDown gives back.
        m_pReader->AddRef();
        ASSERT_EQ(S_OK, hr);
        ASSERT_EQ(S_OK, m_pReader->GetPin(0)->QueryInterface(IID_IAsyncReader, (void**)&m_pAsync));
    }

    void SetUp() override
    {
        // The thread joins the multithreaded apartment, so worker and test threads can share the
        // interfaces without marshalling.
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        m_bytes = RandomBytes(kFileSize, 5);
        Open(m_folder.Write(L"reader.bin", m_bytes));
    }

    void TearDown() override
    {
        // The allocator is decommitted before it is released. The reader's interfaces go next, and
        // COM is shut down only after every reference is gone.
        if (m_pAllocator)
        {
            m_pAllocator->Decommit();
            m_pAllocator->Release();
        }
        if (m_pAsync)
            m_pAsync->Release();
        if (m_pReader)
            m_pReader->Release();
        CoUninitialize();
    }

    // Committed buffers of `size` bytes from the reader's own choice of allocator.
    void MakeAllocator(long count, long size)
    {
        // The fields are the buffer count, the buffer size, an alignment of 0 and no prefix. A
        // null preferred allocator lets the reader pick its own.
        ALLOCATOR_PROPERTIES props = {count, size, 0, 0};
        ASSERT_EQ(S_OK, m_pAsync->RequestAllocator(nullptr, &props, &m_pAllocator));
        ASSERT_EQ(S_OK, m_pAllocator->Commit());
    }

    IMediaSample* Sample(LONGLONG pos, LONG length)
    {
        IMediaSample* pSample = nullptr;
        EXPECT_EQ(S_OK, m_pAllocator->GetBuffer(&pSample, nullptr, nullptr, 0));
        // The requested range goes in the sample's times. For example, pos 1000 with length 4096
        // gives start 1000 * kUnits and stop 5096 * kUnits.
        REFERENCE_TIME start = pos * kUnits, stop = (pos + length) * kUnits;
        pSample->SetTime(&start, &stop);
        return pSample;
    }

    std::string Content(IMediaSample* pSample)
    {
        BYTE* pData = nullptr;
        pSample->GetPointer(&pData);
        // The actual data length is used, not the buffer size, so a short read compares as a
        // shorter string.
        return std::string((const char*)pData, pSample->GetActualDataLength());
    }

    // The file's bytes in [pos, pos + length), cut at its end.
    std::string Expected(LONGLONG pos, LONG length)
    {
        // substr clamps at the end. pos kFileSize - 13 with length 4096 yields 13 bytes, and any
        // pos at or past the end yields nothing.
        return pos < (LONGLONG)m_bytes.size() ? m_bytes.substr((size_t)pos, length) : std::string();
    }

    // This is 1 MiB plus 37 bytes, so reads in 65536-byte steps end with a 37-byte read.
    static const size_t kFileSize = 1024 * 1024 + 37;
    zctest::TempFolder m_folder{L"reader"};
    std::string m_bytes;
    CSrcFileStream m_stream;
    CFileStreamReader* m_pReader = nullptr;
    IAsyncReader* m_pAsync = nullptr;
    IMemAllocator* m_pAllocator = nullptr;
};

TEST_F(ReaderFixture, SyncReadsMatchTheFile)
{
    LONGLONG total = 0, available = 0;
    ASSERT_EQ(S_OK, m_pAsync->Length(&total, &available));
    EXPECT_EQ((LONGLONG)kFileSize, total);
    EXPECT_EQ(total, available);

    std::mt19937 random(11);
    std::vector<BYTE> buffer(70000);
    for (int i = 0; i < 200; ++i)
    {
        // Positions run up to 99 bytes past the end, so some reads start beyond the file and must
        // return S_FALSE with no bytes.
        const LONGLONG pos = random() % (kFileSize + 100);
        const LONG length = (LONG)(random() % buffer.size());
        const HRESULT hr = m_pAsync->SyncRead(pos, length, buffer.data());
        const std::string expected = Expected(pos, length);
        EXPECT_EQ(expected.size() == (size_t)length ? S_OK : S_FALSE, hr) << pos << "+" << length;
        // Only the bytes the file really holds are compared, because whatever SyncRead leaves in
        // the rest of the buffer is not checked.
        EXPECT_EQ(expected, std::string((const char*)buffer.data(), expected.size())) << pos;
    }

    MakeAllocator(1, 65536);
    for (int i = 0; i < 50; ++i)
    {
        const LONGLONG pos = random() % kFileSize;
        // Lengths run from 1 up to the full 65536-byte buffer, so every requested range fits in
        // the sample.
        const LONG length = 1 + (LONG)(random() % 65536);
        IMediaSample* pSample = Sample(pos, length);
        const HRESULT hr = m_pAsync->SyncReadAligned(pSample);
        // A range that crosses the end is expected to come back short with S_FALSE.
        EXPECT_EQ(pos + length <= (LONGLONG)kFileSize ? S_OK : S_FALSE, hr);
        EXPECT_EQ(Expected(pos, length), Content(pSample)) << pos << "+" << length;
        pSample->Release();
    }
}

TEST_F(ReaderFixture, QueuedRequestsBesideSynchronousReaders)
{
    const int kRequests = 64;
    const LONG kLength = 16384;
    MakeAllocator(kRequests, kLength);
    std::mt19937 random(23);
    std::vector<LONGLONG> positions;
    for (int i = 0; i < kRequests; ++i)
    {
        // Each position leaves room for a whole kLength read, so every queued request is expected
        // to complete in full.
        positions.push_back(random() % (kFileSize - kLength));
        // The user value is the request's index. It is how each completed sample is matched with
        // the position it asked for.
        ASSERT_EQ(S_OK, m_pAsync->Request(Sample(positions.back(), kLength), (DWORD_PTR)i));
    }

    // Two threads share the file's position with the worker: each read must still be its own.
    std::atomic<int> mismatches{0};
    auto readAround = [this, &mismatches](unsigned seed) {
        std::mt19937 own(seed);
        std::vector<BYTE> buffer(5000);
        for (int i = 0; i < 300; ++i)
        {
            const LONGLONG pos = own() % (kFileSize - buffer.size());
            if (m_pAsync->SyncRead(pos, (LONG)buffer.size(), buffer.data()) != S_OK ||
                Expected(pos, (LONG)buffer.size()) != std::string((const char*)buffer.data(), buffer.size()))
                ++mismatches;
        }
    };
    // The threads start only after every request is queued, so their reads overlap with the
    // worker's.
    std::thread first(readAround, 1u), second(readAround, 2u);

    std::vector<bool> seen(kRequests, false);
    for (int i = 0; i < kRequests; ++i)
    {
        IMediaSample* pSample = nullptr;
        DWORD_PTR user = 0;
        // Requests may complete in any order. The seen flags check that each index comes back
        // exactly once.
        ASSERT_EQ(S_OK, m_pAsync->WaitForNext(kWaitMs, &pSample, &user));
        ASSERT_LT(user, (DWORD_PTR)kRequests);
        EXPECT_FALSE(seen[user]);
        seen[user] = true;
        EXPECT_EQ(Expected(positions[user], kLength), Content(pSample)) << "request " << user;
        pSample->Release();
    }
    // The threads are joined only after every queued sample is back, so the mismatch count covers
    // the whole overlap.
    first.join();
    second.join();
    EXPECT_EQ(0, mismatches.load());
}

TEST_F(ReaderFixture, FlushHandsBackQueuedRequestsAndRefusesNewOnes)
{
    const int kRequests = 64;
    // There is one buffer more than the requests, so pRefused can still get a buffer after 64 are
    // queued.
    MakeAllocator(kRequests + 1, 65536);
    for (int i = 0; i < kRequests; ++i)
        ASSERT_EQ(S_OK, m_pAsync->Request(Sample(i * 16384, 65536), (DWORD_PTR)i));

    ASSERT_EQ(S_OK, m_pAsync->BeginFlush());
    IMediaSample* pRefused = Sample(0, 100);
    // During a flush, a new request is refused and the sample stays with the caller. It is queued
    // again after EndFlush.
    EXPECT_EQ(VFW_E_WRONG_STATE, m_pAsync->Request(pRefused, 99));
    int returned = 0;
    for (;;)
    {
        IMediaSample* pSample = nullptr;
        DWORD_PTR user = 0;
        const HRESULT hr = m_pAsync->WaitForNext(kWaitMs, &pSample, &user);
        // A null sample marks that the queue is drained. Each of the 64 requests must have come
        // back before this point.
        if (!pSample)
        {
            EXPECT_EQ(VFW_E_WRONG_STATE, hr) << "the end of a flush";
            break;
        }
        // Requests already being read complete; the others fail.
        EXPECT_TRUE(hr == S_OK || hr == VFW_E_WRONG_STATE) << std::hex << hr;
        pSample->Release();
        ++returned;
    }
    EXPECT_EQ(kRequests, returned);

    ASSERT_EQ(S_OK, m_pAsync->EndFlush());
    // After EndFlush the same sample is accepted again, and its user value 7 comes back with it.
    ASSERT_EQ(S_OK, m_pAsync->Request(pRefused, 7));
    IMediaSample* pSample = nullptr;
    DWORD_PTR user = 0;
    EXPECT_EQ(S_OK, m_pAsync->WaitForNext(kWaitMs, &pSample, &user));
    EXPECT_EQ(7u, user);
    EXPECT_EQ(Expected(0, 100), Content(pSample));
    pSample->Release();
    pRefused->Release();
}

TEST_F(ReaderFixture, FlushWakesAWaitingParser)
{
    // E_PENDING is the starting value, so a waiter that never stored a result would not pass as
    // VFW_E_WRONG_STATE.
    std::atomic<HRESULT> result{E_PENDING};
    std::thread waiter([this, &result] {
        IMediaSample* pSample = nullptr;
        DWORD_PTR user = 0;
        result = m_pAsync->WaitForNext(INFINITE, &pSample, &user);
    });
    IMediaSample* pSample = nullptr;
    DWORD_PTR user = 0;
    // With nothing queued, a zero timeout returns VFW_E_TIMEOUT at once instead of blocking.
    EXPECT_EQ(VFW_E_TIMEOUT, m_pAsync->WaitForNext(0, &pSample, &user));
    // The waiter may already be blocked or may call only after this point. Either way the test
    // expects VFW_E_WRONG_STATE, which is what a wait during a flush returns in the test above.
    m_pAsync->BeginFlush();
    waiter.join();
    EXPECT_EQ(VFW_E_WRONG_STATE, result.load());
    // The flush is ended so TearDown runs against a reader that is no longer flushing.
    m_pAsync->EndFlush();
}

TEST_F(ReaderFixture, ReadsAtTheEndAreShort)
{
    MakeAllocator(2, 4096);
    struct Case
    {
        LONGLONG pos;
        LONG length;
    };
    // The cases are 1000 bytes left for a 4096-byte request, a request exactly at the end, and a
    // request 5000 bytes past it. All are expected to complete with S_FALSE.
    const Case cases[] = {{kFileSize - 1000, 4096}, {kFileSize, 10}, {kFileSize + 5000, 4096}};
    for (const Case& c : cases)
    {
        ASSERT_EQ(S_OK, m_pAsync->Request(Sample(c.pos, c.length), 0));
        IMediaSample* pSample = nullptr;
        DWORD_PTR user = 0;
        EXPECT_EQ(S_FALSE, m_pAsync->WaitForNext(kWaitMs, &pSample, &user)) << c.pos;
        ASSERT_NE(nullptr, pSample);
        EXPECT_EQ(Expected(c.pos, c.length), Content(pSample));
        REFERENCE_TIME start, stop;
        pSample->GetTime(&start, &stop);
        // The stop time is cut to the end of the file. For a range that starts past the end, it
        // falls back to the start, because max picks c.pos.
        EXPECT_EQ(std::max<LONGLONG>(c.pos, kFileSize) * kUnits, stop) << "stop time cut at the end";
        pSample->Release();
    }
}

TEST_F(ReaderFixture, PositionsPastFourGigabytes)
{
    // Sparse: only the last 4 KiB are written.
    const LONGLONG kSize = 5LL << 30;
    const std::string tail = RandomBytes(4096, 3);
    const std::wstring path = m_folder.Path(L"large.bin");
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    LARGE_INTEGER at;
    at.QuadPart = kSize - (LONGLONG)tail.size();
    DWORD written = 0;
    // Writing at this offset makes the file kSize bytes long. The bytes before the tail read back
    // as zeros.
    ASSERT_TRUE(SetFilePointerEx(h, at, nullptr, FILE_BEGIN));
    ASSERT_TRUE(WriteFile(h, tail.data(), (DWORD)tail.size(), &written, nullptr));
    CloseHandle(h);

    CSrcFileStream stream;
    ASSERT_EQ(S_OK, stream.Open(path.c_str()));
    CMediaType mt(&MEDIATYPE_Stream);
    HRESULT hr = S_OK;
    CFileStreamReader* pReader = new CFileStreamReader(&stream, &hr, &mt);
    pReader->AddRef();
    IAsyncReader* pAsync = nullptr;
    ASSERT_EQ(S_OK, pReader->GetPin(0)->QueryInterface(IID_IAsyncReader, (void**)&pAsync));

    LONGLONG total = 0, available = 0;
    pAsync->Length(&total, &available);
    EXPECT_EQ(kSize, total);
    std::vector<BYTE> buffer(200);
    // The read starts 100 bytes before the tail, so it expects 100 zero bytes and then the first
    // 100 bytes of the tail.
    ASSERT_EQ(S_OK, pAsync->SyncRead(kSize - 4096 - 100, 200, buffer.data()));
    EXPECT_EQ(std::string(100, '\0') + tail.substr(0, 100), std::string((char*)buffer.data(), 200));
    // Only 50 bytes remain from here, so the read is short and returns S_FALSE. Only those 50
    // bytes are checked.
    EXPECT_EQ(S_FALSE, pAsync->SyncRead(kSize - 50, 200, buffer.data()));
    EXPECT_EQ(tail.substr(4096 - 50), std::string((char*)buffer.data(), 50));

    ALLOCATOR_PROPERTIES props = {1, 4096, 0, 0};
    IMemAllocator* pAllocator = nullptr;
    ASSERT_EQ(S_OK, pAsync->RequestAllocator(nullptr, &props, &pAllocator));
    pAllocator->Commit();
    IMediaSample* pSample = nullptr;
    pAllocator->GetBuffer(&pSample, nullptr, nullptr, 0);
    // The queued read uses times above 2^32 * kUnits, so a reader that narrowed positions to 32
    // bits would read the wrong place.
    REFERENCE_TIME start = (kSize - 4096) * kUnits, stop = kSize * kUnits;
    pSample->SetTime(&start, &stop);
    ASSERT_EQ(S_OK, pAsync->Request(pSample, 0));
    IMediaSample* pDone = nullptr;
    DWORD_PTR user = 0;
    EXPECT_EQ(S_OK, pAsync->WaitForNext(kWaitMs, &pDone, &user));
    EXPECT_EQ(tail, Content(pDone));
    pDone->Release();
    pAllocator->Decommit();
    pAllocator->Release();
    pAsync->Release();
    pReader->Release();
}

// A parser's input pin, reduced to what the connection needs: it asks the output pin for
// IAsyncReader, or (a pin that wants pushed samples) does not.
class CPullPin : public CBasePin
{
public:
    // asksForReader picks between the two kinds of pin this test connects to the reader.
    CPullPin(CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr, bool asksForReader)
        : CBasePin(TEXT("pull pin"), pFilter, pLock, phr, L"Input", PINDIR_INPUT),
          m_asksForReader(asksForReader)
    {
    }
    ~CPullPin() override
    {
        if (m_pReader)
            m_pReader->Release();
    }
    // Any Stream major type is accepted, so the reader's offered type does not decide the outcome.
    HRESULT CheckMediaType(const CMediaType* pmt) override
    {
        return *pmt->Type() == MEDIATYPE_Stream ? S_OK : S_FALSE;
    }
    HRESULT CompleteConnect(IPin* pReceivePin) override
    {
        if (m_asksForReader)
        {
            // On failure this returns the error, which fails the connection. On success, m_pReader
            // holds a reference until the destructor.
            HRESULT hr = pReceivePin->QueryInterface(IID_IAsyncReader, (void**)&m_pReader);
            if (FAILED(hr))
                return hr;
        }
        return CBasePin::CompleteConnect(pReceivePin);
    }
    // These do nothing and report S_OK, since this pin never receives pushed data to flush.
    STDMETHODIMP BeginFlush() override { return S_OK; }
    STDMETHODIMP EndFlush() override { return S_OK; }

    IAsyncReader* m_pReader = nullptr;

private:
    bool m_asksForReader;
};

class CPullSink : public CBaseFilter
{
public:
    // The base filter is handed &m_lock before the member is constructed, but it only stores the
    // address. m_lock is declared before m_pin, so it exists when the pin is built with it.
    CPullSink(bool asksForReader, HRESULT* phr)
        : CBaseFilter(TEXT("pull sink"), nullptr, &m_lock, GUID_NULL), m_pin(this, &m_lock, phr, asksForReader)
    {
    }
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? &m_pin : nullptr; }

    CCritSec m_lock;
    CPullPin m_pin;
};

TEST_F(ReaderFixture, ConnectsInTheSystemGraphOnlyToAPullingPin)
{
    IGraphBuilder* pGraph = nullptr;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                     (void**)&pGraph));
    // The graph takes a reference to the reader while it is added. RemoveFilter at the end gives
    // it back before the fixture's own Release.
    ASSERT_EQ(S_OK, pGraph->AddFilter(m_pReader, L"Tavrex File Stream"));
    IBaseFilter* pFound = nullptr;
    ASSERT_EQ(S_OK, pGraph->FindFilterByName(L"Tavrex File Stream", &pFound));
    EXPECT_EQ(static_cast<IBaseFilter*>(m_pReader), pFound);
    pFound->Release();

    IPin* pOut = nullptr;
    ASSERT_EQ(S_OK, m_pReader->FindPin(L"Output", &pOut));
    HRESULT hr = S_OK;
    for (bool asks : {false, true})
    {
        // The first pass uses a pin that never asks for IAsyncReader, and the second uses one that
        // does.
        CPullSink* pSink = new CPullSink(asks, &hr);
        pSink->AddRef();
        ASSERT_EQ(S_OK, pGraph->AddFilter(pSink, asks ? L"pulling" : L"pushed"));
        const HRESULT connected = pGraph->ConnectDirect(pOut, &pSink->m_pin, nullptr);
        if (!asks)
        {
            // The reader's output pin refuses to connect unless the input pin took IAsyncReader
            // from it.
            EXPECT_EQ(VFW_E_NO_TRANSPORT, connected) << "a pin that never asked for IAsyncReader";
        }
        else
        {
            ASSERT_EQ(S_OK, connected);
            AM_MEDIA_TYPE mt = {};
            ASSERT_EQ(S_OK, pOut->ConnectionMediaType(&mt));
            EXPECT_EQ(MEDIATYPE_Stream, mt.majortype);
            FreeMediaType(mt);
            // The parser's view: the whole file in queued reads.
            IAsyncReader* pAsync = pSink->m_pin.m_pReader;
            ALLOCATOR_PROPERTIES props = {4, 65536, 0, 0};
            IMemAllocator* pAllocator = nullptr;
            ASSERT_EQ(S_OK, pAsync->RequestAllocator(nullptr, &props, &pAllocator));
            ASSERT_EQ(S_OK, pAllocator->Commit());
            std::string whole;
            // Each read is requested and awaited before the next, so four buffers are plenty. The
            // file takes 17 reads, the last one 37 bytes long.
            for (LONGLONG pos = 0; pos < (LONGLONG)kFileSize; pos += 65536)
            {
                IMediaSample* pSample = nullptr;
                pAllocator->GetBuffer(&pSample, nullptr, nullptr, 0);
                REFERENCE_TIME start = pos * kUnits, stop = (pos + 65536) * kUnits;
                pSample->SetTime(&start, &stop);
                ASSERT_EQ(S_OK, pAsync->Request(pSample, 0));
                IMediaSample* pDone = nullptr;
                DWORD_PTR user = 0;
                ASSERT_TRUE(SUCCEEDED(pAsync->WaitForNext(kWaitMs, &pDone, &user)));
                whole += Content(pDone);
                pDone->Release();
            }
            EXPECT_TRUE(whole == m_bytes) << "read " << whole.size() << " bytes";
            pAllocator->Decommit();
            pAllocator->Release();
            // Both pins are disconnected, one call each, before the sink is removed from the
            // graph.
            EXPECT_EQ(S_OK, pGraph->Disconnect(pOut));
            EXPECT_EQ(S_OK, pGraph->Disconnect(&pSink->m_pin));
        }
        pGraph->RemoveFilter(pSink);
        pSink->Release();
    }
    pOut->Release();
    pGraph->RemoveFilter(m_pReader);
    pGraph->Release();
}

}  // namespace
